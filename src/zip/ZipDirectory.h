#pragma once
// The central directory of one zip, read straight from the file for listing and scanning:
// one small read of the file's tail (a larger one only when the end record lies further
// back), one read of the directory when the tail does not hold it already, and one walk
// that checks every record and keeps it. Unpacking and writing stay with ZipReader and
// ZipWriter.
//
// The entries are the ones ZipReader reports for the same file, field for field. The entry
// count is the one the end record states, and a directory that does not end where that
// many records end is not a zip. Unlike ZipReader it takes an archive comment of up to
// 65,535 bytes and exactly 65,535 entries (minizip looks for the end record only 65,535
// bytes back, and walks on past the 65,535th entry).
//
// The file is outside input: every length and offset is checked against the directory and
// the file before it is used, and nothing is allocated by a size the file merely claims.
#include "util/Status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct ZipEntryInfo;

struct ZipDirectoryEntry {
    std::string_view name;    // as stored, up to the first NUL; "/" between folders
    std::string_view comment; // as minizip reads it, up to the first NUL
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t compressionMethod = 0;
    uint32_t dosDateTime = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0; // as stored: relative to the zip's start, all ones for zip64
    std::string_view extra;         // the record's extra field, whole
};

class ZipDirectory {
public:
    // The largest directory held in memory; a larger one is refused (TooLarge).
    static constexpr uint64_t kMaxDirectorySize = 64u << 20;

    // Reads the directory of the zip at `path`: NotFound (also for an empty path),
    // NotRegularFile (a folder, FIFO or device, never waited for), ReadFailed (with the
    // system's error), NotAZip, TooLarge. After a failure there are no entries. The names
    // stay valid until the next Read or Parse.
    Status Read(const std::string& path);
    // The same for `path` relative to the open folder `folder` (an absolute path as is).
    Status ReadAt(int folder, const std::string& path);
    // The same for a zip held in memory; `path` only names it in the Status.
    Status Parse(std::string_view bytes, const std::string& path = "");

    const std::vector<ZipDirectoryEntry>& entries() const { return entries_; }

    // The top folder every entry lies in, as the lists name it ("GAME\\"); empty when there
    // is none, the zip has no entries or could not be read. Letter case counts.
    const std::string& buriedFolder() const { return buriedFolder_; }

    // Bytes the last Read asked the system for.
    uint64_t bytesRead() const { return bytesRead_; }

    // Where the directory begins in the file, and how many bytes stand before the zip's
    // start (a self-extractor's program): a local header offset plus these is its place in
    // the file. Both 0 when there are no entries.
    uint64_t directoryStart() const { return directoryStart_; }
    uint64_t bytesBefore() const { return bytesBefore_; }

private:
    template <typename ReadBytes> Status Load(uint64_t fileSize, ReadBytes&& readBytes);
    Status Walk(uint64_t directoryStart, uint64_t count, uint64_t directoryEnd);

    std::vector<unsigned char> buffer_; // the file from bufferStart_ to its end
    uint64_t bufferStart_ = 0;
    uint64_t fileSize_ = 0;
    std::vector<unsigned char> spare_;
    std::vector<ZipDirectoryEntry> entries_;
    std::string buriedFolder_;
    std::string path_;
    uint64_t bytesRead_ = 0;
    uint64_t directoryStart_ = 0;
    uint64_t bytesBefore_ = 0;
};

// The name the lists show for a stored name: cut to 260 bytes, every "/" turned into "\\".
void AssignListedName(std::string& out, std::string_view storedName);

// `info` as ZipReader::GetEntryInfo fills it for the same entry (name and comment cut and the
// separators turned); with asStored as GetStoredEntryInfo (both as stored).
void FillEntryInfo(const ZipDirectoryEntry& entry, ZipEntryInfo& info, bool asStored = false);

} // namespace qm
