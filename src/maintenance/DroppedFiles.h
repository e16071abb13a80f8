#pragma once
// Files dropped on the main window go into the zip selected in the zip list: the zip is
// unpacked, rebuilt flat (every file under its file name alone) from its own files and the
// dropped ones, and shown again in the file list. Folders and symbolic links that are
// dropped add nothing.
#include "maintenance/ZipEdits.h"

#include <string>
#include <vector>

namespace qm {

// `paths`: the dropped files' full paths, in the order the platform gives them.
// `workingFolder` is the program's working folder. Does nothing unless exactly one zip is
// selected.
EditOutcome AddDroppedFiles(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            const std::vector<std::string>& paths, Ui& ui);

} // namespace qm
