#pragma once
// The one way a zip is replaced: the new archive is written beside the target under a hidden
// work name, and only when it has been read back whole - exactly the entries added, in
// order, with their CRC-32s and sizes - and synced to the disk does a rename put it in the
// target's place. Any failure, or destruction without Commit, removes the work file and
// leaves the target byte for byte as it was.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/Status.h"
#include "zip/ZipWriter.h"

namespace qm {

class ZipReader;

class ZipRebuild {
public:
    enum class Mode {
        Replace, // the target is an existing zip, replaced by the new one
        Create,  // a new zip: never replaces a file of that name, not even one that
                 // appears while the new one is written
    };

    // Creates the work file in the target's folder. A symbolic link as the target is
    // followed, so the file it points to is replaced and the link stays. Failures show in
    // status() and in everything after: NotFound (no target to replace, or no folder),
    // NotRegularFile, WriteFailed (also EACCES for a read-only target), Refused (EEXIST: a
    // new zip whose name is taken).
    explicit ZipRebuild(std::string target, Mode mode = Mode::Replace, std::string rootFolder = "");
    ~ZipRebuild();
    ZipRebuild(const ZipRebuild&) = delete;
    ZipRebuild& operator=(const ZipRebuild&) = delete;

    // As ZipWriter's calls of the same names (files are found against `rootFolder`, which
    // defaults to the target's folder). The first failure dooms the rebuild: later calls
    // return it and do nothing.
    Status AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                    uint32_t externalAttributes = 0);
    Status AddFile(const std::string& filePath, bool ignorePath = false);
    Status CopyEntry(ZipReader& source);

    // Closes and syncs the work file, reads it back against the entries added, renames it
    // over the target and syncs the folder. On failure the work file is gone and the target
    // untouched: the first failure of an Add, or WriteFailed, ReadFailed, NotAZip, Damaged,
    // CrcMismatch, RenameFailed (EEXIST when a new zip's name was taken meanwhile). Once
    // the rename is done the result is Ok: a failed sync of the folder cannot undo it.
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
    // A failure as the caller should see it: about the target, never the work file.
    Status Record(const Status& status);

    std::string target_;
    Mode mode_;
    std::string realPath_; // what the rename replaces
    std::string workPath_;
    ZipWriter writer_;
    Status status_;
    bool committed_ = false;
};

} // namespace qm
