#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Writes zip files byte by byte, including what minizip refuses to write: hostile names,
// wrong CRCs, chosen version and method fields, damaged directories.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct RawZipEntry {
    std::string name;                  // written as is (use "/" for folders)
    std::string data;                  // the bytes as stored (already compressed for method 8)
    uint16_t method = 0;               // 0 stored, 8 deflated, anything else as given
    uint32_t dosDateTime = 0x2D2A6000; // 2002/09/10 12:00:00
    uint16_t versionMadeBy = 20;
    uint16_t versionNeeded = 10;
    uint16_t flags = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0x20;
    std::optional<uint32_t> crc;              // default: CRC-32 of `uncompressed`
    std::optional<uint32_t> uncompressedSize; // default: size of `uncompressed`
    std::string uncompressed; // the real content; defaults to `data` for stored entries
    std::string comment;
    std::string extra;      // the central record's extra field (a zip64 one, say)
    std::string localExtra; // the local header's extra field
    std::string afterData;  // bytes written right after the data (a data descriptor, say)
    // Lies of the central record: where the local header is, how much data it has.
    std::optional<uint32_t> localOffsetOverride;
    std::optional<uint32_t> compressedSizeOverride;
};

class RawZipBuilder {
public:
    // A stored entry holding `content`.
    RawZipEntry& AddStored(const std::string& name, const std::string& content);
    // A deflated entry holding `content`.
    RawZipEntry& AddDeflated(const std::string& name, const std::string& content);
    RawZipEntry& Add(RawZipEntry entry);

    // Overrides of the end record, for damaged directories.
    std::optional<uint16_t> entryCountOverride;
    std::optional<uint32_t> directorySizeOverride;
    std::optional<uint32_t> directoryOffsetOverride;
    std::string archiveComment;
    std::optional<uint16_t> commentLengthOverride;
    // A zip64 end record and its locator before the end record, which then holds 0xffff
    // counts and 0xffffffff size and offset; the zip64 record's count can lie too.
    bool zip64 = false;
    std::optional<uint64_t> zip64CountOverride;

    std::string Build() const;
    void WriteTo(const std::filesystem::path& path) const;

    // Offset of the central directory in what Build() returns.
    size_t DirectoryOffset() const;

    std::vector<RawZipEntry> entries;
};

// Raw deflate (no zlib header), as zip entries store it.
std::string Deflate(const std::string& data);
uint32_t Crc32(const std::string& data);
// Bytes that do not compress (the same for the same seed), for entries that must span
// several buffers.
std::string Noise(size_t size, unsigned seed = 1);

} // namespace qm::test
