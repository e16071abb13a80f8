// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/SaveFile.h"

#include "zip/FileOps.h"
#include "zip/WorkFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Large enough that a build writes in few system calls, small enough to stay unnoticed.
constexpr size_t kFlushAt = 256 * 1024;

} // namespace

SaveFile::SaveFile(std::string target) : target_(std::move(target)) {}

// Without a successful Commit the work file is closed, unlinked and unlocked, so the target keeps
// its old bytes.
SaveFile::~SaveFile() {
    if (!committed_)
        Discard();
}

bool SaveFile::Fail(int errorNumber, StatusCode code) {
    // Only the first failure is kept: its errno, code and text survive later calls. An errno of 0
    // becomes EIO so that failed() still turns true, and the result is always false, so callers
    // can return it.
    if (errorNumber_ == 0) {
        errorNumber_ = errorNumber ? errorNumber : EIO;
        code_ = code;
        errorText_ = code == StatusCode::NotRegularFile ? Status(code).Reason()
                                                        : std::strerror(errorNumber_);
    }
    return false;
}

Status SaveFile::status() const {
    if (!failed())
        return Status::Ok();
    return Status(code_, target_, code_ == StatusCode::NotRegularFile ? 0 : errorNumber_);
}

bool SaveFile::Open() {
    ReplaceTarget target;
    Status resolved = ResolveReplaceTarget(target_, target);
    // NotRegularFile carries no errno, so EINVAL is recorded to make failed() true; a ReadFailed
    // from stat is reported as WriteFailed, and NotFound passes through unchanged.
    if (!resolved)
        return Fail(resolved.code() == StatusCode::NotRegularFile ? EINVAL : resolved.systemError(),
                    resolved.code() == StatusCode::ReadFailed ? StatusCode::WriteFailed
                                                              : resolved.code());
    realPath_ = target.path;
    const mode_t mode = target.mode; // narrowed by the umask when the file is new
    FileOps& ops = CurrentFileOps();
    Status created = CreateWorkFile(
        realPath_,
        [&](const std::string& work) {
            // O_EXCL with O_NOFOLLOW: never write through anything already lying there.
            fd_ =
                ops.Open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            return fd_ >= 0 ? Status::Ok() : Status(StatusCode::WriteFailed, work, errno);
        },
        workPath_, lock_);
    if (!created)
        return Fail(created.systemError());
    written_ = 0;
    // The open mode was narrowed by the umask, so an existing target's exact permissions, special
    // bits included, are set again; a new file keeps the narrowed mode.
    if (target.exists && ::fchmod(fd_, mode) != 0)
        return Fail(errno);
    return true;
}

bool SaveFile::Flush() {
    if (buffer_.empty())
        return !failed();
    bool ok = WriteFully(fd_, buffer_.data(), buffer_.size(), written_);
    // errno is taken at once, before later calls can change it; the buffer is emptied even on
    // failure, and failed() then stops further writes.
    int error = errno;
    written_ += buffer_.size();
    buffer_.clear();
    return ok ? true : Fail(error);
}

bool SaveFile::Write(std::string_view bytes) {
    if (failed() || fd_ < 0)
        return Fail(EBADF);
    buffer_.append(bytes);
    // Example: three writes of 100 KiB reach 300 KiB, at least kFlushAt, so the third one flushes;
    // smaller totals wait for Commit.
    if (buffer_.size() >= kFlushAt)
        return Flush();
    return true;
}

bool SaveFile::Commit() {
    if (committed_)
        return true;
    if (fd_ < 0 || failed()) {
        Discard();
        return Fail(EBADF);
    }
    FileOps& ops = CurrentFileOps();
    // The content is synced before the rename, so it reaches the disk before the new name does. A
    // close error counts only when all before it succeeded, and fd_ is reset so Discard does not
    // close it again.
    bool ok = Flush();
    if (ok && ops.Sync(fd_) != 0)
        ok = Fail(errno);
    if (ops.Close(fd_) != 0 && ok)
        ok = Fail(errno);
    fd_ = -1;
    if (ok && ops.Rename(workPath_.c_str(), realPath_.c_str()) != 0)
        ok = Fail(errno, StatusCode::RenameFailed);
    if (!ok) {
        Discard();
        return false;
    }
    // With the work name cleared and the lock released, a later Discard has nothing to unlink or
    // release.
    committed_ = true;
    workPath_.clear();
    lock_.Release();
    // The rename must reach the disk too; the content already has, and the new file stands
    // even if this fails.
    SyncFolder(FolderOf(realPath_));
    return true;
}

// Each step checks or resets its state, so Discard can run more than once, as after a failed
// Commit and again from the destructor.
void SaveFile::Discard() {
    if (fd_ >= 0)
        CurrentFileOps().Close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!workPath_.empty())
        ::unlink(workPath_.c_str());
    workPath_.clear();
    lock_.Release();
}

bool SaveWholeFile(const std::string& target, std::string_view bytes, std::string* errorText) {
    SaveFile file(target);
    // The && chain stops at the first failure; the destructor then removes any work file.
    bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && errorText)
        *errorText = file.errorText();
    return ok;
}

} // namespace qm
