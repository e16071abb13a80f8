#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The central directory of one zip, read straight from the file: one small read of the
// file's tail (a larger one only when the end record lies further back), one read of the
// directory when the tail does not hold it already, and one walk that checks every record
// and keeps it. It is the one reader of what a zip holds: the listing, the scan, the
// contents view, the builder, verification and extraction (ZipReader) all take their
// entries from here.
//
// The entry count is the one the end record (or the zip64 end record) states, and a
// directory that does not end where that many records end is not a zip
// (DirectoryHoldsClaimedCount). Names are kept whole, sizes and offsets are taken from an
// entry's zip64 extra field where its record says so, and an archive comment of up to
// 65,535 bytes is found.
//
// The file is outside input: every length and offset is checked against the directory and
// the file before it is used, and nothing is allocated by a size the file merely claims.
#include "util/Status.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct ZipEntryInfo;

struct ZipDirectoryEntry {
    std::string_view name;    // as stored, whole; "/" between folders
    std::string_view comment; // as stored, whole
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t compressionMethod = 0;
    uint32_t dosDateTime = 0;
    uint32_t crc = 0;
    // From the zip64 extra field where the record's own field is all ones.
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0; // relative to the zip's start (see bytesBefore)
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    // A field of all ones whose zip64 value is missing; the field then keeps its all ones.
    bool zip64Missing = false;
    bool isFolder = false;  // IsFolderEntry
    std::string_view extra; // the record's extra field, whole
};

// Whether an entry is a folder: its name ends with a separator; otherwise only when it
// holds no data (nothing packed, nothing unpacked) and its attributes say folder in the
// system that made it (high byte of versionMadeBy): the DOS bit 0x10 for DOS, OS/2,
// Windows; the directory type of the Unix mode (high 16 bits) for Unix and macOS. An entry
// that holds data is always a file, whatever its attributes say.
bool IsFolderEntry(std::string_view storedName, uint16_t versionMadeBy, uint32_t externalAttributes,
                   uint64_t compressedSize, uint64_t uncompressedSize);

class ZipDirectory {
public:
    // The largest directory held in memory; a larger one is refused (TooLarge).
    static constexpr uint64_t kMaxDirectorySize = 64u << 20;
    // How a zip is opened for reading its directory. O_NONBLOCK: a FIFO opens without
    // waiting for a writer, and is refused; a regular file reads the same with it.
    static constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

    // Reads the directory of the zip at `path`: NotFound (also for an empty path),
    // NotRegularFile (a folder, FIFO or device, never waited for), ReadFailed (with the
    // system's error), NotAZip, TooLarge. After a failure there are no entries. The names
    // stay valid until the next Read or Parse.
    Status Read(const std::string& path);
    // The same for `path` relative to the open folder `folder` (an absolute path as is).
    Status ReadAt(int folder, const std::string& path);
    // The same for a file already open for reading (`path` only names it in the Status).
    Status ReadOpen(int fd, const std::string& path);
    // The same for a zip held in memory; `path` only names it in the Status.
    Status Parse(std::string_view bytes, const std::string& path = "");

    // What ReadAt does once the open and the fstat were made elsewhere, many zips at a time:
    // `openError` is the errno of an open that failed (then `fd` is not used), `statError`
    // that of an fstat that failed, else `mode` and `size` are what it gave. `firstRead` (or
    // null) may hold the file from FirstReadStart(size) to its end, whole: those bytes are
    // taken instead of read (the vector gets other room back). Anything more comes from `fd`.
    Status ReadMeasured(int fd, const std::string& path, int openError, int statError,
                        uint32_t mode, uint64_t size, std::vector<unsigned char>* firstRead);
    // Where the first read of a file of `size` bytes starts: it reads from there to the end.
    static uint64_t FirstReadStart(uint64_t size);

    const std::vector<ZipDirectoryEntry>& entries() const { return entries_; }

    // The top folder every entry lies in, as the lists name it ("GAME\\"); empty when there
    // is none, the zip has no entries or could not be read. Letter case counts.
    const std::string& buriedFolder() const { return buriedFolder_; }

    // Bytes the last Read asked the system for.
    uint64_t bytesRead() const { return bytesRead_; }

    // The size of the file read.
    uint64_t fileSize() const { return fileSize_; }
    // Where the directory begins in the file, and how many bytes stand before the zip's
    // start (a self-extractor's program): a local header offset plus these is its place in
    // the file. Both 0 when there are no entries.
    uint64_t directoryStart() const { return directoryStart_; }
    uint64_t bytesBefore() const { return bytesBefore_; }

    // What the last read found, in the fewest bytes: the directory's records (none after a
    // failure), a view of this directory's own until its next read, and where they lay.
    // Many are held while they wait for their turn; Restore makes the directory the read
    // left, walking the records once more.
    struct Kept {
        std::string_view records;
        uint64_t count = 0;
        uint64_t fileSize = 0;
        uint64_t bytesRead = 0;
        uint64_t directoryStart = 0;
        uint64_t bytesBefore = 0;
    };
    Kept Keep() const;
    Status Restore(const Kept& kept);

private:
    template <typename ReadBytes>
    Status Load(uint64_t fileSize, ReadBytes&& readBytes,
                std::vector<unsigned char>* firstRead = nullptr);
    Status Walk(uint64_t directoryStart, uint64_t count, uint64_t directoryEnd);
    void Clear();

    std::vector<unsigned char> buffer_; // the file from bufferStart_ to its end
    uint64_t bufferStart_ = 0;
    uint64_t fileSize_ = 0;
    std::vector<unsigned char> spare_;
    std::vector<ZipDirectoryEntry> entries_;
    std::string buriedFolder_;
    std::string listed_; // a listed name, for the buried folder
    uint64_t bytesRead_ = 0;
    uint64_t directoryStart_ = 0;
    uint64_t directoryEnd_ = 0;
    uint64_t bytesBefore_ = 0;
};

// The name the lists show for an entry: the stored name whole, every "/" turned into "\\",
// and a folder's name ending in "\\" even where the folder is one by its attributes.
void AssignListedName(std::string& out, const ZipDirectoryEntry& entry);

// `info` as ZipReader::GetEntryInfo fills it for the entry (the listed name, the comment cut
// to 255 bytes); with asStored as GetStoredEntryInfo (both as stored).
void FillEntryInfo(const ZipDirectoryEntry& entry, ZipEntryInfo& info, bool asStored = false);

// A size for the 32-bit fields of the catalogue and the entry table: the size itself, or
// all ones for one that does not fit.
inline uint32_t Size32(uint64_t size) {
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

} // namespace qm
