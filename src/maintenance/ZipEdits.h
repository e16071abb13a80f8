#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Edits inside a zip, from the file list's "Zip commands": delete files, rename a file, lift
// every file out of the common top folder, copy chosen files into a new zip. Each unpacks
// the examined zip (the one the file list shows) into the scratch folder and writes
// the result through the rebuild cycle, so the zip on disk changes only when the new one
// is whole. The file list's selected rows name the entries; afterwards the examined zip
// is shown in the file list again, its zip-list row left as the last scan wrote it.
//
// `workingFolder` is the program's working folder (the user's + "/Quillmark").
#include <string>
#include <vector>

namespace qm {

struct Workspace;
class Progress;
class StopRequest;
class Ui;
class ZipMatcher;

// What a command did, for callers that report it (the command line).
enum class EditOutcome {
    Done,        // the zip was rebuilt, or the new zip written
    NothingDone, // answered No, cancelled, or nothing to work on
    NotBuried,   // MoveFilesUp: "Not all files are buried"
    Failed,      // a message said why; the zip on disk is as it was
    Stopped,     // the user stopped it: the zip on disk is as it was, no new zip
};

// The edits with a progress window in three steps, so that the unpacking and rebuilding may
// run on a worker thread and be stopped: the examined zip and the chosen entries are taken
// (and the questions before the work asked) on the window's thread; the Compute step
// touches no state and ends within a piece of a long entry once `stop` (may be null) is
// requested (Stopped: the zip as it was, no work file, the scratch folder removed, no
// message); ApplyZipEdit shows the zip again on the window's thread.
struct ZipEditInputs {
    std::string name; // the examined zip, relative to the zip folder
    std::string path; // zipFolder + name
    std::string zipFolder;
    std::string workingFolder;
    std::vector<std::string> selected; // the entries of the selected file-list rows
    std::string newName;               // Extract to zip: the new zip's Filename
};
struct ZipEditEnd {
    EditOutcome outcome = EditOutcome::NothingDone;
    bool reopen = false;  // the examined zip is shown again
    bool listNew = false; // Extract to zip: the new zip gets a row
};
// False when no zip is examined.
bool TakeZipEditInputs(Workspace& app, const std::string& workingFolder, ZipEditInputs& inputs);
// "Delete %d file(s)?"; Enter answers No.
bool AskDeleteFiles(const Workspace& app, Ui& ui);
// The New Filename dialog of Extract to zip and the checks of the name typed; Done to go on.
EditOutcome AskExtractName(Workspace& app, ZipEditInputs& inputs, Ui& ui);
ZipEditEnd ComputeDeleteFiles(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                              const StopRequest* stop);
ZipEditEnd ComputeMoveFilesUp(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                              const StopRequest* stop);
ZipEditEnd ComputeExtractToZip(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                               const StopRequest* stop);
void ApplyZipEdit(Workspace& app, ZipMatcher& matcher, Ui& ui, const ZipEditInputs& inputs,
                  const ZipEditEnd& end);

// Delete (file list): asks "Delete %d file(s)?" and rebuilds the zip without the selected
// entries.
EditOutcome DeleteFilesFromZip(Workspace& app, ZipMatcher& matcher,
                               const std::string& workingFolder, Ui& ui, Progress& progress);

// F2 (file list): one New Filename dialog per selected entry, in the zip's order; a cancel
// abandons the whole rename. No progress window.
EditOutcome RenameFileInZip(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            Ui& ui);

// "Move Files Up": when every entry lies in one top folder, rebuilds the zip without it.
EditOutcome MoveFilesUp(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                        Ui& ui, Progress& progress, const StopRequest* stop = nullptr);

// "Extract to zip": writes the selected entries into a new zip named in the New Filename
// dialog (never over an existing file) and adds it to the zip list, unscanned; zipCount
// counts it.
EditOutcome ExtractFilesToZip(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                              Ui& ui, Progress& progress);

} // namespace qm
