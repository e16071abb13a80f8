#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The file list: what one zip holds, file by file, measured against the game that the zip
// list names for it, plus a row for every file of that game the zip lacks.
//
// Columns (kFileListColumns): 0 colour, 1 name (base name, folders inside the zip
// included), 2 type (extension), 3 size "%d", 4 date "%Y/%m/%d %H:%M:%S", 5 crc "%08x".
//
// Colours: green perfect, olive CRC only, brown name only, purple file of another game,
// gray ignored, black unknown (every entry when the zip has no game), red missing,
// light red missing but ignored, dark red the warning row.
//
// Every row the commands add is remembered in app.fileRows by its row id (kind, index,
// verdict and the texts it shows), so a row keeps its meaning when the list is sorted, even
// beside an identical row; FileRowAt finds the record of a list row.
#include "util/Status.h"
#include "views/ViewState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Workspace;
class Ui;
class ZipMatcher;

enum FileListColumn {
    kFileColour = 0,
    kFileName = 1,
    kFileType = 2,
    kFileSize = 3,
    kFileDate = 4,
    kFileCrc = 5,
};

inline constexpr const char* kBuriedWarningText = "Warning, all files inside folder";

// Opens the zip of the zip list's first selected row in the file list (a double click on
// it). Reads app.zipFolder and the hide flags; sets zipEntries, currentZipName,
// oneFolderWarning, statusLine and the examined zip (examinedZip, examinedZipRow). Not ok
// when the zip cannot be opened (after the warning).
Status OpenZipContents(Workspace& app, ZipMatcher& matcher, Ui& ui);

// The examined zip's zip-list row; -1 when the file list shows no zip or no row lists it
// any more. A row that went (the zips listed anew) is found again by the zip's path, and
// examinedZip follows a rename of the row's zip.
int ExaminedZipRow(Workspace& app);

// Fills the file list again with the zip it shows (the "Hide:" boxes, "Switch to this
// zip?", the edits inside the zip), measured against the game its row names; without a row
// the zip is shown without a game. Nothing when the file list shows no zip.
Status ReopenExaminedZip(Workspace& app, ZipMatcher& matcher, Ui& ui);

// "File Info": explains the file list's first selected row; for a file of another game it
// offers to show the examined zip against that game.
void ShowFileInfo(Workspace& app, ZipMatcher& matcher, Ui& ui);

// The top folder, trailing "\\" included, that every entry of the zip lies in; empty when
// there is none or the zip cannot be read. Letter case counts.
std::string FindBuriedFolder(const std::string& zipPath);

// The record of a file-list row; nullptr when the row is not one the commands added.
const FileRow* FileRowAt(const ViewState& app, int row);

// "Add to Ignore List": one entry for each selected file-list row (its name, type and crc
// columns), written to the ignore file at `ignorePath`.
void AddToIgnoreList(Workspace& app, const std::string& ignorePath, Ui& ui);

// Empties the file list and forgets its rows and the examined zip.
void ClearFileList(ViewState& app);

} // namespace qm
