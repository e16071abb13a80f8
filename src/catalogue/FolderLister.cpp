// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/FolderLister.h"

#include "util/StopRequest.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A path as key 1 compares it: every byte through SortByte. Comparing two of these as
// strings (bytes unsigned, a prefix first) and then the paths themselves is PathLessNoCase.
std::string FoldedPath(const std::string& path) {
    std::string folded(path.size(), '\0');
    for (size_t i = 0; i < path.size(); ++i)
        folded[i] = static_cast<char>(SortByte(path[i]));
    return folded;
}

// Sorts the items with `less`, which gets the items' folded paths beside them, so each path
// is folded once and not at every comparison.
template <typename Less> void SortWithFoldedPaths(std::vector<FileListItem>& items, Less less) {
    struct Keyed {
        std::string folded;
        FileListItem item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (FileListItem& item : items)
        keyed.push_back({FoldedPath(item.path), std::move(item)});
    std::sort(keyed.begin(), keyed.end(), [&less](const Keyed& a, const Keyed& b) {
        return less(a.item, a.folded, b.item, b.folded);
    });
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = std::move(keyed[i].item);
}

// Key 1 on folded paths: PathLessNoCase.
bool FoldedLess(const FileListItem& a, const std::string& foldedA, const FileListItem& b,
                const std::string& foldedB) {
    const int order = foldedA.compare(foldedB);
    return order != 0 ? order < 0 : a.path < b.path;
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
    if (StopRequested(stop_))
        return;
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
        if (StopRequested(stop_))
            break;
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

template <typename Visit>
void FolderLister::ForEachFilePath(const std::string& pattern, Visit&& visit) const {
    std::string path;
    for (const std::string& folder : folders_) {
        if (StopRequested(stop_))
            break;
        DIR* dir = opendir(OpenName(folder));
        if (!dir)
            continue;
        // Where the folder may be read but not searched, asking about an entry fails as it
        // does for FindFiles, and so leaves it out.
        const bool searchable = access(OpenName(folder), X_OK) == 0;
        // A folder of many zips on a slow disk is a long walk of its own.
        unsigned sinceCheck = 0;
        while (const dirent* e = readdir(dir)) {
            if (++sinceCheck % 1024 == 0 && StopRequested(stop_))
                break;
            if (IsDotOrDotDot(e->d_name) || fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0)
                continue;
            bool isFolder = e->d_type == DT_DIR;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN || !searchable) {
                struct stat st;
                if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0)
                    continue; // vanished, or a link to nowhere
                isFolder = S_ISDIR(st.st_mode);
            }
            if (isFolder)
                continue;
            path.assign(folder).append("/").append(e->d_name);
            visit(path);
        }
        closedir(dir);
    }
}

void FolderLister::FindFilePaths(const std::string& pattern) {
    ForEachFilePath(pattern, [this](const std::string& path) {
        FileListItem item;
        item.path = path;
        items_.push_back(std::move(item));
    });
    SortWithFoldedPaths(items_, FoldedLess);
}

PathList FolderLister::RelativeFilePaths(const std::string& pattern,
                                         const std::string& folder) const {
    PathList paths;
    PathList folded; // the same paths through SortByte, to sort by without folding again
    // A folder's size is about what its names take (more on most file systems): room for
    // that much spares the lists their growing, and room not written to costs nothing.
    struct stat info;
    if (folders_.size() == 1 && ::stat(OpenName(folders_[0]), &info) == 0 && info.st_size > 0) {
        const size_t bytes = std::min<size_t>(static_cast<size_t>(info.st_size), size_t{64} << 20);
        paths.Reserve(bytes / 16, bytes);
        folded.Reserve(bytes / 16, bytes);
    }
    std::string scratch;
    ForEachFilePath(pattern, [&](const std::string& path) {
        const std::string_view relative = RelativePart(path, folder);
        paths.Add(relative);
        scratch.resize(relative.size());
        for (size_t i = 0; i < relative.size(); ++i)
            scratch[i] = static_cast<char>(SortByte(relative[i]));
        folded.Add(scratch);
    });
    // Every path begins with the same folder text (or none does), so relative paths sort as
    // the full ones do in FindFilePaths.
    std::vector<uint32_t> order(paths.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int byFold = folded[a].compare(folded[b]);
        return byFold != 0 ? byFold < 0 : paths[a] < paths[b];
    });
    folded.Release();
    paths.Reorder(order);
    return paths;
}

void FolderLister::Sort(int key, bool descending) {
    auto less = [key](const FileListItem& a, const std::string& foldedA, const FileListItem& b,
                      const std::string& foldedB) {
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
        return FoldedLess(a, foldedA, b, foldedB);
    };
    if (descending)
        SortWithFoldedPaths(items_, [&less](const FileListItem& a, const std::string& foldedA,
                                            const FileListItem& b, const std::string& foldedB) {
            return less(b, foldedB, a, foldedA);
        });
    else
        SortWithFoldedPaths(items_, less);
}

std::string RelativeToFolder(const std::string& path, const std::string& folder) {
    return std::string(RelativePart(path, folder));
}

std::string_view RelativePart(std::string_view path, std::string_view folder) {
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    // The lister drops trailing separators, so "/g//" lists "/g/x.zip": strip what it kept.
    std::string_view base = folder;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.remove_suffix(1);
    if (path.compare(0, base.size(), base) == 0)
        return path.substr(base.size());
    return path;
}

} // namespace qm
