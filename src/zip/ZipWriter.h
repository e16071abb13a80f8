#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Creates a zip archive and adds entries one by one: files under names relative to a root
// folder, data from memory, or entries copied from another open archive.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/Status.h"

namespace qm {

class StopRequest;
class ZipReader;
struct ZipEntryInfo;

// What an entry carries besides its name and data.
struct ZipEntryMeta {
    uint32_t dosDateTime = 0;
    uint32_t externalAttributes = 0;
    bool utf8Name = false; // general purpose flag bit 11: the name is UTF-8
};

// The bit of the general purpose flags that says an entry's name (and comment) is UTF-8.
inline constexpr uint32_t kZipFlagUtf8 = 0x800;

// The one form in which names are compared and written inside a zip: the parts between
// separators ("/" or "\\"), without empty and "." parts, joined by "/"; a name that ended in
// a separator (a folder) keeps one at its end. Every other byte stays as it is, blanks at
// either end too. "./ok.txt" and "sub//ok.txt" give "ok.txt" and "sub/ok.txt"; a name of
// no parts gives "".
std::string CanonicalEntryName(std::string_view name);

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
    // Adds the regular file `diskPath` under the entry name `name` (in its canonical form),
    // with `meta`'s date, attributes and UTF-8 flag rather than the file's: how a rebuild
    // puts an unpacked entry back under its own name. Refusals as AddFile and AddEntry.
    Status AddFileAs(const std::string& diskPath, const std::string& name,
                     const ZipEntryMeta& meta);
    // Adds `data` as an entry named `name` (in its canonical form, "/" between folders; a
    // name ending in a separator is a folder, stored). NotOpen, UnsafeName (empty, absolute,
    // drive or ".."), WriteFailed.
    Status AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                    uint32_t externalAttributes = 0);
    Status AddEntry(const std::string& name, std::string_view data, const ZipEntryMeta& meta);
    // Copies the current entry of `source` (recompressed) with its stored name, date,
    // attributes and comment. Its data is CRC-checked on the way; a failure of the source
    // (Unsupported, Damaged, CrcMismatch, ReadFailed) leaves the archive failed unless it
    // was found before anything was written.
    Status CopyEntry(ZipReader& source);
    // Streams the current entry of `source` (CRC-checked) into an entry named `name` with
    // `meta`: data too large to hold in memory goes into the new zip this way. Failures as
    // CopyEntry's.
    Status CopyEntryAs(ZipReader& source, const std::string& name, const ZipEntryMeta& meta);

    // Writes the central directory and closes the archive; with 65,535 entries or more, or a
    // directory beyond 4 GiB, the zip64 end records too. The first failure since Open if
    // there was one, else WriteFailed when writing the directory failed; NotOpen.
    Status Close();
    // Close, and the file's bytes reach the disk (fsync) before it is closed.
    Status CloseAndSync();
    bool IsOpen() const;
    // Writing an entry ends with Stopped between pieces once `stop` (may be null) is
    // requested; the archive is then failed, as after any other failure of an entry.
    void SetStop(const StopRequest* stop);

    const std::string& rootFolder() const { return rootFolder_; }
    // Every entry written completely since Open, in order.
    const std::vector<ZipWrittenEntry>& entries() const;

private:
    struct Impl;
    Status Finish(bool sync);
    Status AddDiskFile(const std::string& diskPath, const std::string& name,
                       const ZipEntryMeta* meta);
    Status Copy(ZipReader& source, const ZipEntryInfo& info, const std::string& name,
                const ZipEntryMeta& meta, const std::string& comment);

    std::unique_ptr<Impl> impl_;
    std::string rootFolder_;
};

} // namespace qm
