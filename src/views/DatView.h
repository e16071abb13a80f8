#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The DAT view: the catalogue's games in a list of their own (kDatListColumns: 0 colour,
// 1 name, 2 count), shown in place of the zip list, and the files of a chosen game in the
// file list (black rows, crc as "%x").
//
// The window shows the DAT-view list while app.datViewOn is set and captions its button
// "Zip view" then, "DAT view" otherwise.
#include "util/Status.h"

namespace qm {

class Progress;
class Ui;
struct ViewState;
struct Workspace;

// Reads app.datPath into app.catalog under the progress window ("Loading .dat file..."),
// with the warnings of a file that cannot be opened or has no header, and empties the DAT
// view so it is built anew. Returns what the read returned.
Status LoadDat(Workspace& app, Ui& ui, Progress& progress);

// Fills the DAT-view list with every named game (dark red when marked), sorted by name.
void FillDatView(Workspace& app);

// The "DAT view" / "Zip view" button. Switching on fills the list when needed, selects the
// game that the selected zip matched and shows its files. Returns that game's row, for the
// window to scroll into sight, or -1.
int ToggleDatView(Workspace& app);

// Shows the files of the DAT-view list's first selected game in the file list.
void ShowGameFiles(Workspace& app);

} // namespace qm
