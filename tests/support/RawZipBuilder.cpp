// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RawZipBuilder.h"

#include "support/TempDir.h"
#include "support/ZipBytes.h"

#include <random>
#include <stdexcept>
#include <zlib.h>

namespace qm::test {

namespace {

const std::string& Content(const RawZipEntry& e) {
    // An entry with a nonzero method and an empty `uncompressed` counts as empty content, so its
    // default CRC and size are those of an empty string.
    return e.uncompressed.empty() && e.method == 0 ? e.data : e.uncompressed;
}

uint32_t EntryCrc(const RawZipEntry& e) {
    // A set `crc` is written as given, which is how an entry gets a CRC that does not match its
    // content.
    return e.crc ? *e.crc : Crc32(Content(e));
}

uint32_t EntrySize(const RawZipEntry& e) {
    // A set `uncompressedSize` replaces the real length in both the local and the central record.
    return e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(Content(e).size());
}

} // namespace

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string Noise(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run; each byte keeps the low 8 bits of one 32-bit
    // draw.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

std::string Deflate(const std::string& data) {
    z_stream z{};
    // A negative window size selects raw deflate, with no zlib header and no checksum trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2");
    // The output buffer is sized by deflateBound, so one Z_FINISH call must finish the stream; any
    // other result throws, after deflateEnd has released the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

RawZipEntry& RawZipBuilder::AddStored(const std::string& name, const std::string& content) {
    RawZipEntry e;
    e.name = name;
    e.data = content;
    return Add(std::move(e));
}

RawZipEntry& RawZipBuilder::AddDeflated(const std::string& name, const std::string& content) {
    RawZipEntry e;
    e.name = name;
    // `data` holds the compressed bytes, while `uncompressed` keeps the content, so the default
    // CRC and size come from the real content.
    e.method = 8;
    e.versionNeeded = 20;
    e.data = Deflate(content);
    e.uncompressed = content;
    return Add(std::move(e));
}

RawZipEntry& RawZipBuilder::Add(RawZipEntry entry) {
    entries.push_back(std::move(entry));
    return entries.back();
}

size_t RawZipBuilder::DirectoryOffset() const {
    size_t offset = 0;
    for (const RawZipEntry& e : entries)
        offset += 30 + e.name.size() + e.localExtra.size() + e.data.size() + e.afterData.size();
    return offset;
}

std::string RawZipBuilder::Build() const {
    std::string out;
    std::vector<uint32_t> offsets;
    for (const RawZipEntry& e : entries) {
        // Each entry's real offset is kept for its central record unless localOffsetOverride
        // replaces it.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        Put32(out, 0x04034b50);
        Put16(out, e.versionNeeded);
        Put16(out, e.flags);
        Put16(out, e.method);
        Put32(out, e.dosDateTime);
        Put32(out, EntryCrc(e));
        // The local header always gets the real data size; compressedSizeOverride changes only the
        // central record, so the two can disagree.
        Put32(out, static_cast<uint32_t>(e.data.size()));
        Put32(out, EntrySize(e));
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, static_cast<uint32_t>(e.localExtra.size()));
        out += e.name;
        out += e.localExtra;
        out += e.data;
        // afterData is counted in no size field, so the next header starts after it.
        out += e.afterData;
    }
    size_t directoryStart = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawZipEntry& e = entries[i];
        Put32(out, 0x02014b50);
        Put16(out, e.versionMadeBy);
        Put16(out, e.versionNeeded);
        Put16(out, e.flags);
        Put16(out, e.method);
        Put32(out, e.dosDateTime);
        Put32(out, EntryCrc(e));
        Put32(out, e.compressedSizeOverride ? *e.compressedSizeOverride
                                            : static_cast<uint32_t>(e.data.size()));
        Put32(out, EntrySize(e));
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, static_cast<uint32_t>(e.extra.size()));
        Put16(out, static_cast<uint32_t>(e.comment.size()));
        Put16(out, 0);
        Put16(out, e.internalAttributes);
        Put32(out, e.externalAttributes);
        Put32(out, e.localOffsetOverride ? *e.localOffsetOverride : offsets[i]);
        out += e.name;
        out += e.extra;
        out += e.comment;
    }
    // The directory size is measured from the bytes just written; the overrides replace only the
    // values written into the end records.
    size_t directorySize = out.size() - directoryStart;
    uint16_t count =
        entryCountOverride ? *entryCountOverride : static_cast<uint16_t>(entries.size());
    uint32_t size =
        directorySizeOverride ? *directorySizeOverride : static_cast<uint32_t>(directorySize);
    uint32_t offset =
        directoryOffsetOverride ? *directoryOffsetOverride : static_cast<uint32_t>(directoryStart);
    // In zip64 mode, entryCountOverride has no effect, because `count` is replaced by 0xffff. The
    // zip64 record still carries any size or offset override.
    if (zip64) {
        // The locator written below points to this position, where the zip64 record starts.
        const uint64_t record = out.size();
        const uint64_t count64 = zip64CountOverride ? *zip64CountOverride : entries.size();
        Put32(out, 0x06064b50);
        // 44 is the sum of the fields after this one: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8.
        Put64(out, 44); // the record's size after this field
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count64);
        Put64(out, count64);
        Put64(out, size);
        Put64(out, offset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, record);
        Put32(out, 1);
        count = 0xffff;
        size = offset = 0xffffffff;
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count);
    Put16(out, count);
    Put32(out, size);
    Put32(out, offset);
    // The override lets the stored comment length disagree with the bytes of archiveComment that
    // follow.
    Put16(out, commentLengthOverride ? *commentLengthOverride
                                     : static_cast<uint32_t>(archiveComment.size()));
    out += archiveComment;
    return out;
}

void RawZipBuilder::WriteTo(const std::filesystem::path& path) const {
    // The file is replaced by the whole Build() result; nothing is read from it first.
    WriteFile(path, Build());
}

} // namespace qm::test
