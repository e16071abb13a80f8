// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/DroppedFiles.h"

#include "maintenance/RebuildCycle.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// A dropped path the zip can take: a regular file, not a link, that can be opened.
bool IsReadableFile(const std::string& path) {
    struct stat st;
    // lstat rather than stat, so that a symbolic link is seen as a link and refused, not taken for
    // the file it points to.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Opening is the test of readability; O_NOFOLLOW refuses a link put there after the lstat, and
    // the descriptor is closed at once because only whether it opens matters.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::string ReplaceInZipQuestion(const std::string& name, const std::string& zipName) {
    return "The zip already holds " + name + ": " + zipName +
           "\r\nReplace it with the dropped file?";
}

bool TakeDrop(Workspace& app, const std::string& workingFolder,
              const std::vector<std::string>& paths, Ui& ui, DropInputs& inputs) {
    // With no row, several rows or no paths selected, nothing is touched and `inputs` stays as it
    // was.
    if (app.zipList.GetSelectedCount() != 1 || paths.empty())
        return false;
    inputs.name = ZipPathAt(app, app.zipList.GetNextSelected());
    inputs.zipPath = app.zipFolder + inputs.name;
    inputs.workingFolder = workingFolder;

    // What can go in is known before anything is unpacked: a drop that adds nothing
    // changes nothing, and what is left out is named.
    std::set<std::string> names;
    std::string leftOut;
    for (const std::string& path : paths) {
        const std::string full = FullPath(path);
        // Only the last part of the path goes in, at the top of the zip.
        const std::string top = CanonicalEntryName(FileNamePart(full));
        // An empty name, one still holding '/', an unreadable file, or a second file of the same
        // name is left out; dropping a/readme.txt then b/readme.txt keeps the first and names the
        // second.
        if (path.empty() || top.empty() || top.find('/') != std::string::npos ||
            !IsReadableFile(full) || !names.insert(top).second) {
            leftOut += "\r\n" + path;
            continue;
        }
        inputs.files.push_back({full, top});
    }
    // The warning comes even when other files go in.
    if (!leftOut.empty())
        ui.ShowWarning(kLeftOutOfDropText + leftOut);
    return !inputs.files.empty();
}

ZipEditEnd ComputeDrop(const DropInputs& inputs, Ui& ui, const StopRequest* stop) {
    const std::string& name = inputs.name;
    const std::string& zipPath = inputs.zipPath;
    ZipEditEnd end;
    RebuildCycle cycle(inputs.workingFolder, ui);
    cycle.SetStop(stop);
    std::vector<UnpackedEntry> entries;
    // If the claim or the unpacking fails, the outcome is Stopped when a stop caused it and Failed
    // otherwise; `reopen` stays false.
    if (!cycle.Claim(zipPath) || !cycle.Unpack(zipPath, name, entries, false)) {
        end.outcome = cycle.Stopped() ? EditOutcome::Stopped : EditOutcome::Failed;
        return end;
    }
    // A dropped name the zip holds at its top replaces that entry when the user says so;
    // one that names a folder of the zip cannot go in beside it.
    std::set<std::string> files, folders, removed;
    for (const UnpackedEntry& entry : entries) {
        // For an entry such as "DOCS/a.txt", the part before the first '/' ("DOCS") is a folder at
        // the top of the zip.
        const size_t slash = entry.name.find('/');
        if (slash != std::string::npos)
            folders.insert(entry.name.substr(0, slash));
        else if (!entry.name.empty())
            files.insert(entry.name);
    }
    std::vector<DroppedFile> added;
    std::string leftOut;
    for (const DroppedFile& file : inputs.files) {
        if (folders.count(file.name)) {
            leftOut += "\r\n" + file.path;
            continue;
        }
        if (files.count(file.name)) {
            // No skips only this file; the other dropped files still go in.
            if (!ui.AskYesNo(ReplaceInZipQuestion(file.name, name)))
                continue;
            removed.insert(file.name);
        }
        added.push_back(file);
    }
    if (!leftOut.empty())
        ui.ShowWarning(kLeftOutOfDropText + leftOut);
    // Nothing is left to add: the working state is cleaned up and the default end is returned,
    // with `reopen` false.
    if (added.empty()) {
        cycle.CleanUp();
        return end;
    }
    // The zip's own entries come first, in unpacked order and without the replaced ones, then the
    // dropped files, so these follow them.
    KeepList keep;
    for (const UnpackedEntry& entry : entries)
        if (!entry.name.empty() && !removed.count(entry.name))
            keep.AddEntry(entry);
    for (const DroppedFile& file : added)
        keep.AddOutside(file.path, file.name);

    const Status built =
        cycle.Build(RebuildTarget(zipPath, std::string(FileNamePart(name))), keep.Items(), removed);
    // The cleanup runs whether the build worked or not, and `reopen` is set in every case, so the
    // list shows the zip as it now is.
    cycle.CleanUp();
    end.reopen = true;
    end.outcome = built                                 ? EditOutcome::Done
                  : built.code() == StatusCode::Stopped ? EditOutcome::Stopped
                                                        : EditOutcome::Failed;
    return end;
}

EditOutcome AddDroppedFiles(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            const std::vector<std::string>& paths, Ui& ui) {
    DropInputs inputs;
    if (!TakeDrop(app, workingFolder, paths, ui, inputs))
        return EditOutcome::NothingDone;
    // The stop is null, so this run cannot be stopped.
    const ZipEditEnd end = ComputeDrop(inputs, ui, nullptr);
    if (end.reopen)
        OpenZipContents(app, matcher, ui);
    return end.outcome;
}

} // namespace qm
