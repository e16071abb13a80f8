#include "maintenance/MergeZips.h"

#include "maintenance/ScratchFolder.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/RowColours.h"
#include "views/Workspace.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace qm {

namespace {

struct NameInfo {
    uint32_t crc = 0; // the CRC-32 seen first
    bool folder = false;
};

// The name table: entry names in byte order, as the new zip will hold them.
struct Walk {
    std::map<std::string, NameInfo> names;
    std::vector<std::string> collisions;
    std::vector<bool> unreadable; // per zip
};

std::string FolderPart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Walk WalkZips(const std::string& zipFolder, const std::vector<std::string>& zips) {
    Walk walk;
    for (const std::string& zip : zips) {
        ZipReader reader;
        bool readable = reader.Open(zipFolder + zip).ok();
        for (bool more = readable && reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            ZipEntryInfo info;
            if (!reader.GetEntryInfo(info) || !CheckExtractableName(info.name)) {
                readable = false;
                break;
            }
            const bool folder = info.isFolder || info.name.back() == '\\';
            auto [known, added] = walk.names.emplace(info.name, NameInfo{info.crc, folder});
            if (!added && known->second.crc != info.crc)
                walk.collisions.push_back(info.name);
        }
        // A walk cut short by a failed read would leave files out of the new zip.
        walk.unreadable.push_back(!readable || !reader.ReadError());
    }
    return walk;
}

std::string WriteErrorText(const std::string& target, const Status& status,
                           const std::string& entry) {
    std::string why = status.Reason();
    if (!entry.empty() && status.path() != target)
        why = "Unable to add " + entry + ": " + why;
    return "Error writing zip file! " + target + "\r\n" + why;
}

// What an earlier operation left in the scratch folder is no part of this one.
void ClearLeftovers(const ScratchFolder& scratch, const std::string& workingFolder) {
    struct stat st;
    if (::lstat((workingFolder + "/" + kWorkingFolderMark).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && ::lstat(scratch.path().c_str(), &st) == 0)
        DeleteFolderTree(scratch.path());
}

} // namespace

std::string MergedZipName(const std::string& first, const std::string& last) {
    const std::string firstName = FileNamePart(first);
    const std::string lastName = FileNamePart(last);
    const size_t dot = firstName.find_last_of('.');
    const size_t cut = dot == std::string::npos ? 0 : firstName.size() - dot;
    auto cutEnd = [cut](const std::string& name) {
        return name.substr(0, name.size() > cut ? name.size() - cut : 0);
    };
    return FolderPart(first) + cutEnd(firstName) + "_" + cutEnd(lastName) + "_merged.zip";
}

std::string CollisionQuestion(const std::string& entryName) {
    return "Filename/crc collision in zip files! " + entryName + "\r\nContinue?";
}

std::string NameTakenText(const std::string& target) {
    return WriteErrorText(target, Status(StatusCode::Refused, target, EEXIST), "");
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
        if (walk.unreadable[i])
            plan.unreadable.push_back(zips[i]);
    return plan;
}

bool MergeSelectedZips(Workspace& app, Ui& ui, Progress& progress,
                       const std::string& workingFolder) {
    std::vector<std::string> zips;
    for (int row : app.zipList.GetSelectedRows())
        zips.push_back(ZipRecordOf(app, row).path);
    if (zips.empty())
        return false;
    const std::string name = MergedZipName(zips.front(), zips.back());
    const std::string target = app.zipFolder + name;
    // A merge never replaces a file: say so before anything is asked or unpacked.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        ui.ShowWarning(NameTakenText(target));
        return false;
    }

    progress.Show("Checking for CRC/Filename collisions...", "");
    const Walk walk = WalkZips(app.zipFolder, zips);
    for (const std::string& collision : walk.collisions) {
        if (!ui.AskYesNo(CollisionQuestion(collision))) {
            progress.Close();
            return false;
        }
    }

    progress.SetText("Unzipping files...", "");
    ScratchFolder scratch(workingFolder, ui);
    ClearLeftovers(scratch, workingFolder);
    for (size_t i = 0; i < zips.size(); ++i) {
        if (!scratch.Unpack(app.zipFolder + zips[i], zips[i], &progress)) {
            progress.Close();
            return false;
        }
        // Unpacked now, but its names were not all read: the same failure as above.
        if (walk.unreadable[i]) {
            ui.ShowWarning("Error unzipping file! " + zips[i]);
            progress.SetText("Cleaning up...", "");
            scratch.CleanUpAfterError();
            progress.Close();
            return false;
        }
    }

    progress.SetText("Creating new zip:" + name, "");
    Status status;
    std::string entry;
    {
        ZipRebuild rebuild(target, ZipRebuild::Mode::Create, scratch.path());
        for (const auto& [entryName, info] : walk.names) {
            if (info.folder)
                continue; // its files carry the folder in their names
            entry = entryName;
            // Never through a link: only what was unpacked goes in.
            status = scratch.HoldsFile(entryName)
                         ? rebuild.AddFile(ReplaceAll(entryName, "\\", "/"))
                         : Status(StatusCode::NotRegularFile, scratch.PathOf(entryName));
            if (!status)
                break;
        }
        if (status) {
            entry.clear();
            status = rebuild.Commit();
        }
    }
    if (!status) {
        ui.ShowWarning(WriteErrorText(target, status, entry));
        progress.SetText("Cleaning up...", "");
        scratch.CleanUpAfterError();
        progress.Close();
        return false;
    }

    progress.SetText("Cleaning up...", "");
    scratch.CleanUp();
    const int row = app.zipList.AddItem({ColourText(RowColour::Unknown), name, "", "", "", "", ""});
    ZipRecordOf(app, row);
    ++app.zipCount;
    progress.Close();
    return true;
}

} // namespace qm
