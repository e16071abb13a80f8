#include "catalogue/FolderLister.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace qm {

namespace {

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder to open for a listed folder text; "" stands for the root.
const char* OpenName(const std::string& folder) {
    return folder.empty() ? "/" : folder.c_str();
}

int64_t Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

unsigned char SortByte(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c == '/')
        return '\\';
    return static_cast<unsigned char>(c);
}

} // namespace

const char* const TooDeepMessage = "Subfolders nested deeper than 256 levels not searched:\r\n";

bool PathLessNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = SortByte(a[i]), y = SortByte(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void FolderLister::List(const std::string& folder, bool recursive) {
    baseFolder_ = folder;
    while (!baseFolder_.empty() && (baseFolder_.back() == '/' || baseFolder_.back() == '\\'))
        baseFolder_.pop_back();
    // An empty folder name lists nothing; "/" alone is the root (base text "").
    if (folder.empty())
        return;
    if (recursive)
        AddSubfolders(baseFolder_, 0);
    folders_.push_back(baseFolder_);
}

void FolderLister::AddSubfolders(const std::string& folder, int depth) {
    DIR* dir = opendir(OpenName(folder));
    if (!dir)
        return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        if (IsDotOrDotDot(e->d_name))
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            // Symbolic links are not followed, so a link back up cannot loop.
            struct stat st;
            isFolder = fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder)
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    if (depth >= MaxListDepth) {
        // Not silently: the zips down there are not listed.
        if (!names.empty())
            notDescended_.push_back(folder);
        return;
    }
    std::sort(names.begin(), names.end(), PathLessNoCase);
    for (const std::string& name : names) {
        std::string sub = folder + "/" + name;
        AddSubfolders(sub, depth + 1);
        folders_.push_back(sub);
    }
}

void FolderLister::FindFiles(const std::string& pattern, bool includeFiles, bool includeFolders) {
    for (const std::string& folder : folders_) {
        DIR* dir = opendir(OpenName(folder));
        if (!dir)
            continue;
        size_t first = items_.size();
        while (const dirent* e = readdir(dir)) {
            if (IsDotOrDotDot(e->d_name) || fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0)
                continue;
            struct statx st;
            if (statx(dirfd(dir), e->d_name, 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
                continue; // vanished, or a link to nowhere
            FileListItem item;
            item.isFolder = S_ISDIR(st.stx_mode);
            if (item.isFolder ? !includeFolders : !includeFiles)
                continue;
            item.path = folder + "/" + e->d_name;
            if (item.isFolder)
                item.attributes |= FileAttributeFolder;
            if (!(st.stx_mode & S_IWUSR))
                item.attributes |= FileAttributeReadOnly;
            if (e->d_name[0] == '.')
                item.attributes |= FileAttributeHidden;
            item.lastWriteTime = Nanoseconds(st.stx_mtime);
            item.creationTime =
                (st.stx_mask & STATX_BTIME) ? Nanoseconds(st.stx_btime) : item.lastWriteTime;
            item.size = item.isFolder ? 0 : st.stx_size;
            items_.push_back(std::move(item));
        }
        closedir(dir);
        // The order of readdir depends on the file system; keep each folder's part stable.
        std::sort(items_.begin() + static_cast<std::ptrdiff_t>(first), items_.end(),
                  [](const FileListItem& a, const FileListItem& b) {
                      return PathLessNoCase(a.path, b.path);
                  });
    }
}

void FolderLister::Sort(int key, bool descending) {
    auto less = [key](const FileListItem& a, const FileListItem& b) {
        switch (key) {
        case SortByWriteTime:
            if (a.lastWriteTime != b.lastWriteTime)
                return a.lastWriteTime < b.lastWriteTime;
            break;
        case SortBySize:
            if (a.size != b.size)
                return a.size < b.size;
            break;
        default:
            break;
        }
        return PathLessNoCase(a.path, b.path);
    };
    if (descending)
        std::sort(items_.begin(), items_.end(),
                  [&less](const FileListItem& a, const FileListItem& b) { return less(b, a); });
    else
        std::sort(items_.begin(), items_.end(), less);
}

std::string RelativeToFolder(const std::string& path, const std::string& folder) {
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    // The lister drops trailing separators, so "/g//" lists "/g/x.zip": strip what it kept.
    std::string base = folder;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    if (path.compare(0, base.size(), base) == 0)
        return path.substr(base.size());
    return path;
}

} // namespace qm
