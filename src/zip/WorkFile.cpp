#include "zip/WorkFile.h"

#include "zip/FileOps.h"
#include "zip/FileUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr int kWorkNameAttempts = 100;

std::string NamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Status ResolveReplaceTarget(const std::string& target, ReplaceTarget& out) {
    out = ReplaceTarget{};
    if (target.empty())
        return Status(StatusCode::NotFound, target, ENOENT);
    out.path = FullPath(target);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, so the link stays a link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            return Status(StatusCode::NotFound, target, errno);
        out.path = resolved;
        std::free(resolved);
    }
    if (::stat(out.path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Status::Ok();
        return Status(StatusCode::ReadFailed, target, errno);
    }
    if (!S_ISREG(st.st_mode))
        return Status(StatusCode::NotRegularFile, target);
    out.exists = true;
    out.mode = st.st_mode & 07777;
    return Status::Ok();
}

Status CreateWorkFile(const std::string& path,
                      const std::function<Status(const std::string& workPath)>& create,
                      std::string& workPath) {
    workPath.clear();
    const std::string prefix = FolderOf(path) + "/." + NamePart(path) + ".qm-";
    std::random_device random;
    Status status;
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string work = prefix + suffix;
        status = create(work);
        if (status) {
            workPath = std::move(work);
            return status;
        }
        if (status.systemError() != EEXIST)
            return status;
    }
    return status;
}

Status SyncFolder(const std::string& folder) {
    FileOps& ops = CurrentFileOps();
    int fd = ops.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return Status(StatusCode::WriteFailed, folder, errno);
    Status status;
    if (ops.Sync(fd) != 0)
        status = Status(StatusCode::WriteFailed, folder, errno);
    ops.Close(fd);
    return status;
}

} // namespace qm
