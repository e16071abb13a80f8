// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The default table, whose methods call the system directly. currentOps points to it unless a
// ScopedFileOps has swapped in another.
FileOps systemOps;
FileOps* currentOps = &systemOps;

} // namespace

int FileOps::Open(const char* path, int flags, mode_t mode) {
    int fd;
    // Retried while a signal interrupts the open.
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int FileOps::OpenAt(int folder, const char* path, int flags, mode_t mode) {
    int fd;
    do
        fd = ::openat(folder, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t FileOps::Read(int fd, void* buffer, size_t size, off_t offset) {
    // One pread with no retry; ReadFully deals with interruptions and short reads.
    return ::pread(fd, buffer, size, offset);
}

ssize_t FileOps::Write(int fd, const void* data, size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}

int FileOps::Sync(int fd) {
    return ::fsync(fd);
}

int FileOps::Close(int fd) {
    return ::close(fd);
}

int FileOps::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileOps::RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These errors mean the flag or the call is unsupported, so the link fallback is tried. EEXIST
    // and any other error are returned as they are.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // The file system cannot refuse the replacement itself; a hard link can.
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    // Once linked, the file is reachable at `to`.
    return 0;
}

FileOps& CurrentFileOps() {
    return *currentOps;
}

bool SystemFileOpsInPlace() {
    return currentOps == &systemOps;
}

ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(currentOps) {
    // The previous table is kept, so nested scopes restore it in reverse order.
    currentOps = &ops;
}

ScopedFileOps::~ScopedFileOps() {
    currentOps = previous_;
}

Status OpenRegularFile(const std::string& path, int& fd, struct stat* info) {
    // The fd is -1 on every failure path, so the caller never holds a descriptor it must close.
    fd = -1;
    FileOps& ops = CurrentFileOps();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int f = ops.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (f < 0)
        return Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                          : StatusCode::ReadFailed,
                      path, errno);
    struct stat st;
    if (::fstat(f, &st) != 0) {
        // Saved before Close can overwrite errno.
        int error = errno;
        ops.Close(f);
        return Status(StatusCode::ReadFailed, path, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ops.Close(f);
        return Status(StatusCode::NotRegularFile, path);
    }
    int flags = ::fcntl(f, F_GETFL);
    // O_NONBLOCK was needed only for the open; it is cleared so that later reads block normally.
    if (flags < 0 || ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int error = errno;
        ops.Close(f);
        return Status(StatusCode::ReadFailed, path, error);
    }
    fd = f;
    if (info)
        *info = st;
    return Status::Ok();
}

bool ReadFully(int fd, void* buffer, size_t size, uint64_t offset, size_t& done) {
    FileOps& ops = CurrentFileOps();
    auto* out = static_cast<unsigned char*>(buffer);
    done = 0;
    // A file that ends early still gives true. Asking for 100 bytes where 60 remain gives done 60,
    // so callers must compare done with size.
    while (done < size) {
        ssize_t n = ops.Read(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* data, size_t size, uint64_t offset) {
    FileOps& ops = CurrentFileOps();
    auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ops.Write(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC; // a write that makes no progress would loop for ever
            return false;
        }
        // All three advance by the bytes written. A 10,000-byte write that takes 4096 continues
        // with 5904 bytes at offset + 4096.
        bytes += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace qm
