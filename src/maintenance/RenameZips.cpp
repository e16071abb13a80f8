// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/RenameZips.h"

#include "platform/Clipboard.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/FileOps.h"
#include "zip/ZipRebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The sub-folder part of a Filename: up to and including its last separator.
std::string SubFolderOf(const std::string& filename) {
    const size_t slash = filename.find_last_of('/');
    return slash == std::string::npos ? std::string() : filename.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Both names lead to one file: a change of letter case on a file system that ignores case
// (or two hard links).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return "";
    std::string text = real;
    std::free(real);
    return text;
}

// Whether `relative` may become the name of a zip below `zipFolder`. Names come from the
// catalogue, the clipboard and the keyboard, so none may reach outside the folder.
Status CheckNewName(const std::string& zipFolder, const std::string& relative) {
    if (relative.empty())
        return Status(StatusCode::Refused, relative, EINVAL);
    for (unsigned char c : relative)
        if (c < 0x20 || c == 0x7f)
            return Status(StatusCode::Refused, relative, EINVAL);
    if (relative.front() == '/')
        return Status(StatusCode::UnsafeName, relative);
    size_t start = 0;
    std::string_view part;
    for (;;) {
        const size_t slash = relative.find('/', start);
        part = std::string_view(relative).substr(start, slash - start);
        if (part == "..")
            return Status(StatusCode::UnsafeName, relative);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (part.empty() || part == ".")
        return Status(StatusCode::Refused, relative, EISDIR); // a folder, not a file name
    if (start == 0)
        return Status::Ok();
    // A sub-folder may be a link that leads elsewhere: where it really is decides.
    const std::string parent = zipFolder + relative.substr(0, start - 1);
    const std::string realParent = RealPath(parent);
    if (realParent.empty())
        return Status(StatusCode::NotFound, parent, errno);
    const std::string realFolder = RealPath(zipFolder);
    if (realFolder.empty())
        return Status(StatusCode::NotFound, zipFolder, errno);
    if (realParent != realFolder &&
        realParent.compare(0, realFolder.size() + 1, realFolder + "/") != 0)
        return Status(StatusCode::UnsafeName, relative);
    return Status::Ok();
}

// A rename took place: the row shows the new Filename and proposes nothing more; colour
// and score stay until the next scan.
void TakeNewName(Workspace& app, int row, const std::string& newPath) {
    ZipRecord& record = ZipRecordOf(app, row);
    const std::string_view oldPath = app.zipList.ItemText(row, kZipFilename);
    if (app.currentZipName == oldPath)
        app.currentZipName = newPath;
    if (app.examinedZip == oldPath)
        app.examinedZip = newPath;
    record.scanned = false; // proposes nothing more: the New Filename is empty
    record.named = false;
    record.perfect = false;
    app.zipList.SetItemText(row, kZipFilename, newPath);
    app.zipList.SetItemText(row, kZipNewFilename, "");
}

// Renames the zip `filename` to `relative` (both below `zipFolder`); on failure shows the
// message. The name it has already is a move that succeeds without touching the disk.
RenameOutcome RenameZip(const std::string& zipFolder, const std::string& filename,
                        const std::string& relative, Ui& ui) {
    RenameOutcome outcome;
    outcome.filename = filename;
    outcome.newFilename = relative;
    if (relative == filename && Exists(zipFolder + relative)) {
        outcome.kind = RenameOutcome::Kind::Renamed;
        return outcome;
    }
    outcome.status = CheckNewName(zipFolder, relative);
    if (outcome.status)
        outcome.status = MoveFileNoReplace(zipFolder + filename, zipFolder + relative);
    if (!outcome.status) {
        ui.ShowWarning(kRenameErrorText + zipFolder + filename + "\r\n" +
                       FailureReason(outcome.status));
        return outcome;
    }
    outcome.kind = RenameOutcome::Kind::Renamed;
    return outcome;
}

// Renames the zip of `row`; on failure the row stays as it is.
RenameOutcome RenameRow(Workspace& app, int row, const std::string& relative, Ui& ui) {
    RenameOutcome outcome = RenameZip(app.zipFolder, ZipPathAt(app, row), relative, ui);
    outcome.row = row;
    outcome.rowId = app.zipList.GetItemId(row);
    if (outcome.kind == RenameOutcome::Kind::Renamed)
        TakeNewName(app, row, relative);
    return outcome;
}

struct Proposal {
    int row;
    std::string target; // below the zip folder
};

// The selected rows that "Auto Rename Selected" takes up, in row order, with their targets.
std::vector<Proposal> Proposals(const Workspace& app, int minScore) {
    std::vector<Proposal> proposals;
    for (int row : app.zipList.GetSelectedRows()) {
        const ZipRecord* record = FindZipRecord(app, row);
        if (!record)
            continue; // never scanned: it proposes nothing
        const std::string newFilename = NewFilenameText(app, row);
        if (record->score.score < minScore || newFilename.empty() || newFilename == kPerfectText ||
            newFilename == kNoGoodMatchesText)
            continue;
        // The zip stays in its sub-folder.
        proposals.push_back({row, SubFolderOf(ZipPathAt(app, row)) + newFilename});
    }
    return proposals;
}

// The clipboard's text as a name: its first line, bounded, without control characters
// (tabs stay; the caller makes them spaces).
std::string ClipboardName(const std::string& text) {
    std::string name = text.substr(0, std::min(text.size(), kMaxClipboardName + 1));
    name = name.substr(0, name.find_first_of("\r\n"));
    if (name.size() > kMaxClipboardName) {
        // Cut before a character that does not fit whole.
        size_t end = kMaxClipboardName;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80)
            --end;
        name.resize(end);
    }
    std::string clean;
    for (char c : name)
        if (c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
            clean += c;
    return clean;
}

} // namespace

Status MoveFileNoReplace(const std::string& from, const std::string& to) {
    FileOps& ops = CurrentFileOps();
    if (ops.RenameNoReplace(from.c_str(), to.c_str()) == 0)
        return Status::Ok();
    const int error = errno;
    if (error != EEXIST || from == to || !SameFile(from, to))
        return Status(StatusCode::RenameFailed, to, error);
    // The target is the source under another letter case: a file system that ignores case
    // finds it. Going through a third name changes the case there; where the two names are
    // really two links, the second step finds the target taken and the first is undone.
    const std::string step = from + StrFormat(".%d.qmrename", static_cast<int>(::getpid()));
    if (ops.RenameNoReplace(from.c_str(), step.c_str()) != 0)
        return Status(StatusCode::RenameFailed, to, errno);
    if (ops.RenameNoReplace(step.c_str(), to.c_str()) == 0)
        return Status::Ok();
    const int stepError = errno;
    if (ops.RenameNoReplace(step.c_str(), from.c_str()) != 0)
        return Status(StatusCode::RenameFailed, step, errno); // the zip is under `step`
    return Status(StatusCode::RenameFailed, to, stepError);
}

std::vector<RenameItem> AutoRenameInputs(const Workspace& app, int minScore) {
    std::vector<RenameItem> items;
    for (const Proposal& proposal : Proposals(app, minScore))
        items.push_back(
            {app.zipList.GetItemId(proposal.row), ZipPathAt(app, proposal.row), proposal.target});
    return items;
}

RenameEnd ComputeAutoRename(const std::string& zipFolder, const std::vector<RenameItem>& items,
                            Ui& ui, Progress* progress, const StopRequest* stop,
                            const std::function<void(RenameOutcome& outcome)>& done) {
    RenameEnd end;
    end.total = items.size();
    bool renamed = false;
    if (progress && !items.empty())
        progress->Show("Renaming files...", "");
    for (const RenameItem& item : items) {
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        if (progress)
            progress->SetText("Renaming files...", item.filename);
        RenameOutcome outcome = RenameZip(zipFolder, item.filename, item.target, ui);
        outcome.rowId = item.row;
        renamed = renamed || outcome.kind == RenameOutcome::Kind::Renamed;
        ++end.done;
        done(outcome);
    }
    if (progress && !items.empty())
        progress->Close();
    if (!renamed && !end.stopped)
        ui.ShowInformation(kNothingRenamedText);
    return end;
}

void ApplyRename(Workspace& app, const RenameOutcome& outcome) {
    const int row = app.zipList.FindItem(outcome.rowId);
    if (row >= 0 && outcome.kind == RenameOutcome::Kind::Renamed)
        TakeNewName(app, row, outcome.newFilename);
}

std::vector<RenameOutcome> AutoRenameSelected(Workspace& app, int minScore, Ui& ui) {
    std::vector<RenameOutcome> outcomes;
    ComputeAutoRename(app.zipFolder, AutoRenameInputs(app, minScore), ui, nullptr, nullptr,
                      [&](RenameOutcome& outcome) {
                          outcome.row = app.zipList.FindItem(outcome.rowId);
                          ApplyRename(app, outcome);
                          outcomes.push_back(outcome);
                      });
    return outcomes;
}

std::vector<RenameOutcome> PreviewAutoRename(const Workspace& app, int minScore) {
    std::vector<RenameOutcome> outcomes;
    // Names the renames before a row take, and names they give up.
    std::set<std::string> taken, freed;
    for (const Proposal& proposal : Proposals(app, minScore)) {
        RenameOutcome outcome;
        outcome.row = proposal.row;
        outcome.rowId = app.zipList.GetItemId(proposal.row);
        outcome.filename = ZipPathAt(app, proposal.row);
        outcome.newFilename = proposal.target;
        const std::string from = app.zipFolder + outcome.filename;
        const std::string to = app.zipFolder + proposal.target;
        if (proposal.target == outcome.filename && Exists(from)) {
            outcome.kind = RenameOutcome::Kind::WouldRename; // nothing to move, but it succeeds
        } else if (Status check = CheckNewName(app.zipFolder, proposal.target); !check) {
            outcome.status = check;
        } else if (!Exists(from)) {
            outcome.status = Status(StatusCode::RenameFailed, to, ENOENT);
        } else if (taken.count(proposal.target) ||
                   (Exists(to) && !SameFile(from, to) && !freed.count(proposal.target))) {
            outcome.status = Status(StatusCode::RenameFailed, to, EEXIST);
        } else {
            outcome.kind = RenameOutcome::Kind::WouldRename;
            taken.insert(proposal.target);
            taken.erase(outcome.filename);
            freed.insert(outcome.filename);
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

Status RenameManually(Workspace& app, ZipMatcher& matcher, Ui& ui) {
    const int row = app.zipList.GetNextSelected();
    if (row < 0)
        return Status::Ok();
    Status result;
    const std::string newFilename = NewFilenameText(app, row);
    std::string text =
        newFilename.empty() || newFilename == kNoGoodMatchesText || newFilename == kPerfectText
            ? ZipPathAt(app, row)
            : SubFolderOf(ZipPathAt(app, row)) + newFilename;
    if (ui.AskNewFilename(text))
        result = RenameRow(app, row, Trim(ReplaceAll(text, "\t", " ")), ui).status;
    (void)OpenZipContents(app, matcher, ui); // tells the user itself when the zip will not open
    return result;
}

Status RenameFromClipboard(Workspace& app, Clipboard& clipboard, Ui& ui) {
    std::string text = ClipboardName(clipboard.GetText());
    const std::string_view view = text;
    if (!view.ends_with(".zip") && !view.ends_with(".ZIP"))
        text += ".zip";
    const int row = app.zipList.GetNextSelected();
    if (row < 0 || !ui.AskNewFilename(text))
        return Status::Ok();
    // Blanks are kept here: what was copied is taken as it is.
    return RenameRow(app, row, ReplaceAll(text, "\t", " "), ui).status;
}

void ForgetMatches(Workspace& app) {
    for (int row : app.zipList.GetSelectedRows()) {
        ZipRecord& record = ZipRecordOf(app, row);
        record.scanned = true; // proposes "no good matches"
        record.named = false;
        record.perfect = false;
        record.colour = RowColour::Unknown;
        record.marked = false;
        app.zipList.SetItemText(row, kZipNewFilename, kNoGoodMatchesText);
        app.zipList.SetItemText(row, kZipColour, ColourText(RowColour::Unknown));
    }
}

} // namespace qm
