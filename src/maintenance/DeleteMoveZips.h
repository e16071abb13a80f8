#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on whole zips of the zip list: deleting them (to the trash), moving them to
// another folder (a chosen one or the collection's home), and unpacking one into the DOSBox
// folder to try the game. They work on the zip list's selected rows; a row leaves the list
// with its record, and zipCount counts one zip less. Delete and Move are computed on a
// batch taken from the selection (on any thread) and applied row by row.
#include "platform/ListControl.h"
#include "util/Status.h"
#include "views/CollectionScan.h"

#include <functional>
#include <string>
#include <vector>

namespace qm {

class StopRequest;
class Trash;
class Ui;
struct Workspace;

// The zips of the selected rows, in row order: what Delete and Move act on. Taken on the
// window's thread; the work then runs on any thread.
struct ZipBatch {
    std::string zipFolder;
    std::vector<ScanItem> zips;
};
ZipBatch SelectedZips(const Workspace& app);

// How far a command over a batch of zips got.
struct BatchEnd {
    size_t done = 0; // zips acted on
    size_t total = 0;
    bool stopped = false;
    bool failed = false; // a zip could not be deleted or moved (after its message)
};

// The second line of the Delete question when some zips have no trash to go to.
inline constexpr const char* kNoTrashText =
    "There is no Trash on their drive: they will be deleted for good.";
// ...or, when only some have none, this with their number.
inline constexpr const char* kSomeNoTrashHead = "Of these, ";
inline constexpr const char* kSomeNoTrashTail =
    " will be deleted for good (no Trash on their drive).";

// Delete in three steps. The plan: which zips `trash` takes (asked once for each device;
// without a trash, none), the others being deleted outright.
struct DeletePlan {
    ZipBatch batch;
    std::vector<bool> toTrash; // one for each zip of the batch
    int forGood = 0;           // zips that exist and will be deleted outright
};
DeletePlan PlanDelete(ZipBatch batch, Trash* trash);
// The question: "Delete %d file(s)?" (No is the default), with a second line when some
// zips will be deleted for good. False without asking for an empty batch.
bool AskDelete(const DeletePlan& plan, Ui& ui);
// The deleting, in order: each zip to the trash or deleted outright, as planned; `gone`
// hears of each zip that is no more. A zip that could not go stays and is named in one
// warning at the end. A stop ends it before the next zip.
BatchEnd ComputeDelete(const DeletePlan& plan, Trash* trash, Ui& ui, const StopRequest* stop,
                       const std::function<void(RowId row)>& gone);

// Move: moves each zip, in order, to `destination` followed by its file name (the text
// after the Filename's last separator), so a zip from a sub-folder lands directly in the
// destination; `moved` hears of each. The first zip that cannot be moved ends the command
// with "Error moving file!? " and its path. A stop ends it before the next zip, or inside
// the copy of a move to another file system (that zip then stays where it was).
BatchEnd ComputeMove(const ZipBatch& batch, const std::string& destination, Ui& ui,
                     const StopRequest* stop, const std::function<void(RowId row)>& moved);

// A zip deleted or moved away: its row leaves the list with its record, and zipCount
// counts one zip less. A row gone meanwhile is left alone.
void RemoveZipRow(Workspace& app, RowId row);

// The commands on the selection, run where they are called. A row goes with its zip; a
// zip that could not be deleted keeps its row and stays selected. True when every selected
// zip is gone.
bool DeleteSelectedZips(Workspace& app, Ui& ui, Trash* trash = nullptr,
                        const StopRequest* stop = nullptr);

// Moves every selected zip, in list order, to `destination`; the rows of zips not moved
// stay, selected. True when every selected zip was moved.
bool MoveSelectedZips(Workspace& app, Ui& ui, const std::string& destination,
                      const StopRequest* stop = nullptr);

// Move, Browse: the folder chooser "Move file(s) to..." opens at `defaultMovePath`; the
// chosen folder becomes `defaultMovePath`. The destination (ending in a separator), or
// empty on Cancel.
std::string ChooseMoveDestination(Ui& ui, std::string& defaultMovePath);
// Move, Home: `collectionFolder` as it is. Without one the user is told that no collection
// path has been defined, and the destination is empty.
std::string HomeMoveDestination(Ui& ui, const std::string& collectionFolder);

// The two forms of Move, run where they are called; false on Cancel or without a home.
bool MoveSelectedZipsBrowse(Workspace& app, Ui& ui, std::string& defaultMovePath);
bool MoveSelectedZipsHome(Workspace& app, Ui& ui, const std::string& collectionFolder);

// Moves one file and never replaces one at `to` (Refused with EEXIST). On another file
// system the file is copied beside `to` under a hidden work name, read back (size and
// CRC-32 of the whole file against the source), synced, renamed into place without
// replacing, and only then is the source deleted; if the source cannot be deleted the copy
// goes again and the move failed. On failure `from` is as it was and `to` was not made.
// A stop during the copy (checked between its pieces) ends it so: Stopped.
Status MoveZipFile(const std::string& from, const std::string& to,
                   const StopRequest* stop = nullptr);

// Unpacks the first selected row's zip into `dosboxFolder`, folders kept, files of the same
// names replaced. A zip whose first entry was made by a zip program of version 1.x is
// refused with its message. A zip that cannot be unpacked gives "Error unzipping file! " and
// its path (files unpacked before the failure stay); one that names a file outside the
// folder is refused so before anything is written. True when the zip was unpacked.
bool UnzipToDOSBox(const Workspace& app, Ui& ui, const std::string& dosboxFolder);
// The same in two steps, so that the unpacking may run as a job: the zip the command takes
// (empty when no row is selected), read on the window's thread, and its unpacking, which
// ends between pieces of an entry once `stop` (may be null) is requested: false then, with
// no message, the files unpacked so far kept.
std::string DOSBoxZip(const Workspace& app);
bool UnpackForDOSBox(const std::string& path, const std::string& dosboxFolder, Ui& ui,
                     const StopRequest* stop);

} // namespace qm
