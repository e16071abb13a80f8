#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the main window go into the zip selected in the zip list: the zip is
// unpacked and rebuilt from its own entries, which keep their paths and order, and the
// dropped files, which go to the top of the zip; then it is shown again in the file list.
// A dropped file whose name the zip holds at its top replaces that entry only after a
// question. What cannot go in (a folder, a link, a file that cannot be read, a second file
// of one name) is named in a message; a drop that adds nothing changes nothing.
#include "maintenance/ZipEdits.h"

#include <string>
#include <vector>

namespace qm {

// Asked before a dropped file takes the place of an entry at the top of the zip: the name,
// then the zip.
std::string ReplaceInZipQuestion(const std::string& name, const std::string& zipName);
// Names the dropped paths that were left out, one a line after this text.
inline constexpr const char* kLeftOutOfDropText =
    "These were not added to the zip (only files that can be read can be):";

// `paths`: the dropped files' full paths, in the order the platform gives them.
// `workingFolder` is the program's working folder. Does nothing unless exactly one zip is
// selected.
EditOutcome AddDroppedFiles(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            const std::vector<std::string>& paths, Ui& ui);

// The drop in three steps, so that the rebuild may run on a worker thread and be stopped:
// TakeDrop (window's thread) checks the paths and names what is left out; ComputeDrop
// touches no state and ends within a piece of a long entry once `stop` (may be null) is
// requested, with the zip as it was (Stopped); then the window shows the zip again when
// `reopen`.
struct DroppedFile {
    std::string path; // full path
    std::string name; // its name at the top of the zip
};
struct DropInputs {
    std::string name; // the selected zip, relative to the zip folder
    std::string zipPath;
    std::string workingFolder;
    std::vector<DroppedFile> files;
};
// False when there is nothing to do: not exactly one zip selected, or nothing can go in.
bool TakeDrop(Workspace& app, const std::string& workingFolder,
              const std::vector<std::string>& paths, Ui& ui, DropInputs& inputs);
ZipEditEnd ComputeDrop(const DropInputs& inputs, Ui& ui, const StopRequest* stop);

} // namespace qm
