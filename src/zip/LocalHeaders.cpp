// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/LocalHeaders.h"

#include "zip/LittleEndian.h"

#include <algorithm>

namespace qm {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
// The fixed part of a local header: the name length sits at byte 26, the extra-field length at
// byte 28, and the name and extra field follow from byte 30 on.
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
// Entries whose headers lie this close together are read with one read; otherwise a
// header is read with this much room for its name and extra field.
constexpr uint64_t kNear = 32 * 1024;
constexpr size_t kHeaderRoom = 512;

// Every disagreement between a local header and its directory record is reported as this one kind,
// with `detail` saying what differed.
EntryProblem Mismatch(std::string detail) {
    return {VerifyProblemKind::LocalHeaderMismatch, std::move(detail)};
}

// The local zip64 block's sizes (uncompressed, then compressed); false when it is missing
// or too short.
bool LocalZip64Sizes(std::string_view extra, uint64_t& uncompressed, uint64_t& compressed) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    size_t at = 0;
    // Walks the extra field's records, each a 16-bit id and a 16-bit size followed by that many
    // bytes; fewer than 4 bytes left ends the walk as not found.
    while (extra.size() - at >= 4) {
        const uint16_t id = Le16(p + at);
        const size_t size = Le16(p + at + 2);
        at += 4;
        // A record claiming more bytes than remain makes the block count as missing rather than
        // being read past the end.
        if (size > extra.size() - at)
            return false;
        if (id == kZip64ExtraId) {
            if (size < 16)
                return false;
            // Two 64-bit sizes take 16 bytes: for a record of id 1 and size 16 found at the start,
            // `at` is 4, so bytes 4 to 11 give the uncompressed size and 12 to 19 the compressed.
            uncompressed = Le64(p + at);
            compressed = Le64(p + at + 8);
            return true;
        }
        at += size;
    }
    return false;
}

} // namespace

LocalHeaderWalk::LocalHeaderWalk(const ZipDirectory& directory, ZipSource& source)
    : directory_(directory), source_(source) {}

std::vector<uint32_t> LocalHeaderWalk::FileOrder(const std::vector<ZipDirectoryEntry>& entries) {
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so entries that name the same header offset keep their directory order.
    std::stable_sort(order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    return order;
}

std::optional<EntryProblem> LocalHeaderWalk::Check(const ZipDirectoryEntry& entry,
                                                   uint64_t nextHeader, EntryData& data) {
    if (entry.zip64Missing)
        return Mismatch("the directory's zip64 sizes are missing");
    const uint64_t compressed = entry.compressedSize, uncompressed = entry.uncompressedSize;
    const uint64_t offset = entry.localHeaderOffset;
    const uint64_t dataEnd = directory_.directoryStart();
    const uint64_t before = directory_.bytesBefore();
    // The first test keeps the subtraction in the second from wrapping; together they require all
    // 30 fixed bytes to lie before the directory.
    if (offset > dataEnd - before || dataEnd - before - offset < kLocalHeaderSize)
        return Mismatch("no local header at " + std::to_string(offset));
    const uint64_t headerAt = before + offset;
    // `coveredUntil_` is the end of what earlier calls claimed, so this test only finds overlaps
    // when entries are checked in header order, as FileOrder gives.
    if (headerAt < coveredUntil_)
        return Mismatch("its local header lies inside another entry");
    // When the next header is at most 32 KiB ahead, a whole window is read, so the next call can
    // likely be served from the same read.
    const size_t ahead =
        nextHeader > headerAt && nextHeader - headerAt <= kNear ? ZipSource::kWindow : kHeaderRoom;
    const unsigned char* header = source_.GetSmall(headerAt, kLocalHeaderSize, piece_, ahead);
    if (!header)
        return EntryProblem{VerifyProblemKind::Unreadable, source_.error().Reason()};
    if (Le32(header) != kLocalSignature)
        return Mismatch("no local header at " + std::to_string(offset));
    const uint16_t method = Le16(header + 8);
    const uint32_t localCrc = Le32(header + 14);
    uint64_t localCompressed = Le32(header + 18), localUncompressed = Le32(header + 22);
    const size_t nameLength = Le16(header + 26), extraLength = Le16(header + 28);
    const uint64_t dataStart = headerAt + kLocalHeaderSize + nameLength + extraLength;
    if (dataStart > dataEnd)
        return Mismatch("the local header runs into the directory");
    // Set before the name and method checks, so even an entry that fails them claims its header
    // bytes against later headers.
    coveredUntil_ = dataStart;
    // Name and extra field are read as one run, which is why the extra field is found at
    // `localName.data() + nameLength` below.
    const unsigned char* variable =
        source_.GetSmall(headerAt + kLocalHeaderSize, nameLength + extraLength, piece_, 0);
    if (!variable)
        return EntryProblem{VerifyProblemKind::Unreadable, source_.error().Reason()};
    const std::string_view localName(reinterpret_cast<const char*>(variable), nameLength);
    if (localName != entry.name)
        return Mismatch("name " + std::string(localName));
    if (method != entry.compressionMethod)
        return Mismatch("method " + std::to_string(method) + ", directory " +
                        std::to_string(entry.compressionMethod));
    // With a data descriptor the local header may leave CRC and sizes as zeros.
    if (!(entry.flags & kFlagDataDescriptor)) {
        // Only a 32-bit field holding all ones sends the walk to the zip64 block; the block then
        // replaces both local sizes.
        if ((localCompressed == kAllOnes || localUncompressed == kAllOnes) &&
            !LocalZip64Sizes({localName.data() + nameLength, extraLength}, localUncompressed,
                             localCompressed))
            return Mismatch("the local zip64 sizes are missing");
        if (localCrc != entry.crc)
            return Mismatch("CRC " + Hex32(localCrc) + ", directory " + Hex32(entry.crc));
        if (localCompressed != compressed || localUncompressed != uncompressed)
            return Mismatch("sizes " + std::to_string(localCompressed) + "/" +
                            std::to_string(localUncompressed) + ", directory " +
                            std::to_string(compressed) + "/" + std::to_string(uncompressed));
    }

    if (entry.flags & kFlagEncrypted)
        return EntryProblem{VerifyProblemKind::UnsupportedMethod, "encrypted"};
    if (method != kMethodStored && method != kMethodDeflated)
        return EntryProblem{VerifyProblemKind::UnsupportedMethod,
                            "method " + std::to_string(method)};
    // `dataStart` is at most `dataEnd` here, so this subtraction cannot wrap.
    if (compressed > dataEnd - dataStart)
        return EntryProblem{VerifyProblemKind::TruncatedData,
                            std::to_string(dataEnd - dataStart) + " of " +
                                std::to_string(compressed) + " bytes"};
    // Widened to the end of the data, so a later header lying inside this entry's data is reported
    // as overlapping.
    coveredUntil_ = dataStart + compressed;
    if (method == kMethodStored && compressed != uncompressed)
        return EntryProblem{VerifyProblemKind::WrongSize, "stored " + std::to_string(compressed) +
                                                              ", directory " +
                                                              std::to_string(uncompressed)};
    // The descriptor, if any, starts right after the compressed data.
    if (entry.flags & kFlagDataDescriptor)
        if (auto problem = CheckDescriptor(entry, dataStart + compressed))
            return problem;
    // `data` is written only when every check has passed.
    data.start = dataStart;
    data.packed = compressed;
    data.size = uncompressed;
    data.crc = entry.crc;
    data.method = method;
    return std::nullopt;
}

// The descriptor after the data, with or without its signature, must carry the record's
// CRC. Where none follows (the next header or the directory comes right after the data)
// there is nothing to hold against the record.
std::optional<EntryProblem> LocalHeaderWalk::CheckDescriptor(const ZipDirectoryEntry& entry,
                                                             uint64_t at) {
    // The earlier size check in Check keeps `at` at or before the directory start, so `room` does
    // not wrap.
    const uint64_t room = directory_.directoryStart() - at;
    if (room < 4)
        return std::nullopt;
    // At most a signature and the CRC are needed.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(room, 8));
    const unsigned char* bytes = source_.GetSmall(at, size, piece_, 0);
    if (!bytes)
        return EntryProblem{VerifyProblemKind::Unreadable, source_.error().Reason()};
    const uint32_t first = Le32(bytes);
    // A descriptor without a signature begins with the CRC itself.
    if (first == entry.crc)
        return std::nullopt;
    uint32_t crc = first;
    if (first == kDescriptorSignature) {
        if (size < 8)
            return Mismatch("the data descriptor is cut short");
        crc = Le32(bytes + 4);
        if (crc == entry.crc)
            return std::nullopt;
    } else if (first == kLocalSignature || first == kCentralSignature) {
        return std::nullopt;
    }
    return Mismatch("data descriptor CRC " + Hex32(crc) + ", directory " + Hex32(entry.crc));
}

} // namespace qm
