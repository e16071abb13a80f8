// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ZipEdits.h"

#include "maintenance/RebuildCycle.h"
#include "matching/ZipEntryMatch.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/FileOps.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace qm {

namespace {

std::string SubFolderPart(const std::string& filename) {
    const size_t slash = filename.find_last_of('/');
    return slash == std::string::npos ? std::string() : filename.substr(0, slash + 1);
}

// The entry names of the selected file-list rows, in row order. A row stands for an entry
// only when its record says so. Its name is the entry's own while the entry table still
// holds the entry the row was written from (a scan of another zip refills the table);
// otherwise the name the row shows: name, ".", type, trailing dots removed.
std::vector<std::string> SelectedEntryNames(const Workspace& app) {
    std::vector<std::string> names;
    for (int row : app.fileList.GetSelectedRows()) {
        const FileRow* record = FileRowAt(app, row);
        if (!record || record->kind != FileRowKind::Entry ||
            record->texts.size() <= static_cast<size_t>(kFileType))
            continue;
        const std::string& base = record->texts[kFileName];
        const std::string& extension = record->texts[kFileType];
        if (record->index >= 0 && static_cast<size_t>(record->index) < app.zipEntries.size()) {
            const std::string& entry = app.zipEntries[static_cast<size_t>(record->index)].name;
            const SplitName split = SplitExtension(entry);
            if (split.base == base && split.extension == extension) {
                names.push_back(entry);
                continue;
            }
        }
        std::string name = base + "." + extension;
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        names.push_back(std::move(name));
    }
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether `name` (either separator between folders) is a folder below the scratch folder,
// no link on the way.
bool HoldsFolder(const ScratchFolder& scratch, const std::string& name) {
    std::string path = scratch.path();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        path += "/" + name.substr(start, end - start);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        start = end + 1;
    }
    return true;
}

// Renames an unpacked file to another entry name (both canonical). It never replaces a
// file, never moves a folder, and never leaves the scratch folder: a name that would is
// refused. Why not, when it fails.
Status MoveInScratch(const ScratchFolder& scratch, const std::string& from, const std::string& to) {
    if (to == from)
        return Status::Ok();
    if (to.empty())
        return Status(StatusCode::Refused, to, EINVAL);
    if (!IsSafeEntryName(to))
        return Status(StatusCode::UnsafeName, to);
    if (to.back() == '/')
        return Status(StatusCode::Refused, to, EISDIR);
    if (!scratch.HoldsFile(from))
        return Status(StatusCode::NotFound, from, ENOENT);
    const size_t slash = to.find_last_of('/');
    if (slash != std::string::npos && !HoldsFolder(scratch, to.substr(0, slash)))
        return Status(StatusCode::NotFound, to, ENOENT);
    // The system's own call: the scratch folder is the program's, not a file of the user's
    // that the zip layer's calls stand guard over.
    FileOps system;
    if (system.RenameNoReplace(scratch.PathOf(from).c_str(), scratch.PathOf(to).c_str()) != 0)
        return Status(StatusCode::RenameFailed, to, errno);
    return Status::Ok();
}

// What the New Filename dialog gives, as a rename takes it: tabs become blanks, blanks at
// either end go, and "/" separates folders as "\\" does.
std::string TypedEntryName(const std::string& text) {
    std::string name = Trim(ReplaceAll(text, "\t", " "));
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

} // namespace

bool TakeZipEditInputs(Workspace& app, const std::string& workingFolder, ZipEditInputs& inputs) {
    if (app.examinedZip.empty())
        return false;
    inputs.name = app.examinedZip;
    inputs.zipFolder = app.zipFolder;
    inputs.path = app.zipFolder + inputs.name;
    inputs.workingFolder = workingFolder;
    inputs.selected = SelectedEntryNames(app);
    return true;
}

bool AskDeleteFiles(const Workspace& app, Ui& ui) {
    return IsYes(ui.Ask({StrFormat("Delete %d file(s)?", app.fileList.GetSelectedCount()), true}));
}

namespace {

// How an edit that got past Unpack ends: the scratch folder goes, the progress window
// closes, and the zip is to be shown again.
ZipEditEnd Finished(RebuildCycle& cycle, const Status& built, Progress& progress) {
    cycle.CleanUp();
    progress.Close();
    ZipEditEnd end;
    end.reopen = true;
    end.outcome = built                                 ? EditOutcome::Done
                  : built.code() == StatusCode::Stopped ? EditOutcome::Stopped
                                                        : EditOutcome::Failed;
    return end;
}

// How an edit ends whose zip could not be claimed or unpacked.
ZipEditEnd NotUnpacked(const RebuildCycle& cycle, Progress& progress) {
    progress.Close();
    ZipEditEnd end;
    end.outcome = cycle.Stopped() ? EditOutcome::Stopped : EditOutcome::Failed;
    return end;
}

} // namespace

ZipEditEnd ComputeDeleteFiles(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                              const StopRequest* stop) {
    progress.Show("Unzipping file...", "");
    RebuildCycle cycle(inputs.workingFolder, ui, &progress);
    cycle.SetStop(stop);
    std::vector<UnpackedEntry> entries;
    if (!cycle.Claim(inputs.path) || !cycle.Unpack(inputs.path, inputs.name, entries, true))
        return NotUnpacked(cycle, progress);
    // The kept entries stay in the zip's own order.
    KeepList keep;
    std::set<std::string> removed;
    for (const UnpackedEntry& entry : entries) {
        if (entry.info.name.empty())
            continue;
        if (Contains(inputs.selected, entry.info.name))
            removed.insert(entry.name);
        else
            keep.AddEntry(entry);
    }
    const Status built = cycle.Build(
        RebuildTarget(inputs.path, std::string(FileNamePart(inputs.name))), keep.Items(), removed);
    return Finished(cycle, built, progress);
}

EditOutcome DeleteFilesFromZip(Workspace& app, ZipMatcher& matcher,
                               const std::string& workingFolder, Ui& ui, Progress& progress) {
    ZipEditInputs inputs;
    if (!TakeZipEditInputs(app, workingFolder, inputs))
        return EditOutcome::NothingDone;
    // Enter never deletes.
    if (!AskDeleteFiles(app, ui))
        return EditOutcome::NothingDone;
    const ZipEditEnd end = ComputeDeleteFiles(inputs, ui, progress, nullptr);
    ApplyZipEdit(app, matcher, ui, inputs, end);
    return end.outcome;
}

ZipEditEnd ComputeRenameFiles(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                              const StopRequest* stop) {
    // No progress window of its own: the dialogs are the command.
    RebuildCycle cycle(inputs.workingFolder, ui);
    cycle.SetStop(stop);
    std::vector<UnpackedEntry> entries;
    if (!cycle.Claim(inputs.path) || !cycle.Unpack(inputs.path, inputs.name, entries, false))
        return NotUnpacked(cycle, progress);
    const ScratchFolder& scratch = cycle.scratch();
    KeepList keep;
    for (const UnpackedEntry& entry : entries) {
        if (entry.info.name.empty())
            continue;
        std::string current = entry.name;
        for (const std::string& name : inputs.selected) {
            if (name != entry.info.name)
                continue;
            std::string text = entry.info.name;
            if (!ui.AskNewFilename(text)) {
                // Names already changed in the scratch folder go with it.
                ZipEditEnd end = Finished(cycle, Status::Ok(), progress);
                end.outcome = EditOutcome::NothingDone;
                return end;
            }
            // A name that would leave the folder stays as typed, to be refused so.
            std::string renamed = TypedEntryName(text);
            if (IsSafeEntryName(renamed))
                renamed = CanonicalEntryName(renamed);
            const Status moved = MoveInScratch(scratch, current, renamed);
            if (moved)
                current = renamed;
            else
                ui.ShowWarning("Error renaming file! " + scratch.PathOf(entry.info.name) + "\r\n" +
                               FailureReason(moved));
        }
        keep.AddEntry(entry, current, current);
    }
    const Status built = cycle.Build(
        RebuildTarget(inputs.path, std::string(FileNamePart(inputs.name))), keep.Items());
    return Finished(cycle, built, progress);
}

EditOutcome RenameFileInZip(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            Ui& ui) {
    ZipEditInputs inputs;
    if (!TakeZipEditInputs(app, workingFolder, inputs))
        return EditOutcome::NothingDone;
    NullProgress progress;
    const ZipEditEnd end = ComputeRenameFiles(inputs, ui, progress, nullptr);
    ApplyZipEdit(app, matcher, ui, inputs, end);
    return end.outcome;
}

ZipEditEnd ComputeMoveFilesUp(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                              const StopRequest* stop) {
    ZipEditEnd end;
    progress.Show("Unzipping file...", "");
    const std::string buried = FindBuriedFolder(inputs.path);
    // A zip that cannot be read is not called unburied: unpacking it says what is wrong.
    if (buried.empty() && ZipReader().Open(inputs.path)) {
        ui.ShowWarning("Not all files are buried");
        progress.Close();
        end.outcome = EditOutcome::NotBuried;
        return end;
    }
    RebuildCycle cycle(inputs.workingFolder, ui, &progress);
    cycle.SetStop(stop);
    std::vector<UnpackedEntry> entries;
    if (!cycle.Claim(inputs.path) || !cycle.Unpack(inputs.path, inputs.name, entries, false))
        return NotUnpacked(cycle, progress);
    const std::string top = CanonicalEntryName(buried);
    KeepList keep;
    for (const UnpackedEntry& entry : entries) {
        // An entry outside the folder (the zip changed meanwhile) keeps its name: the check
        // against the old zip then finds what moving up would lose.
        const bool inside = !top.empty() && entry.name.compare(0, top.size(), top) == 0;
        const std::string rest = inside ? entry.name.substr(top.size()) : entry.name;
        if (!rest.empty())
            keep.AddEntry(entry, rest);
    }
    const Status built = cycle.Build(
        RebuildTarget(inputs.path, std::string(FileNamePart(inputs.name))), keep.Items());
    return Finished(cycle, built, progress);
}

EditOutcome MoveFilesUp(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                        Ui& ui, Progress& progress, const StopRequest* stop) {
    ZipEditInputs inputs;
    if (!TakeZipEditInputs(app, workingFolder, inputs))
        return EditOutcome::NothingDone;
    const ZipEditEnd end = ComputeMoveFilesUp(inputs, ui, progress, stop);
    ApplyZipEdit(app, matcher, ui, inputs, end);
    return end.outcome;
}

EditOutcome AskExtractName(Workspace& app, ZipEditInputs& inputs, Ui& ui) {
    const int row = ExaminedZipRow(app);
    // The preset of "Rename Manually": the candidate's name in the zip's sub-folder, or the
    // zip's own name when the row has no candidate.
    const std::string candidate = row < 0 ? "" : NewFilenameText(app, row);
    std::string text = inputs.name;
    if (!candidate.empty() && candidate != kNoGoodMatchesText && candidate != kPerfectText)
        text = SubFolderPart(inputs.name) + candidate;
    if (!ui.AskNewFilename(text))
        return EditOutcome::NothingDone;
    const std::string newName = text;
    const std::string newPath = inputs.zipFolder + newName;
    // The new zip stays in the zip folder and never takes the place of a file.
    std::string asEntry = newName;
    std::replace(asEntry.begin(), asEntry.end(), '/', '\\');
    if (!IsSafeEntryName(asEntry) || asEntry.back() == '\\') {
        ui.ShowWarning(WriteErrorMessage(newPath, newName.empty()
                                                      ? Status(StatusCode::Refused, "", EINVAL)
                                                      : Status(StatusCode::UnsafeName, newName)));
        return EditOutcome::Failed;
    }
    struct stat st;
    if (::lstat(newPath.c_str(), &st) == 0) {
        ui.ShowWarning(kFileExistsText + newPath);
        return EditOutcome::Failed;
    }
    inputs.newName = newName;
    return EditOutcome::Done;
}

ZipEditEnd ComputeExtractToZip(const ZipEditInputs& inputs, Ui& ui, Progress& progress,
                               const StopRequest* stop) {
    progress.Show("Unzipping file...", "");
    RebuildCycle cycle(inputs.workingFolder, ui, &progress);
    cycle.SetStop(stop);
    std::vector<UnpackedEntry> entries;
    if (!cycle.Unpack(inputs.path, inputs.name, entries, true))
        return NotUnpacked(cycle, progress);
    KeepList keep;
    std::set<std::string> left;
    for (const UnpackedEntry& entry : entries) {
        if (!entry.info.name.empty() && Contains(inputs.selected, entry.info.name))
            keep.AddEntry(entry);
        else
            left.insert(entry.name);
    }
    RebuildTarget target(inputs.zipFolder + inputs.newName, inputs.newName);
    target.mode = ZipRebuild::Mode::Create;
    target.oldZip = inputs.path;
    const Status built = cycle.Build(target, keep.Items(), left);
    ZipEditEnd end = Finished(cycle, built, progress);
    end.listNew = built.ok();
    return end;
}

EditOutcome ExtractFilesToZip(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                              Ui& ui, Progress& progress) {
    ZipEditInputs inputs;
    if (!TakeZipEditInputs(app, workingFolder, inputs))
        return EditOutcome::NothingDone;
    if (const EditOutcome named = AskExtractName(app, inputs, ui); named != EditOutcome::Done)
        return named;
    const ZipEditEnd end = ComputeExtractToZip(inputs, ui, progress, nullptr);
    ApplyZipEdit(app, matcher, ui, inputs, end);
    return end.outcome;
}

void ApplyZipEdit(Workspace& app, ZipMatcher& matcher, Ui& ui, const ZipEditInputs& inputs,
                  const ZipEditEnd& end) {
    if (end.listNew) {
        app.zipList.AddItem({ColourText(RowColour::Unknown), inputs.newName, "", "", "", "", ""});
        ++app.zipCount;
    }
    if (end.reopen)
        ReopenExaminedZip(app, matcher, ui);
}

} // namespace qm
