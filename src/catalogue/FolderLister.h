#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the entries of a folder tree that match a pattern, in a fixed order: the folders
// depth first (each after its own subfolders, the base folder last), then sorted.
#include "util/PathList.h"
#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

namespace qm {

class StopRequest;

// Attribute bits of FileListItem, after the DOS ones.
constexpr uint32_t FileAttributeReadOnly = 0x01; // no write permission for the owner
constexpr uint32_t FileAttributeHidden = 0x02;   // the name begins with "."
constexpr uint32_t FileAttributeFolder = 0x10;

struct FileListItem {
    std::string path; // listed folder (no trailing separator) + "/" + entry name
    bool isFolder = false;
    uint32_t attributes = 0;
    int64_t creationTime = 0;  // nanoseconds since 1970 UTC; last-write time when unknown
    int64_t lastWriteTime = 0; // nanoseconds since 1970 UTC
    uint64_t size = 0;
};

// How deep List goes below its folder; deeper trees are surely a loop through bind mounts.
inline constexpr int MaxListDepth = 256;

// The warning for a folder whose subfolders List left out for their depth; the folder's path
// follows.
extern const char* const TooDeepMessage;

class FolderLister {
public:
    enum SortKey { SortByPath = 1, SortByWriteTime = 2, SortBySize = 3 };

    void ClearFolders() {
        folders_.clear();
        notDescended_.clear();
    }
    void ClearFiles() { items_.clear(); }

    // Sets the base folder (trailing separators removed) and adds, with `recursive`, every
    // folder below it down to MaxListDepth levels, each after all of its own subfolders; then
    // the base folder itself. A folder at that depth that has subfolders is listed but not
    // descended: it goes to notDescended(), for the caller to say so.
    void List(const std::string& folder, bool recursive);

    // From now on the walks of List and FindFiles end early when `stop` is requested (may
    // be null), leaving what they found until then.
    void SetStop(const StopRequest* stop) { stop_ = stop; }

    // Adds the entries of every listed folder whose names match `pattern` (letter case
    // ignored), hidden ones included. A folder that cannot be read adds nothing.
    void FindFiles(const std::string& pattern, bool includeFiles, bool includeFolders);
    // The files FindFiles(pattern, true, false) adds, sorted by key 1, with their paths only:
    // whether an entry is a folder comes from the folder listing itself (a link is followed),
    // so a large collection costs no system call per file.
    void FindFilePaths(const std::string& pattern);
    // The same paths, in the same order, made relative to `folder` (RelativeToFolder), in one
    // block: the zip list's listing, which needs nothing else of them. The items stay as
    // they are.
    PathList RelativeFilePaths(const std::string& pattern, const std::string& folder) const;

    // Key 1 full path (case ignored), 2 last-write time, 3 size.
    void Sort(int key, bool descending = false);

    const std::string& baseFolder() const { return baseFolder_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::vector<FileListItem>& items() const { return items_; }
    // The items, handed over; the lister has none left.
    std::vector<FileListItem> TakeItems() { return std::move(items_); }
    const std::vector<std::string>& notDescended() const { return notDescended_; }

private:
    void AddSubfolders(const std::string& folder, int depth);
    // Calls visit(path) for each file of the listed folders whose name matches `pattern`.
    template <typename Visit> void ForEachFilePath(const std::string& pattern, Visit&& visit) const;

    std::string baseFolder_;
    std::vector<std::string> folders_;
    std::vector<FileListItem> items_;
    std::vector<std::string> notDescended_;
    const StopRequest* stop_ = nullptr;
};

// Ascending order of key 1: paths compared as lower case, with "/" weighed as "\\" so that
// the order is the one the same tree has with backslash paths; ties fall back to the bytes.
bool PathLessNoCase(const std::string& a, const std::string& b);

// A listed path made relative to the folder it was listed from: only the leading folder
// text is removed, never an occurrence deeper down. With the folder "/g" (no trailing
// separator) "/g/sub/x.zip" becomes "/sub/x.zip".
std::string RelativeToFolder(const std::string& path, const std::string& folder);
std::string_view RelativePart(std::string_view path, std::string_view folder);

} // namespace qm
