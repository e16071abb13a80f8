// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/FileUtils.h"

#include "platform/Ui.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsEmptyFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// Drops trailing white space and separators; "/" alone stays the root.
std::string StripFolderPath(const std::string& path) {
    std::string p = path;
    while (!p.empty() && (IsSpace(p.back()) || p.back() == '/'))
        p.pop_back();
    if (p.empty() && TrimRight(path).size() > 0)
        return "/";
    return p;
}

bool DeleteTree(const std::string& folder) {
    // Removing entries needs write and search permission on the folder itself.
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);

    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
        errno = 0;
    }
    bool listed = errno == 0;
    ::closedir(dir);
    if (!listed)
        return false;

    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat est;
        if (::lstat(path.c_str(), &est) != 0)
            return false;
        if (S_ISDIR(est.st_mode)) {
            if (!DeleteTree(path))
                return false;
        } else {
            // A symbolic link is removed itself; what it points to is never touched.
            if (!S_ISLNK(est.st_mode) && !(est.st_mode & S_IWUSR))
                ::chmod(path.c_str(), (est.st_mode & 07777) | S_IWUSR);
            if (::unlink(path.c_str()) != 0)
                return false;
        }
    }
    return ::rmdir(folder.c_str()) == 0;
}

} // namespace

namespace {

// Creates `p` and its missing parents; white space inside the path is part of the names.
// On failure errno says why.
bool MakeFolders(const std::string& p) {
    if (p.empty() || p == "/")
        return true;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) {
        size_t end = slash;
        while (end > 0 && p[end - 1] == '/')
            --end;
        if (!MakeFolders(p.substr(0, end == 0 ? 1 : end)))
            return false;
    }
    if (::mkdir(p.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST && IsFolder(p))
        return true;
    if (errno == EEXIST)
        errno = ENOTDIR;
    return false;
}

} // namespace

std::string FullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

bool CreateFolderPath(const std::string& path) {
    std::string p = StripFolderPath(path);
    if (p.empty()) {
        errno = ENOENT;
        return false;
    }
    return MakeFolders(p);
}

bool CreateParentFolder(const std::string& filePath) {
    size_t slash = filePath.find_last_of('/');
    if (slash == std::string::npos) {
        errno = ENOENT;
        return false;
    }
    // Blanks at the end of the folder's name belong to it here: the file goes inside it.
    std::string parent = filePath.substr(0, slash);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    return MakeFolders(parent.empty() ? "/" : parent);
}

bool SetFileTimeFromDos(const std::string& filePath, uint32_t dosDateTime) {
    return SetWriteTimeFromDos(filePath, dosDateTime);
}

bool SetWriteTimeFromDos(const std::string& path, uint32_t dosDateTime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    times[1].tv_sec = static_cast<time_t>(DosDateTimeToUnix(dosDateTime));
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool DeleteFolderTree(const std::string& folder) {
    std::string p = folder;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty() || p == "/")
        return false;
    return DeleteTree(p);
}

bool ResetWorkingFolder(const std::string& workingFolder, Ui& ui) {
    const std::string mark = workingFolder + "/" + kWorkingFolderMark;
    struct stat st;
    // Another process's operation in it is not a left-over.
    FolderLock lock;
    if (const Status locked = lock.Acquire(workingFolder);
        !locked && locked.code() == StatusCode::Busy)
        return true;
    if (::lstat(workingFolder.c_str(), &st) == 0) {
        // Only a folder the program made may be emptied: the name is common enough that a
        // user's own folder (or a link to one) may stand there.
        const bool folder = S_ISDIR(st.st_mode);
        const bool ours = folder && ::lstat(mark.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (!ours && !(folder && IsEmptyFolder(workingFolder))) {
            ui.ShowWarning("Warning, the temporary working folder was not made by Quillmark and "
                           "is left as it is:\r\n" +
                           workingFolder +
                           "\r\nChoose another temporary scratch pad in Settings and Tools.");
            return false;
        }
        if (!DeleteFolderTree(workingFolder))
            ui.ShowWarning(
                "Warning, unable to clean up previous Quillmark temporary working folder.\r\n" +
                workingFolder);
    }
    ::mkdir(workingFolder.c_str(), 0777);
    if (!IsFolder(workingFolder)) {
        ui.ShowWarning(
            "Warning, unable to clean up previous Quillmark temporary working folder.\r\n" +
            workingFolder);
        return false;
    }
    int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

namespace {

// Locked until the process ends, so that no other run takes them for left-overs.
std::mutex runFoldersMutex;
std::vector<int> heldRunFolders;

// Whether `name` in `parent` is a run folder a killed run left: this user's, the program's
// working folder inside, and no live process holding it. Removed then, still locked.
void SweepRunFolder(const std::string& parent, const std::string& name) {
    const std::string path = parent + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const std::string mark = path + "/Quillmark/" + kWorkingFolderMark;
    if (::lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        DeleteFolderTree(path);
    ::close(fd);
}

} // namespace

std::string MakeRunFolder(const std::string& parent) {
    const std::string prefix = kRunFolderPrefix;
    if (DIR* dir = ::opendir(parent.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names)
            SweepRunFolder(parent, name);
    }
    std::string folder = parent + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return "";
    // Locked before the program's mark goes in, so that no sweep ever takes it.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::lock_guard<std::mutex> guard(runFoldersMutex);
        heldRunFolders.push_back(fd);
    } else if (fd >= 0) {
        ::close(fd);
    }
    return folder;
}

} // namespace qm
