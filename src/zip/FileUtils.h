#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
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
// with a warning, and false is returned. One that another Quillmark process works in now is
// left as it is, and true is returned. Warns through `ui` when the old contents cannot be
// removed.
bool ResetWorkingFolder(const std::string& workingFolder, Ui& ui);

// A private folder for one run of a program without settings (the command line):
// "quillmark-XXXXXX" in `parent`, made for this user alone and held (flock) until the
// process ends. First the folders of that name that killed runs left are removed: this
// user's, holding a working folder of the program, held by no live process. Empty when no
// folder could be made.
std::string MakeRunFolder(const std::string& parent);
inline constexpr const char* kRunFolderPrefix = "quillmark-";

} // namespace qm
