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

namespace qm {

struct Workspace;
class Progress;
class Ui;
class ZipMatcher;

// What a command did, for callers that report it (the command line).
enum class EditOutcome {
    Done,        // the zip was rebuilt, or the new zip written
    NothingDone, // answered No, cancelled, or nothing to work on
    NotBuried,   // MoveFilesUp: "Not all files are buried"
    Failed,      // a message said why; the zip on disk is as it was
};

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
                        Ui& ui, Progress& progress);

// "Extract to zip": writes the selected entries into a new zip named in the New Filename
// dialog (never over an existing file) and adds it to the zip list, unscanned; zipCount
// counts it.
EditOutcome ExtractFilesToZip(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                              Ui& ui, Progress& progress);

} // namespace qm
