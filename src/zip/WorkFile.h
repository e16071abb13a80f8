#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the ways of replacing a file whole (SaveFile for text, ZipRebuild for zips, the move
// of a zip to another file system) share: the file that is really replaced, the hidden work
// file beside it and its lock, the folder sync that makes the rename last, the identity
// that tells whether a file is still the one that was read, the lock that keeps two
// Quillmark processes from changing one folder at once, and the sweep of work files that
// killed processes left behind.
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>

#include "util/Status.h"

namespace qm {

struct ReplaceTarget {
    std::string path; // full path: the target, or the file its symbolic link points to
    bool exists = false;
    mode_t mode = 0666; // permissions of the existing file (before the umask when new)
};

// Finds what replacing `target` replaces. A symbolic link is followed, so the link stays a
// link. NotFound (an empty path, a dangling link), NotRegularFile (a folder, FIFO or
// device), ReadFailed.
Status ResolveReplaceTarget(const std::string& target, ReplaceTarget& out);

// The lock a work file carries while it is written (flock on a descriptor of its own), so
// that a sweep never takes the work file of a live process. Released when it goes.
class WorkFileLock {
public:
    WorkFileLock() = default;
    ~WorkFileLock() { Release(); }
    WorkFileLock(const WorkFileLock&) = delete;
    WorkFileLock& operator=(const WorkFileLock&) = delete;

    // False where the file cannot be opened or the system offers no lock; the work goes on
    // unlocked then, and a sweep cannot take the file either.
    bool Take(const std::string& path);
    void Release();

private:
    int fd_ = -1;
};

// Calls `create` with short work names "<folder>/.qm-XXXXXXXX" beside `path` (hidden, never
// matching "*.zip", short enough beside any name the file system takes) until one succeeds
// or fails for a reason other than EEXIST. `workPath` receives the name that was created;
// `lock` holds it from then on.
Status CreateWorkFile(const std::string& path,
                      const std::function<Status(const std::string& workPath)>& create,
                      std::string& workPath, WorkFileLock& lock);

// Whether a file name is one of a work file: ".qm-" and eight hexadecimal digits, or the
// longer ".<name>.qm-" and eight digits that earlier versions used.
bool IsWorkFileName(const std::string& name);

// A work file that no process holds and that has not changed for this long is a left-over.
inline constexpr time_t kWorkFileGraceSeconds = 10;

// Removes the work files in `folder` that killed processes left: regular files of a work
// file's name that no live process holds locked and that did not change for
// kWorkFileGraceSeconds (a work file is locked a moment after it is made). Returns how many
// went.
size_t SweepWorkFiles(const std::string& folder);

// The folder of a path ("." without a separator).
std::string FolderOf(const std::string& path);

// fsync of a folder, so that a rename inside it survives a crash. WriteFailed.
Status SyncFolder(const std::string& folder);

// What tells a file from another put in its place: the device and inode, the size and the
// modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    bool known = false;

    bool SameAs(const FileIdentity& other) const;
};

// The identity of the file at `path` itself (a link is not followed). NotFound, ReadFailed.
Status ReadIdentity(const std::string& path, FileIdentity& identity);

// An advisory lock (flock) on a folder that a Quillmark process holds while it changes a zip
// in it, so that two processes never interleave on one zip. Within one process the locks of
// one folder are one lock, shared. Taking it sweeps the folder's left-over work files (at
// most once a minute per folder).
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Busy (with the folder's path) when another process holds the folder: the caller says
    // so rather than wait. Where the folder cannot be opened or the system offers no lock,
    // Ok without a lock. Taking a lock that is held already changes nothing.
    Status Acquire(const std::string& folder);
    void Release();
    bool held() const { return held_; }

private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool held_ = false;
};

} // namespace qm
