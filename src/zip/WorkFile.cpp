// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/WorkFile.h"

#include "zip/FileOps.h"
#include "zip/FileUtils.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm {

namespace {

constexpr int kWorkNameAttempts = 100;
constexpr const char* kWorkPrefix = ".qm-";
// Eight digits match the "%08x" names CreateWorkFile makes, so IsWorkFileName recognizes what it
// creates.
constexpr size_t kWorkDigits = 8;

// True only when the text from `from` to its end is eight lowercase hexadecimal digits, the form
// "%08x" prints; uppercase is refused.
bool IsHexDigits(const std::string& text, size_t from) {
    if (text.size() - from != kWorkDigits)
        return false;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The locks this process holds on folders: one descriptor per folder, shared by count.
struct HeldFolder {
    int fd = -1;
    int count = 0;
};
// Guards the held map and, since SweepDue is only called under it, SweepDue's map as well.
std::mutex heldMutex;
std::map<std::pair<dev_t, ino_t>, HeldFolder>& HeldFolders() {
    static std::map<std::pair<dev_t, ino_t>, HeldFolder> held;
    return held;
}

// A folder is swept at most once a minute: a command over every zip of a large folder
// takes its lock once per zip, and each sweep lists the whole folder.
constexpr auto kSweepInterval = std::chrono::minutes(1);
// The first call for a folder returns true; later ones only once a minute has passed since the
// last true. Example: calls at 0 s, 30 s and 61 s give true, false, true.
bool SweepDue(const std::string& folder, const struct stat& st) {
    static std::map<std::tuple<dev_t, ino_t, std::string>, std::chrono::steady_clock::time_point>
        swept;
    const auto now = std::chrono::steady_clock::now();
    auto [last, added] = swept.try_emplace({st.st_dev, st.st_ino, folder}, now);
    if (!added && now - last->second < kSweepInterval)
        return false;
    last->second = now;
    return true;
}

} // namespace

// Examples: "a.zip" gives ".", "/a.zip" gives "/", "x/y/a.zip" gives "x/y".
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
    // lstat only tells whether the target itself is a link; realpath then resolves the whole
    // chain, and a dangling link fails there as NotFound.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, so the link stays a link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            return Status(StatusCode::NotFound, target, errno);
        out.path = resolved;
        std::free(resolved);
    }
    // A missing file is no error: Ok comes back with exists false and the default mode 0666.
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

bool WorkFileLock::Take(const std::string& path) {
    // The lock sits on a descriptor of its own, and a flock belongs to its open file description,
    // so a sweep's own open and flock fail while this one is held; LOCK_NB keeps Take from
    // waiting.
    Release();
    // Best effort: the work goes on without the lock, which only keeps sweeps away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void WorkFileLock::Release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Status CreateWorkFile(const std::string& path,
                      const std::function<Status(const std::string& workPath)>& create,
                      std::string& workPath, WorkFileLock& lock) {
    // Outputs are cleared first, so a failure leaves no name and no lock behind.
    workPath.clear();
    lock.Release();
    const std::string prefix = FolderOf(path) + "/" + kWorkPrefix;
    std::random_device random;
    Status status;
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        std::string work = prefix + suffix;
        // Only EEXIST, a name already taken, tries another random name; after 100 such clashes the
        // last EEXIST status is returned. The lock comes after the file exists, and its failure is
        // ignored.
        status = create(work);
        if (status) {
            lock.Take(work);
            workPath = std::move(work);
            return status;
        }
        if (status.systemError() != EEXIST)
            return status;
    }
    return status;
}

bool IsWorkFileName(const std::string& name) {
    // The tail is 4 prefix characters plus 8 digits, 12 in all. Examples: ".qm-0a1b2c3d" has head
    // 0 and matches; ".a.zip.qm-0a1b2c3d" has head 6 and a leading dot and matches;
    // "a.qm-0a1b2c3d" does not.
    const size_t tail = std::char_traits<char>::length(kWorkPrefix) + kWorkDigits;
    if (name.size() < tail)
        return false;
    const size_t head = name.size() - tail;
    if (name.compare(head, tail - kWorkDigits, kWorkPrefix) != 0 ||
        !IsHexDigits(name, head + tail - kWorkDigits))
        return false;
    // ".qm-" alone, or ".<name>.qm-" as earlier versions named them.
    return head == 0 || (head >= 2 && name[0] == '.');
}

size_t SweepWorkFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    // Names are collected and the folder closed before any unlink, since whether readdir returns
    // entries changed during the listing is unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsWorkFileName(name))
            names.push_back(name);
    }
    ::closedir(dir);
    size_t swept = 0;
    const time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW makes a link of a work name fail to open and be skipped; O_NONBLOCK keeps a
        // FIFO of that name from blocking the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Example: a file last changed 5 s ago is kept even if no one holds it; one changed 20 s
        // ago and unlocked is removed.
        struct stat st;
        // Held by its writer, or too fresh to have been locked yet: not a left-over.
        const bool leftOver = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                              now - st.st_mtime >= kWorkFileGraceSeconds &&
                              ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Still the file that was looked at, and removed while the lock is held.
        struct stat now_st;
        if (leftOver && ::lstat(path.c_str(), &now_st) == 0 && now_st.st_dev == st.st_dev &&
            now_st.st_ino == st.st_ino && ::unlink(path.c_str()) == 0)
            ++swept;
        ::close(fd);
    }
    return swept;
}

Status SyncFolder(const std::string& folder) {
    FileOps& ops = CurrentFileOps();
    // The folder is opened read-only as a directory and fsynced through FileOps; only a failed
    // open or sync is reported, not a close error.
    int fd = ops.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return Status(StatusCode::WriteFailed, folder, errno);
    Status status;
    if (ops.Sync(fd) != 0)
        status = Status(StatusCode::WriteFailed, folder, errno);
    ops.Close(fd);
    return status;
}

bool FileIdentity::SameAs(const FileIdentity& other) const {
    // Both sides must be known, so two unread identities never match; nanoseconds are compared
    // too, so a same-sized rewrite within one second differs where the file system keeps them.
    return known && other.known && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

Status ReadIdentity(const std::string& path, FileIdentity& identity) {
    // Reset first, so a failure leaves known false; ENOTDIR, a path component that is not a
    // folder, counts as NotFound.
    identity = FileIdentity{};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                          : StatusCode::ReadFailed,
                      path, errno);
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    identity.known = true;
    return Status::Ok();
}

Status FolderLock::Acquire(const std::string& folder) {
    if (held_)
        return Status::Ok();
    // An empty folder means the current one. The key is device and inode, so two spellings of one
    // folder share one entry.
    const std::string path = folder.empty() ? "." : folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::Ok(); // nothing to lock: what comes next fails with its own reason
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Status::Ok();
    }
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    bool sweep = false;
    {
        std::lock_guard<std::mutex> guard(heldMutex);
        auto& held = HeldFolders();
        auto found = held.find(key);
        // A second flock of the same folder through another descriptor would conflict even within
        // this process, so a further holder only adds to the count and closes its descriptor.
        if (found != held.end()) {
            ++found->second.count;
            ::close(fd);
        } else {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error == EWOULDBLOCK)
                    return Status(StatusCode::Busy, folder);
                return Status::Ok(); // no locks here (some network file systems)
            }
            held.emplace(key, HeldFolder{fd, 1});
            // Only the first holder may sweep, and the sweep runs after the mutex is released, so
            // other threads are not held while the folder is listed.
            sweep = SweepDue(path, st);
        }
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    held_ = true;
    if (sweep)
        SweepWorkFiles(path);
    return Status::Ok();
}

void FolderLock::Release() {
    if (!held_)
        return;
    held_ = false;
    std::lock_guard<std::mutex> guard(heldMutex);
    auto& held = HeldFolders();
    auto found = held.find(std::make_pair(device_, inode_));
    // Only the last holder closes the shared descriptor, which drops the flock; a lock never held
    // returns at once.
    if (found == held.end() || --found->second.count > 0)
        return;
    ::close(found->second.fd);
    held.erase(found);
}

} // namespace qm
