#pragma once
// What the two ways of replacing a file whole (SaveFile for text, ZipRebuild for zips) share:
// the file that is really replaced, the hidden work file beside it, and the folder sync that
// makes the rename last.
#include <functional>
#include <string>
#include <sys/types.h>

#include "util/Status.h"

namespace qm {

struct ReplaceTarget {
    std::string path; // full path: the target, or the file its symbolic link points to
    bool exists = false;
    mode_t mode = 0666; // permissions of the existing file (before the umask when new)
};

// Finds what replacing `target` replaces. A symbolic link is followed, so the link stays a
// link. NotFound (an empty path, a dangling link), NotRegularFile (a folder, FIFO or
// device), ReadFailed.
Status ResolveReplaceTarget(const std::string& target, ReplaceTarget& out);

// Calls `create` with work names "<folder>/.<name>.qm-XXXXXXXX" beside `path` (hidden, and
// never matching "*.zip") until one succeeds or fails for a reason other than EEXIST.
// `workPath` receives the name that was created.
Status CreateWorkFile(const std::string& path,
                      const std::function<Status(const std::string& workPath)>& create,
                      std::string& workPath);

// The folder of a path ("." without a separator).
std::string FolderOf(const std::string& path);

// fsync of a folder, so that a rename inside it survives a crash. WriteFailed.
Status SyncFolder(const std::string& folder);

} // namespace qm
