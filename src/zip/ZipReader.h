#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Read access to one zip archive at a time: walks the central directory in stored order,
// finds entries, reads them into memory and unpacks them. The entries are the ones
// ZipDirectory reads (the one reader of what a zip holds); their data is found through the
// local headers (LocalHeaderWalk) and unpacked through the inflate path verification uses
// (EntryInflater), so an entry that verification calls damaged is never handed out.
// Failures come back as a Status (or false, or 0), never as a message.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/Status.h"

namespace qm {

class StopRequest;

struct ZipEntryInfo {
    std::string name;    // stored name, whole, with "/" turned into "\"; a folder's ends in "\"
    std::string comment; // at most 255 bytes
    uint32_t versionMadeBy = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t compressionMethod = 0;
    uint32_t dosDateTime = 0; // DOS date in the high 16 bits, DOS time in the low 16 bits
    uint32_t crc = 0;
    uint64_t compressedSize = 0; // from the zip64 extra field where the record says so
    uint64_t uncompressedSize = 0;
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    bool isFolder = false; // IsFolderEntry: by its name, or empty with folder attributes

    bool operator==(const ZipEntryInfo&) const = default;
};

class ZipReader {
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // NotFound (also for an empty path), NotRegularFile (a folder, FIFO or device), NotAZip
    // (see ZipDirectory), TooLarge (a directory too large to hold), ReadFailed; the path is
    // the full one. The file stays open until Close.
    Status Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    int GetEntryCount();
    bool GetEntryInfo(ZipEntryInfo& info);
    // The same record with the name and comment exactly as stored: "/" between folders,
    // nothing cut. What a copy of the entry must keep.
    bool GetStoredEntryInfo(ZipEntryInfo& info);

    // extension without the dot, letter case ignored; empty means any entry.
    bool GotoFirstEntry(const std::string& extension = "");
    bool GotoNextEntry(const std::string& extension = "");

    // Finds `name` among the stored names (case ignored); failing that, with ignorePath,
    // the first entry whose file-name part matches.
    bool LocateEntry(const std::string& name, bool ignorePath = true);

    // Receives the current entry's data piece by piece; a Status other than Ok stops the
    // read with that Status.
    using EntrySink = std::function<Status(std::string_view piece)>;

    // Reads of entry data (and so unpacking) end with Stopped between pieces once `stop`
    // (may be null) is requested: a long inflate answers a stop within one piece.
    void SetStop(const StopRequest* stop);

    // Reads the current entry's data into `sink`, checking that exactly its stated size came
    // out with its stated CRC-32. NotOpen, NotFound (an archive of no entries), Unsupported
    // (method, encryption), Damaged (a local header, data descriptor or deflate stream that
    // is not sound, data cut short or of another size), CrcMismatch, ReadFailed, or what the
    // sink returned. An entry within the in-memory limit reaches the sink only when sound.
    Status ReadCurrentEntry(const EntrySink& sink);
    // Reads the current entry into `out`, as above. An entry that claims more than `maxSize`
    // bytes is refused (TooLarge) before anything is read; memory is reserved only for what
    // the file can really hold.
    Status ReadCurrentEntry(std::string& out, uint64_t maxSize);

    // Unpacks the current entry into `folder` (defaultFolder when empty). Besides the reasons
    // of ReadCurrentEntry (about the archive): UnsafeName and BadName (CheckExtractableName,
    // about the entry's name), NotRegularFile (a link, folder or FIFO in the way),
    // WriteFailed (also EACCES for a read-only file in the way), both about the file on disk.
    Status ExtractEntry(const std::string& folder = "", bool ignorePath = false);
    // NotFound for a missing folder or an archive of no entries; else as ExtractEntry for
    // the first entry that fails.
    Status ExtractAll(const std::string& folder, bool ignorePath = false);
    // Open, then ExtractAll.
    static Status UnzipToFolder(const std::string& zipPath, const std::string& folder,
                                bool ignorePath = false, const StopRequest* stop = nullptr);

    // Reads every entry's data and checks its size and CRC-32; the first entry is current
    // afterwards. The Status of the first entry that cannot be read back intact.
    Status VerifyAllEntries();

    // ReadFailed, with the system's error, when a read of the archive failed since Open;
    // Ok otherwise.
    Status ReadError() const;

    // The archive's full path; empty when closed.
    const std::string& path() const;
    // The archive's full path without its extension; empty when closed.
    const std::string& defaultFolder() const { return defaultFolder_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string defaultFolder_;
};

// Whether an entry name (either separator) stays inside the folder it is unpacked into:
// not empty, not absolute ("\\" or "/" first), no drive part ("C:"), no ".." component.
bool IsSafeEntryName(const std::string& name);
// Whether an entry of that name can be unpacked: UnsafeName (with the name) when it would
// leave its folder (IsSafeEntryName), BadName when no file can be called so (a NUL byte, a
// part longer than a file name may be), else Ok.
Status CheckExtractableName(const std::string& name);

// Makes sure the folder exists, creating missing parents first. Trailing white space and
// separators are ignored. Returns whether the path is (now) a folder.
bool CreateFolderPath(const std::string& path);
// Creates the folder of a file path (everything before the last separator) and its
// parents; false without a separator.
bool CreateParentFolder(const std::string& filePath);
// Sets the last-write time of an existing file to a DOS date and time taken as local time.
// (Linux keeps no settable creation time.)
bool SetFileTimeFromDos(const std::string& filePath, uint32_t dosDateTime);

} // namespace qm
