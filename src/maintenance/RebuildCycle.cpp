// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/RebuildCycle.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// An entry counts as a folder exactly when HoldsData says it holds no data, so AddEntry treats any
// data-less entry as a folder whatever its name.
bool IsFolderEntry(const ZipEntryInfo& entry) {
    return !HoldsData(entry);
}

// A dropped path the zip can take: a regular file, not a link, that can be opened. What
// cannot be read is left out, as a folder is.
bool IsReadableFile(const std::string& path) {
    // lstat rather than stat: a symbolic link reports as a link, fails S_ISREG and is left out
    // instead of followed.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // O_NOFOLLOW refuses a link put in place after the lstat, and O_NONBLOCK keeps the open from
    // waiting should the path have become a FIFO; the descriptor only tests readability and is
    // closed at once.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The whole directory in stored order; why not, when it cannot be walked to its end.
Status ReadDirectory(const std::string& zipPath, std::vector<UnpackedEntry>& entries) {
    // Cleared first, so rows of an earlier zip never remain; on failure it may still hold the
    // entries read before the fault.
    entries.clear();
    ZipReader zip;
    if (Status opened = zip.Open(zipPath); !opened)
        return opened;
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        UnpackedEntry entry;
        ZipEntryInfo stored;
        // Both reads must succeed: the first gives the lists' form of the entry, the second the
        // stored name that becomes the canonical name a rebuild writes.
        if (!zip.GetEntryInfo(entry.info) || !zip.GetStoredEntryInfo(stored))
            return Status(StatusCode::Damaged, zipPath);
        entry.name = CanonicalEntryName(stored.name);
        entries.push_back(std::move(entry));
    }
    // A walk can end early on a read fault; ReadError tells that apart from the true end of the
    // directory.
    if (Status error = zip.ReadError(); !error)
        return error;
    // A walk that stops short without an error is still Damaged: a directory claiming 5 entries
    // that yields 4 fails here.
    if (entries.size() != static_cast<size_t>(zip.GetEntryCount()))
        return Status(StatusCode::Damaged, zipPath);
    return Status::Ok();
}

} // namespace

std::string WriteErrorMessage(const std::string& path, const Status& why) {
    return kWriteErrorText + path + "\r\n" + FailureReason(why);
}

void KeepList::AddEntry(const UnpackedEntry& entry, const std::string& name,
                        const std::string& file) {
    const std::string newName = name.empty() ? entry.name : CanonicalEntryName(name);
    // The index items_.size() is recorded only for a new name: the first "a/b" gets 0, a second
    // "a/b" finds 0 and appends nothing.
    auto [found, added] = index_.try_emplace(newName, items_.size());
    // A new name starts as a Folder item, so a folder entry reserves its name and a later data
    // entry of that name upgrades the same item in place.
    if (added) {
        items_.emplace_back();
        items_.back().kind = RebuildItem::Kind::Folder;
        items_.back().name = newName;
    }
    if (IsFolderEntry(entry.info))
        return;
    RebuildItem& item = items_[found->second];
    if (item.kind == RebuildItem::Kind::Entry)
        return; // the first of two entries of one name; the check against the old zip
                // finds the other missing
    item.kind = RebuildItem::Kind::Entry;
    item.file = file.empty() ? entry.name : file;
    item.oldName = entry.name;
    // Only the old entry's date and UTF-8 flag carry over; the middle field is left 0.
    item.meta = ZipEntryMeta{entry.info.dosDateTime, 0, (entry.info.flags & kZipFlagUtf8) != 0};
}

void KeepList::AddOutside(const std::string& path, const std::string& name) {
    const std::string newName = CanonicalEntryName(name);
    auto [found, added] = index_.try_emplace(newName, items_.size());
    // The first holder of a name wins, including a Folder item from AddEntry, so a dropped file
    // never displaces an existing name.
    if (!added)
        return;
    RebuildItem item;
    item.kind = RebuildItem::Kind::Outside;
    item.name = newName;
    item.file = path;
    items_.push_back(std::move(item));
}

bool KeepList::Contains(const std::string& name) const {
    return index_.count(CanonicalEntryName(name)) != 0;
}

RebuildCycle::RebuildCycle(const std::string& workingFolder, Ui& ui, Progress* progress)
    : scratch_(workingFolder, ui), ui_(ui), progress_(progress) {}

bool RebuildCycle::Claim(const std::string& zipPath) {
    Status status;
    struct stat st;
    // A failing lstat, such as a missing zip, is no refusal here; only a link is refused.
    if (::lstat(zipPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        status = Status(StatusCode::SymbolicLink, zipPath);
    if (status)
        status = zipFolderLock_.Acquire(FolderOf(zipPath));
    // When ReadIdentity fails the claim still succeeds but claimed_ keeps its earlier value, so
    // Build holds the target against no new identity.
    if (status && ReadIdentity(zipPath, identity_))
        claimed_ = zipPath;
    if (!status)
        ui_.ShowWarning(WriteErrorMessage(zipPath, status));
    return status.ok();
}

bool RebuildCycle::Stopped() const {
    return StopRequested(stop_);
}

bool RebuildCycle::Unpack(const std::string& zipPath, const std::string& nameInMessage,
                          std::vector<UnpackedEntry>& entries, bool cleaningUpLine) {
    if (!scratch_.Unpack(zipPath, nameInMessage, cleaningUpLine ? progress_ : nullptr, stop_))
        return false;
    // Read from the zip on disk once the scratch unpack succeeded, not from the unpacked files.
    const Status read = ReadDirectory(zipPath, entries);
    if (read)
        return true;
    FailUnpack(nameInMessage, read, cleaningUpLine);
    return false;
}

void RebuildCycle::FailUnpack(const std::string& nameInMessage, const Status& why,
                              bool cleaningUpLine) {
    ui_.ShowWarning(kUnzipErrorLine + nameInMessage + "\r\n" + FailureReason(why));
    // The progress line changes only with cleaningUpLine and a window, but the scratch folder is
    // cleaned either way.
    if (cleaningUpLine && progress_)
        progress_->SetText("Cleaning up...", "");
    scratch_.CleanUpAfterError();
}

Status RebuildCycle::AddItem(ZipRebuild& rebuild, const RebuildItem& item) {
    switch (item.kind) {
    case RebuildItem::Kind::Folder:
        return Status::Ok();
    case RebuildItem::Kind::Outside:
        // A dropped path that is a folder, a link or unreadable is skipped with Ok, so the build
        // goes on without it.
        if (!IsReadableFile(item.file))
            return Status::Ok();
        return rebuild.AddFileAs(item.file, item.name, ZipEntryMeta{});
    case RebuildItem::Kind::Entry:
        break;
    }
    // A file of the old zip that is not where it was unpacked would be lost.
    if (!scratch_.HoldsFile(item.file))
        return Status(StatusCode::WouldLose, item.oldName);
    return rebuild.AddFileAs(FullPath(scratch_.PathOf(item.file)), item.name, item.meta);
}

Status RebuildCycle::Build(const RebuildTarget& target, const std::vector<RebuildItem>& items,
                           const std::set<std::string>& removed) {
    if (progress_)
        progress_->SetText("Creating new zip:" + target.shownName, "");
    ZipRebuild rebuild(target.path, target.mode);
    rebuild.SetStop(stop_);
    // Only the very zip Claim took is held against its remembered identity; a Create or another
    // path skips this.
    if (target.mode == ZipRebuild::Mode::Replace && claimed_ == target.path)
        rebuild.ExpectTarget(identity_);
    OldZipPlan plan;
    plan.path = target.oldZip.empty() ? target.path : target.oldZip;
    plan.removed = removed;
    // Only Entry items whose name changed are mapped, e.g. "a/x.txt" to "b/x.txt", so the check
    // finds that old entry under its new name.
    for (const RebuildItem& item : items)
        if (item.kind == RebuildItem::Kind::Entry && item.oldName != item.name)
            plan.renamed[item.oldName] = item.name;
    rebuild.CheckAgainst(std::move(plan));
    Status status = rebuild.status();
    // A failure already recorded by the constructor or CheckAgainst stops the loop before any
    // item; otherwise the first failing item ends it.
    for (size_t i = 0; status && i < items.size(); ++i)
        status = AddItem(rebuild, items[i]);
    if (progress_)
        progress_->SetText("Cleaning up...", "");
    if (status) {
        status = rebuild.Commit();
    } else {
        rebuild.Discard();
    }
    // A stop is no failure: the old zip stands and there is nothing to tell.
    if (status || status.code() == StatusCode::Stopped)
        return status;
    // Only a Create refused with EEXIST counts as a taken name and gets kFileExistsText; every
    // other failure gets the general write error.
    const bool taken =
        target.mode == ZipRebuild::Mode::Create && status.systemError() == EEXIST &&
        (status.code() == StatusCode::Refused || status.code() == StatusCode::RenameFailed);
    ui_.ShowWarning(taken ? kFileExistsText + target.path : WriteErrorMessage(target.path, status));
    return status;
}

} // namespace qm
