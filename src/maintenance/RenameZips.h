#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming zips of the zip folder: to the names the scan proposes ("Auto Rename Selected"),
// to a typed name ("Rename Manually", F2) or to the clipboard's text ("Rename from
// clipboard"); and "Forget", which drops a row's proposal. The zip list and its records
// follow the disk: a renamed row shows its new Filename and an empty New Filename, and keeps
// its colour and score until it is scanned again.
//
// A rename never replaces a file, never deletes one, and never leaves the zip folder: a name
// that is empty, holds a control character, is absolute, has a ".." part or leads through a
// link out of the folder is refused as a failed rename.
#include "platform/ListControl.h"
#include "util/Status.h"

#include <functional>
#include <string>
#include <vector>

namespace qm {

struct Workspace;
class Clipboard;
class Progress;
class StopRequest;
class Ui;
class ZipMatcher;

// The message of a failed rename, followed by the zip folder and the row's Filename, and
// why on the next line.
inline constexpr const char* kRenameErrorText = "Error renaming file! ";
// Shown with the information icon when "Auto Rename Selected" renamed nothing.
inline constexpr const char* kNothingRenamedText =
    "Warning, no files were renamed.  Check the \"auto rename score\" value in settings and "
    "tools.";

// At most this much of the clipboard's text becomes a name; the rest is ignored.
inline constexpr size_t kMaxClipboardName = 1024;

// What became of one zip-list row that "Auto Rename Selected" took up.
struct RenameOutcome {
    enum class Kind {
        Renamed,     // the zip has its new name (maybe the one it had: nothing to move)
        WouldRename, // a preview: the rename would be tried
        Failed,      // the zip keeps its name; `status` says why
    };
    int row = -1; // where the row was when the rename was planned
    RowId rowId = kNoRow;
    std::string filename;    // the Filename before the rename
    std::string newFilename; // the name it was to take (the New Filename)
    Kind kind = Kind::Failed;
    Status status;
};

// "Auto Rename Selected": renames the zip of every selected row, in row order, whose score
// reaches `minScore` and whose New Filename names a game, to that name in the zip's own
// sub-folder. A failure shows kRenameErrorText with the zip and goes on; when nothing was
// renamed, kNothingRenamedText. Returns the rows it took up, in row order.
std::vector<RenameOutcome> AutoRenameSelected(Workspace& app, int minScore, Ui& ui);

// "Auto Rename Selected" in two steps: the rows it takes up, taken on the window's thread;
// the renames on any thread; each outcome written into its row on the window's thread.
struct RenameItem {
    RowId row = kNoRow;
    std::string filename; // relative to the zip folder
    std::string target;   // the name it is to take, relative to the zip folder
};
std::vector<RenameItem> AutoRenameInputs(const Workspace& app, int minScore);
struct RenameEnd {
    size_t done = 0;
    size_t total = 0;
    bool stopped = false;
};
// Renames the zips in order ("Renaming files..." and each Filename on `progress`), hands
// each outcome to `done`, and shows the messages AutoRenameSelected shows; kNothingRenamedText
// not after a stop. Stops before the next zip when `stop` is requested.
RenameEnd ComputeAutoRename(const std::string& zipFolder, const std::vector<RenameItem>& items,
                            Ui& ui, Progress* progress, const StopRequest* stop,
                            const std::function<void(RenameOutcome& outcome)>& done);
// A Renamed outcome's row (found by its id; a row gone meanwhile is left alone) shows its
// new Filename and proposes nothing more.
void ApplyRename(Workspace& app, const RenameOutcome& outcome);

// What AutoRenameSelected would do, without changing anything or showing a message:
// WouldRename, or Failed for a name that would be refused, a name already taken on disk,
// or one an earlier row takes first.
std::vector<RenameOutcome> PreviewAutoRename(const Workspace& app, int minScore);

// "Rename Manually" (F2): asks for a new name for the first selected zip in the New Filename
// dialog, preset with the proposed name in the zip's sub-folder (or its Filename when there
// is no proposal), and renames it to the typed name, tabs made spaces and blanks trimmed.
// Accepted or not, the first selected zip is then opened again in the file list. Not ok
// when the rename failed (after its message).
Status RenameManually(Workspace& app, ZipMatcher& matcher, Ui& ui);

// "Rename from clipboard": the New Filename dialog for the first selected zip, preset with
// the clipboard's first line (".zip" appended unless it ends in ".zip" or ".ZIP"); the
// accepted text, tabs made spaces, is the new name relative to the zip folder, so a zip in
// a sub-folder moves to the top unless the text names one. The file list stays as it is.
// Not ok when the rename failed (after its message).
Status RenameFromClipboard(Workspace& app, Clipboard& clipboard, Ui& ui);

// "Forget": every selected row shows "no good matches" in black; "Auto Rename Selected"
// then passes it by. Nothing on disk changes.
void ForgetMatches(Workspace& app);

// Moves `from` to `to` unless `to` exists; a change of letter case alone is a rename, also
// on a file system that ignores case. Never replaces or deletes a file.
Status MoveFileNoReplace(const std::string& from, const std::string& to);

} // namespace qm
