#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on whole zips of the zip list: deleting them, moving them to another folder (a
// chosen one or the collection's home), and unpacking one into the DOSBox folder to try the
// game. They work on the zip list's selected rows; a row leaves the list with its record,
// and zipCount counts one zip less.
#include <string>

#include "util/Status.h"

namespace qm {

class Ui;
struct Workspace;

// Asks "Delete %d file(s)?" and deletes the selected rows' zips outright, rows in list order.
// A row goes with its zip; a zip that could not be deleted keeps its row, stays selected,
// and is named in one warning at the end. Nothing is asked when no row is selected. True
// when every selected zip is gone.
bool DeleteSelectedZips(Workspace& app, Ui& ui);

// Moves every selected zip, in list order, to `destination` followed by its file name (the
// text after the Filename's last separator), so a zip from a sub-folder lands directly in
// the destination. A moved zip's row leaves the list. The first zip that cannot be moved
// ends the command with "Error moving file!? " and its path: it and the rows after it stay,
// selected. True when every selected zip was moved.
bool MoveSelectedZips(Workspace& app, Ui& ui, const std::string& destination);

// Move, Browse: the folder chooser "Move file(s) to..." opens at `defaultMovePath`; the
// chosen folder becomes `defaultMovePath` and the zips go there. False on Cancel.
bool MoveSelectedZipsBrowse(Workspace& app, Ui& ui, std::string& defaultMovePath);

// Move, Home: the zips go to `collectionFolder` as it is. Without one nothing is moved: the
// user is told that no collection path has been defined.
bool MoveSelectedZipsHome(Workspace& app, Ui& ui, const std::string& collectionFolder);

// Moves one file and never replaces one at `to` (Refused with EEXIST). On another file
// system the file is copied beside `to` under a hidden work name, read back (size and
// CRC-32 of the whole file against the source), synced, renamed into place without
// replacing, and only then is the source deleted; if the source cannot be deleted the copy
// goes again and the move failed. On failure `from` is as it was and `to` was not made.
Status MoveZipFile(const std::string& from, const std::string& to);

// Unpacks the first selected row's zip into `dosboxFolder`, folders kept, files of the same
// names replaced. A zip whose first entry was made by a zip program of version 1.x is
// refused with its message. A zip that cannot be unpacked gives "Error unzipping file! " and
// its path (files unpacked before the failure stay); one that names a file outside the
// folder is refused so before anything is written. True when the zip was unpacked.
bool UnzipToDOSBox(Workspace& app, Ui& ui, const std::string& dosboxFolder);

} // namespace qm
