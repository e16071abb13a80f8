#pragma once
// Creates a zip archive and adds entries one by one: files under names relative to a root
// folder, data from memory, or entries copied from another open archive.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/Status.h"

namespace qm {

class ZipReader;

// One entry as written: what reading the archive back must find.
struct ZipWrittenEntry {
    std::string name; // as stored, "/" between folders
    uint32_t crc = 0; // CRC-32 of the data handed in
    uint64_t size = 0;

    bool operator==(const ZipWrittenEntry&) const = default;
};

class ZipWriter {
public:
    // What Open does when a file of that name exists.
    enum class Existing {
        Replace, // truncate it
        Refuse,  // fail with WriteFailed and EEXIST; a symbolic link is not followed
    };

    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive; rootFolder defaults to the archive's own folder. NotFound (an
    // empty path or a missing folder), WriteFailed.
    Status Open(const std::string& zipPath, const std::string& rootFolder = "",
                Existing existing = Existing::Replace);

    // Adds a file from disk: deflated, its last-write time, no read-only bit. Nothing is
    // added on NotOpen, UnsafeName (a name that leaves the root), NotFound, NotRegularFile;
    // ReadFailed and WriteFailed leave an entry cut short and the archive failed.
    Status AddFile(const std::string& filePath, bool ignorePath = false);
    // Adds `data` as an entry named `name` ("\\" is written as "/"; a name ending in one is
    // a folder, stored). NotOpen, UnsafeName (empty, absolute, drive or ".."), WriteFailed.
    Status AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                    uint32_t externalAttributes = 0);
    // Copies the current entry of `source` (recompressed) with its stored name, date,
    // attributes and comment. Its data is CRC-checked on the way; a failure of the source
    // (Unsupported, Damaged, CrcMismatch, ReadFailed) leaves the archive failed unless it
    // was found before anything was written.
    Status CopyEntry(ZipReader& source);

    // Writes the central directory and closes the archive. The first failure since Open if
    // there was one, else WriteFailed when writing the directory failed; NotOpen.
    Status Close();
    // Close, and the file's bytes reach the disk (fsync) before it is closed.
    Status CloseAndSync();
    bool IsOpen() const;

    const std::string& rootFolder() const { return rootFolder_; }
    // Every entry written completely since Open, in order.
    const std::vector<ZipWrittenEntry>& entries() const;

private:
    struct Impl;
    Status Finish(bool sync);

    std::unique_ptr<Impl> impl_;
    std::string rootFolder_;
};

} // namespace qm
