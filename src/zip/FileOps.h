#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls by which zips and saved files reach the disk, in one small table so that
// a test can make any one of them fail and see that no user file is lost. The cost is one
// virtual call per system call, never one per byte.
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "util/Status.h"

namespace qm {

class FileOps {
public:
    virtual ~FileOps() = default;

    // Each behaves as the system call it names: -1 (or false) with errno set on failure.
    virtual int Open(const char* path, int flags, mode_t mode);
    // openat: a relative path from an open folder, as a scan opens the zips of its folder.
    virtual int OpenAt(int folder, const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, size_t size, off_t offset);      // pread
    virtual ssize_t Write(int fd, const void* data, size_t size, off_t offset); // pwrite
    virtual int Sync(int fd);                                                   // fsync
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    // Moves `from` to `to` in one step unless `to` exists (then EEXIST): renameat2 with
    // RENAME_NOREPLACE, or link and unlink where the file system lacks it.
    virtual int RenameNoReplace(const char* from, const char* to);
};

// The operations in use: the system's own unless a ScopedFileOps put others in place.
FileOps& CurrentFileOps();
// Whether they are the system's own: what goes around them (many reads in one system call)
// is taken only then, so that a test's faults still reach every read.
bool SystemFileOpsInPlace();

// Puts `ops` in place for its lifetime (tests only; one thread). A scan of many rows reads
// on worker threads too: ops that count calls want a scan without read-ahead.
class ScopedFileOps {
public:
    explicit ScopedFileOps(FileOps& ops);
    ~ScopedFileOps();
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;

private:
    FileOps* previous_;
};

// Opens an existing regular file for reading. A FIFO or a device is refused without ever
// waiting for a writer (NotRegularFile); a missing file gives NotFound, anything else
// ReadFailed. `info` (when given) receives what fstat says about it.
Status OpenRegularFile(const std::string& path, int& fd, struct stat* info = nullptr);

// pread until `size` bytes came or the file ended; false (errno set) on an error.
bool ReadFully(int fd, void* buffer, size_t size, uint64_t offset, size_t& done);
// pwrite until every byte went out; false (errno set) on an error.
bool WriteFully(int fd, const void* data, size_t size, uint64_t offset);

} // namespace qm
