#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The one way a zip is replaced: the new archive is written beside the target under a short
// hidden work name (locked while it is written), and only when it has been read back whole
// - exactly the entries added, in order, with their CRC-32s and sizes -, held against the
// old zip - every entry of it is still there unless the command said it goes -, synced to
// the disk, and the target is still the very file that was read, does a rename put it in the
// target's place; then the folder is synced. While it works the target's folder is locked
// against other Quillmark processes. Any failure, or destruction without Commit, removes
// the work file and leaves the target byte for byte as it was.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/Status.h"
#include "zip/WorkFile.h"
#include "zip/ZipWriter.h"

namespace qm {

class StopRequest;
class ZipReader;

// What a command does with the entries of an old zip; every other entry that holds data the
// new zip must hold by the same name, with the same CRC-32 and size. Names in any form: they
// are compared in their canonical form (CanonicalEntryName).
struct OldZipPlan {
    std::string path;                           // the old zip
    std::set<std::string> removed;              // entries the command leaves out
    std::map<std::string, std::string> renamed; // old name -> the name in the new zip
    // Kept by content: an entry is there when any entry of the new zip has its CRC-32 and
    // size (a fix gives files the catalogue's names).
    bool byContent = false;
};

class ZipRebuild {
public:
    enum class Mode {
        Replace, // the target is an existing zip, replaced by the new one
        Create,  // a new zip: never replaces a file of that name, not even one that
                 // appears while the new one is written
    };

    // Locks the target's folder (FolderLock) and creates the work file in it. Failures show
    // in status() and in everything after: NotFound (no target to replace, or no folder),
    // SymbolicLink (a zip that is a link is not rebuilt), NotRegularFile, Busy, WriteFailed
    // (also EACCES for a read-only target), Refused (EEXIST: a new zip whose name is taken).
    explicit ZipRebuild(std::string target, Mode mode = Mode::Replace, std::string rootFolder = "");
    ~ZipRebuild();
    ZipRebuild(const ZipRebuild&) = delete;
    ZipRebuild& operator=(const ZipRebuild&) = delete;

    // The target as the command read it: Commit replaces nothing unless the target is still
    // that file (Changed). Without it, the target as it was when the rebuild began.
    void ExpectTarget(const FileIdentity& identity);
    // An old zip the new one is held against. Without any, a Replace holds the new zip
    // against its target with nothing removed or renamed.
    void CheckAgainst(OldZipPlan plan);

    // Once `stop` (may be null) is requested, writing, reading back and Commit end with
    // Stopped (within a piece of a long entry): the rebuild is abandoned, the work file
    // removed and the target left byte for byte.
    void SetStop(const StopRequest* stop);

    // As ZipWriter's calls of the same names (files are found against `rootFolder`, which
    // defaults to the target's folder). The first failure dooms the rebuild: later calls
    // return it and do nothing. A second entry of a name already written (in the canonical
    // form) fails with DuplicateName.
    Status AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                    uint32_t externalAttributes = 0);
    Status AddEntry(const std::string& name, std::string_view data, const ZipEntryMeta& meta);
    Status AddFile(const std::string& filePath, bool ignorePath = false);
    Status AddFileAs(const std::string& diskPath, const std::string& name,
                     const ZipEntryMeta& meta);
    Status CopyEntry(ZipReader& source);
    Status CopyEntryAs(ZipReader& source, const std::string& name, const ZipEntryMeta& meta);

    // Closes and syncs the work file, reads it back against the entries added, holds it
    // against the old zips, checks the target is the file that was read, renames the work
    // file over the target and syncs the folder. On failure the work file is gone and the
    // target untouched: the first failure of an Add, or WriteFailed, ReadFailed, NotAZip,
    // Damaged, CrcMismatch, WouldLose (the path is the entry, as the lists name it),
    // Changed, RenameFailed (EEXIST when a new zip's name was taken meanwhile). Once the
    // rename is done the result is Ok: a failed sync of the folder cannot undo it.
    Status Commit();
    // Removes the work file; the target stays as it was.
    void Discard();

    const Status& status() const { return status_; }
    const std::string& target() const { return target_; }
    // Empty once committed or discarded.
    const std::string& workPath() const { return workPath_; }
    // What Commit will look for, in order.
    const std::vector<ZipWrittenEntry>& expected() const { return writer_.entries(); }

private:
    Status Begin(const std::string& rootFolder);
    Status Verify();
    Status CheckOldZips();
    Status CheckTarget() const;
    // After an Add: a name written twice dooms the rebuild.
    Status Added(const Status& added);
    // A failure as the caller should see it: about the target, never the work file.
    Status Record(const Status& status);

    std::string target_;
    Mode mode_;
    std::string realPath_; // what the rename replaces
    std::string workPath_;
    FolderLock folderLock_;
    WorkFileLock workLock_;
    FileIdentity identity_;
    std::vector<OldZipPlan> oldZips_;
    std::set<std::string> written_; // the names written, canonical
    ZipWriter writer_;
    Status status_;
    bool committed_ = false;
    const StopRequest* stop_ = nullptr;
};

// Whether a rebuild could replace the zip at `target` now, as one judges it when it begins:
// NotFound, SymbolicLink, NotRegularFile, WriteFailed (EACCES: the zip is read-only, or its
// folder cannot be written to). What a dry run asks before it promises a rebuild.
Status CheckReplaceable(const std::string& target);

// The second line of a message about a failed rebuild, move or unpacking: why, as the user
// reads it ("No space left on device", "GAME.EXE would be lost", ...).
std::string FailureReason(const Status& status);

// Whether an entry holds something the new zip must keep: data, or a file without data (an
// entry that is no folder).
bool HoldsData(const ZipEntryInfo& entry);

} // namespace qm
