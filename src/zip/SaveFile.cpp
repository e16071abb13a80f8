#include "zip/SaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Large enough that a build writes in few system calls, small enough to stay unnoticed.
constexpr size_t kFlushAt = 256 * 1024;

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const char* data, size_t size, int& error) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

SaveFile::SaveFile(std::string target) : target_(std::move(target)) {}

SaveFile::~SaveFile() {
    if (!committed_)
        Discard();
}

bool SaveFile::Fail(int errorNumber, StatusCode code) {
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
    if (target_.empty())
        return Fail(ENOENT, StatusCode::NotFound);
    realPath_ = target_;
    mode_t mode = 0666; // narrowed by the umask when the file is new
    bool keepMode = false;
    struct stat st;
    if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, so the link stays a link.
        char* resolved = ::realpath(target_.c_str(), nullptr);
        if (!resolved)
            return Fail(errno, StatusCode::NotFound);
        realPath_ = resolved;
        std::free(resolved);
    }
    if (::stat(realPath_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, StatusCode::NotRegularFile);
        mode = st.st_mode & 07777;
        keepMode = true;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }

    const std::string folder = FolderOf(realPath_);
    const std::string name = NamePart(realPath_);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string work = folder + "/." + name + ".qm-" + suffix;
        // O_EXCL with O_NOFOLLOW: never write through anything already lying there.
        int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            workPath_ = std::move(work);
            if (keepMode && ::fchmod(fd_, mode) != 0)
                return Fail(errno);
            return true;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    return Fail(EEXIST);
}

bool SaveFile::Flush() {
    if (buffer_.empty())
        return !failed();
    int error = 0;
    bool ok = WriteAll(fd_, buffer_.data(), buffer_.size(), error);
    buffer_.clear();
    return ok ? true : Fail(error);
}

bool SaveFile::Write(std::string_view bytes) {
    if (failed() || fd_ < 0)
        return Fail(EBADF);
    buffer_.append(bytes);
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
    bool ok = Flush();
    if (ok && ::fsync(fd_) != 0)
        ok = Fail(errno);
    if (::close(fd_) != 0 && ok)
        ok = Fail(errno);
    fd_ = -1;
    if (ok && ::rename(workPath_.c_str(), realPath_.c_str()) != 0)
        ok = Fail(errno, StatusCode::RenameFailed);
    if (!ok) {
        Discard();
        return false;
    }
    committed_ = true;
    workPath_.clear();
    // The rename must reach the disk too; the content already has.
    int folder = ::open(FolderOf(realPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void SaveFile::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!workPath_.empty())
        ::unlink(workPath_.c_str());
    workPath_.clear();
}

bool SaveWholeFile(const std::string& target, std::string_view bytes, std::string* errorText) {
    SaveFile file(target);
    bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && errorText)
        *errorText = file.errorText();
    return ok;
}

} // namespace qm
