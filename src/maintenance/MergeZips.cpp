// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/MergeZips.h"

#include "maintenance/RebuildCycle.h"
#include "maintenance/ScratchFolder.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/RowColours.h"
#include "views/Workspace.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>

namespace qm {

namespace {

// A name of the new zip, as the zips hold it.
struct NameInfo {
    uint32_t crc = 0;   // the CRC-32 seen first
    bool data = false;  // an entry of this name holds data (is no folder)
    std::string listed; // the name as the lists show it, for the question
    ZipEntryMeta meta;  // date and UTF-8 flag of the last zip holding it
    size_t lastZip = 0; // the last zip holding it, in list order
};

// The name table: canonical entry names in byte order, as the new zip will hold them.
struct Walk {
    std::map<std::string, NameInfo> names;
    std::vector<std::string> collisions;            // listed names
    std::vector<Status> unreadable;                 // per zip: why its names could not all be read
    std::vector<std::set<std::string>> heldByLater; // per zip: its names a later zip holds too
};

std::string FolderPart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Walk WalkZips(const std::string& zipFolder, const std::vector<std::string>& zips) {
    Walk walk;
    std::vector<std::set<std::string>> held(zips.size());
    for (size_t i = 0; i < zips.size(); ++i) {
        ZipReader reader;
        Status readable = reader.Open(zipFolder + zips[i]);
        for (bool more = readable && reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            ZipEntryInfo info, stored;
            if (!reader.GetEntryInfo(info) || !reader.GetStoredEntryInfo(stored)) {
                readable = Status(StatusCode::Damaged, zips[i]);
                break;
            }
            if (Status name = CheckExtractableName(info.name); !name) {
                readable = name;
                break;
            }
            // "./ok.txt", "sub//ok.txt" and "ok.txt" are one name: compared and written so.
            const std::string name = CanonicalEntryName(stored.name);
            if (name.empty())
                continue;
            const bool data = HoldsData(info);
            auto [known, added] = walk.names.try_emplace(name);
            NameInfo& entry = known->second;
            if (added) {
                entry.crc = info.crc;
                entry.listed = info.name;
            } else if (entry.crc != info.crc) {
                walk.collisions.push_back(info.name);
            }
            entry.data |= data;
            entry.meta = ZipEntryMeta{info.dosDateTime, 0, (info.flags & kZipFlagUtf8) != 0};
            entry.lastZip = i;
            held[i].insert(name);
        }
        // A walk cut short by a failed read would leave files out of the new zip.
        if (readable)
            readable = reader.ReadError();
        walk.unreadable.push_back(readable);
    }
    walk.heldByLater.resize(zips.size());
    for (const auto& [name, info] : walk.names)
        for (size_t i = 0; i < info.lastZip; ++i)
            if (held[i].count(name))
                walk.heldByLater[i].insert(name);
    return walk;
}

} // namespace

std::string MergedZipName(const std::string& first, const std::string& last) {
    const std::string firstName(FileNamePart(first));
    const std::string lastName(FileNamePart(last));
    const size_t dot = firstName.find_last_of('.');
    const size_t cut = dot == std::string::npos ? 0 : firstName.size() - dot;
    auto cutEnd = [cut](const std::string& name) {
        return name.substr(0, name.size() > cut ? name.size() - cut : 0);
    };
    return FolderPart(first) + cutEnd(firstName) + "_" + cutEnd(lastName) + "_merged.zip";
}

std::string UnreadableText(const std::string& zip, const Status& why) {
    return "Error unzipping file! " + zip + "\r\n" + FailureReason(why);
}

std::string CollisionQuestion(const std::string& entryName) {
    return "Filename/crc collision in zip files! " + entryName + "\r\nContinue?";
}

std::string NameTakenText(const std::string& target) {
    return WriteErrorMessage(target, Status(StatusCode::Refused, target, EEXIST));
}

MergePlan PlanMerge(const std::string& zipFolder, const std::vector<std::string>& zips) {
    MergePlan plan;
    if (zips.empty())
        return plan;
    plan.name = MergedZipName(zips.front(), zips.back());
    struct stat st;
    plan.nameTaken = ::lstat((zipFolder + plan.name).c_str(), &st) == 0;
    Walk walk = WalkZips(zipFolder, zips);
    plan.collisions = std::move(walk.collisions);
    for (size_t i = 0; i < zips.size(); ++i)
        if (!walk.unreadable[i]) {
            plan.unreadable.push_back(zips[i]);
            plan.unreadableWhy.push_back(walk.unreadable[i]);
        }
    return plan;
}

MergeInputs SelectedMergeInputs(Workspace& app, const std::string& workingFolder) {
    MergeInputs inputs;
    inputs.zipFolder = app.zipFolder;
    inputs.workingFolder = workingFolder;
    for (int row : app.zipList.GetSelectedRows())
        inputs.zips.push_back(ZipPathAt(app, row));
    return inputs;
}

MergeEnd ComputeMerge(const MergeInputs& inputs, Ui& ui, Progress& progress,
                      const StopRequest* stop) {
    MergeEnd end;
    const std::vector<std::string>& zips = inputs.zips;
    if (zips.empty())
        return end;
    end.name = MergedZipName(zips.front(), zips.back());
    const std::string target = inputs.zipFolder + end.name;
    // A merge never replaces a file: say so before anything is asked or unpacked.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        ui.ShowWarning(NameTakenText(target));
        return end;
    }

    progress.Show("Checking for CRC/Filename collisions...", "");
    const auto stopped = [&]() {
        end.stopped = StopRequested(stop);
        return end.stopped;
    };
    const Walk walk = WalkZips(inputs.zipFolder, zips);
    // Yes lets one file win over another: Enter answers No. "Yes to all" lets the rest win.
    for (const std::string& collision : walk.collisions) {
        if (stopped())
            break;
        const Answer answer =
            ui.Ask({CollisionQuestion(collision), true, walk.collisions.size() > 1});
        if (!IsYes(answer)) {
            progress.Close();
            return end;
        }
        if (answer == Answer::YesToAll)
            break;
    }
    if (stopped()) {
        progress.Close();
        return end;
    }

    progress.SetText("Unzipping files...", "");
    ScratchFolder scratch(inputs.workingFolder, ui);
    for (size_t i = 0; i < zips.size(); ++i) {
        // A stopped unpacking has removed the scratch folder already.
        if (!scratch.Unpack(inputs.zipFolder + zips[i], zips[i], &progress, stop)) {
            stopped();
            progress.Close();
            return end;
        }
        // Unpacked now, but its names were not all read: the same failure as above.
        if (!walk.unreadable[i]) {
            ui.ShowWarning(UnreadableText(zips[i], walk.unreadable[i]));
            progress.SetText("Cleaning up...", "");
            scratch.CleanUpAfterError();
            progress.Close();
            return end;
        }
    }

    progress.SetText("Creating new zip:" + end.name, "");
    Status status;
    {
        ZipRebuild rebuild(target, ZipRebuild::Mode::Create, scratch.path());
        rebuild.SetStop(stop);
        // Every file of every zip is in the new zip, but where a later zip holds its name.
        for (size_t i = 0; i < zips.size(); ++i)
            rebuild.CheckAgainst(
                OldZipPlan{inputs.zipFolder + zips[i], walk.heldByLater[i], {}, false});
        status = rebuild.status();
        for (const auto& [entryName, info] : walk.names) {
            if (!status)
                break;
            if (!info.data)
                continue; // a folder: its files carry it in their names
            // Never through a link: only what was unpacked goes in.
            status = scratch.HoldsFile(entryName)
                         ? rebuild.AddFileAs(scratch.PathOf(entryName), entryName, info.meta)
                         : Status(StatusCode::WouldLose, entryName);
        }
        if (status)
            status = rebuild.Commit();
    }
    if (!status) {
        // A stop is no failure: nothing was written and there is nothing to tell.
        if (status.code() == StatusCode::Stopped)
            end.stopped = true;
        else
            ui.ShowWarning(WriteErrorMessage(target, status));
        progress.SetText("Cleaning up...", "");
        scratch.CleanUpAfterError();
        progress.Close();
        return end;
    }

    progress.SetText("Cleaning up...", "");
    scratch.CleanUp();
    progress.Close();
    end.written = true;
    return end;
}

void ApplyMerge(Workspace& app, const MergeEnd& end) {
    if (!end.written)
        return;
    const int row =
        app.zipList.AddItem({ColourText(RowColour::Unknown), end.name, "", "", "", "", ""});
    ZipRecordOf(app, row);
    ++app.zipCount;
}

bool MergeSelectedZips(Workspace& app, Ui& ui, Progress& progress, const std::string& workingFolder,
                       const StopRequest* stop) {
    const MergeEnd end = ComputeMerge(SelectedMergeInputs(app, workingFolder), ui, progress, stop);
    ApplyMerge(app, end);
    return end.written;
}

} // namespace qm
