// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FaultyFileOps.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qm::test {

FaultyFileOps::FaultyFileOps() : scope_(*this) {}

// Members are destroyed in reverse order of declaration, so scope_, declared first, is destroyed
// after calls_ and hook_.
FaultyFileOps::~FaultyFileOps() = default;

// failAt_ is an absolute call number. With 5 calls recorded, FailCall(2) sets it to 7, so the
// second call from now fails. The default 0 never matches, because calls_ holds at least one call
// whenever it is compared.
void FaultyFileOps::FailCall(size_t n, int error) {
    failAt_ = calls_.size() + n;
    error_ = error;
}

// Like FailCall but counted over writes only. Writes failed by FailCall are not counted, because
// writes_ is increased after that check. The default 0 never matches, since writes_ is at least 1
// when it is compared.
void FaultyFileOps::LoseWrite(size_t n) {
    loseWriteAt_ = writes_ + n;
}

// The call is recorded and the hook runs before the failure check, so the hook also sees the call
// that is about to fail.
bool FaultyFileOps::Next(Kind kind, const std::string& path, bool writable) {
    calls_.push_back({kind, path, writable});
    if (hook_)
        hook_(calls_.back());
    // Only one call fails: once calls_ grows past failAt_, the sizes no longer match.
    if (calls_.size() != failAt_)
        return false;
    // errno is set here so that the -1 the caller returns carries the chosen error.
    errno = error_;
    return true;
}

FaultyFileOps::Call FaultyFileOps::About(Kind kind, int fd) {
    char path[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not add a terminator, so the string is built from the returned length; a
    // failure (-1) leaves the path empty.
    ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    // An fcntl failure (-1) counts as not writable.
    int flags = ::fcntl(fd, F_GETFL);
    return {kind, n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(),
            flags >= 0 && (flags & O_ACCMODE) != O_RDONLY};
}

int FaultyFileOps::Open(const char* path, int flags, mode_t mode) {
    // Opens record the path as passed (relative to `folder` for OpenAt), while calls on a
    // descriptor record what /proc reports.
    bool writable = (flags & O_ACCMODE) != O_RDONLY;
    if (Next(Kind::Open, path, writable))
        return -1;
    return FileOps::Open(path, flags, mode);
}

int FaultyFileOps::OpenAt(int folder, const char* path, int flags, mode_t mode) {
    bool writable = (flags & O_ACCMODE) != O_RDONLY;
    if (Next(Kind::Open, path, writable))
        return -1;
    return FileOps::OpenAt(folder, path, flags, mode);
}

ssize_t FaultyFileOps::Read(int fd, void* buffer, size_t size, off_t offset) {
    Call about = About(Kind::Read, fd);
    if (Next(Kind::Read, about.path, about.writable))
        return -1;
    // Example: a request for 10 bytes moves 5. A request for 1 byte is left whole, so each call
    // moves at least one byte.
    if (shortTransfers_ && size > 1)
        size /= 2;
    return FileOps::Read(fd, buffer, size, offset);
}

ssize_t FaultyFileOps::Write(int fd, const void* data, size_t size, off_t offset) {
    Call about = About(Kind::Write, fd);
    if (Next(Kind::Write, about.path, about.writable))
        return -1;
    // A lost write reports the full size even when short transfers are on, since this check comes
    // first.
    if (++writes_ == loseWriteAt_)
        return static_cast<ssize_t>(size);
    if (shortTransfers_ && size > 1)
        size /= 2;
    return FileOps::Write(fd, data, size, offset);
}

int FaultyFileOps::Sync(int fd) {
    Call about = About(Kind::Sync, fd);
    if (Next(Kind::Sync, about.path, about.writable))
        return -1;
    return FileOps::Sync(fd);
}

int FaultyFileOps::Close(int fd) {
    // About runs before the real close, because afterwards the descriptor no longer resolves under
    // /proc.
    Call about = About(Kind::Close, fd);
    // The descriptor is gone either way, as with a real close that fails.
    int rc = FileOps::Close(fd);
    // An injected close failure returns -1 after the descriptor has really been closed.
    if (Next(Kind::Close, about.path, about.writable))
        return -1;
    return rc;
}

int FaultyFileOps::Rename(const char* from, const char* to) {
    // A rename is recorded under its destination and never as writable.
    if (Next(Kind::Rename, to, false))
        return -1;
    return FileOps::Rename(from, to);
}

int FaultyFileOps::RenameNoReplace(const char* from, const char* to) {
    if (Next(Kind::Rename, to, false))
        return -1;
    return FileOps::RenameNoReplace(from, to);
}

const char* KindName(FaultyFileOps::Kind kind) {
    switch (kind) {
    case FaultyFileOps::Kind::Open:
        return "open";
    case FaultyFileOps::Kind::Read:
        return "read";
    case FaultyFileOps::Kind::Write:
        return "write";
    case FaultyFileOps::Kind::Sync:
        return "fsync";
    case FaultyFileOps::Kind::Close:
        return "close";
    case FaultyFileOps::Kind::Rename:
        return "rename";
    }
    // Reached only for a value outside the enum's six kinds.
    return "?";
}

} // namespace qm::test
