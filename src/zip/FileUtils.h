#pragma once
// File-system services shared by the catalogue and the maintenance commands: the working
// folder and its scratch folder, deleting a folder tree, setting file times.
#include <cstdint>
#include <string>

namespace qm {

class Ui;

// The path made absolute against the current folder; unchanged when that fails.
std::string FullPath(const std::string& path);

// Deletes everything below `folder` and the folder itself; read-only files are made
// writable first. A trailing separator is allowed. True when `folder` itself was removed.
bool DeleteFolderTree(const std::string& folder);

// Sets the last-write time of a file or folder (DOS date and time, local time).
bool SetWriteTimeFromDos(const std::string& path, uint32_t dosDateTime);

// The file that marks a working folder as the program's own, so it may be emptied.
inline constexpr const char* kWorkingFolderMark = ".quillmark-scratch";

// Creates `workingFolder` (one level) with its mark, or empties it when it carries the
// mark. A folder without the mark is the user's: unless it is empty it is left as it is,
// with a warning, and false is returned. Warns through `ui` when the old contents cannot
// be removed.
bool ResetWorkingFolder(const std::string& workingFolder, Ui& ui);

} // namespace qm
