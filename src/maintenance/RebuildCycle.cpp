#include "maintenance/RebuildCycle.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

bool IsFolderEntry(const ZipEntryInfo& entry) {
    return entry.isFolder || (!entry.name.empty() && entry.name.back() == '\\');
}

// A dropped path the zip can take: a regular file, not a link, that can be opened. What
// cannot be read is left out, as a folder is.
bool IsReadableFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The whole directory in stored order; false when it cannot be walked to its end.
bool ReadDirectory(const std::string& zipPath, std::vector<ZipEntryInfo>& entries) {
    entries.clear();
    ZipReader zip;
    if (!zip.Open(zipPath))
        return false;
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!zip.GetEntryInfo(info))
            return false;
        entries.push_back(std::move(info));
    }
    return zip.ReadError().ok() && entries.size() == static_cast<size_t>(zip.GetEntryCount());
}

} // namespace

void KeepList::AddEntry(const std::string& key, const ZipEntryInfo& entry,
                        const std::string& name) {
    auto [found, added] = items_.try_emplace(key);
    RebuildItem& item = found->second;
    if (added) {
        item.kind = RebuildItem::Kind::Folder;
        item.name = name.empty() ? entry.name : name;
    }
    if (IsFolderEntry(entry))
        return;
    item.kind = RebuildItem::Kind::Entry;
    item.data.emplace_back(entry.crc, entry.uncompressedSize);
}

void KeepList::AddOutside(const std::string& path) {
    auto [found, added] = items_.try_emplace(path);
    if (added) {
        found->second.kind = RebuildItem::Kind::Outside;
        found->second.name = path;
    }
}

std::vector<RebuildItem> KeepList::Items() const {
    std::vector<RebuildItem> items;
    items.reserve(items_.size());
    for (const auto& [key, item] : items_)
        items.push_back(item);
    return items;
}

RebuildCycle::RebuildCycle(const std::string& workingFolder, Ui& ui, Progress* progress)
    : scratch_(workingFolder, ui), ui_(ui), progress_(progress) {}

bool RebuildCycle::Unpack(const std::string& zipPath, const std::string& nameInMessage,
                          std::vector<ZipEntryInfo>& entries, bool cleaningUpLine) {
    if (!scratch_.Unpack(zipPath, nameInMessage, cleaningUpLine ? progress_ : nullptr))
        return false;
    if (ReadDirectory(zipPath, entries))
        return true;
    FailUnpack(nameInMessage, cleaningUpLine);
    return false;
}

void RebuildCycle::FailUnpack(const std::string& nameInMessage, bool cleaningUpLine) {
    ui_.ShowWarning("Error unzipping file! " + nameInMessage);
    if (cleaningUpLine && progress_)
        progress_->SetText("Cleaning up...", "");
    scratch_.CleanUpAfterError();
}

Status RebuildCycle::AddItem(ZipRebuild& rebuild, const RebuildItem& item, bool ignorePath) {
    switch (item.kind) {
    case RebuildItem::Kind::Folder:
        return Status::Ok();
    case RebuildItem::Kind::Outside:
        if (!IsReadableFile(item.name))
            return Status::Ok();
        return rebuild.AddFile(item.name, ignorePath);
    case RebuildItem::Kind::Entry:
        break;
    }
    // A file of the old zip that is not where it was unpacked would be lost: that fails
    // the rebuild instead of leaving it out.
    const std::string path = FullPath(scratch_.PathOf(item.name));
    if (!scratch_.HoldsFile(item.name))
        return Status(StatusCode::NotFound, path);
    Status added = rebuild.AddFile(path, ignorePath);
    if (!added)
        return added;
    const ZipWrittenEntry& written = rebuild.expected().back();
    for (const auto& [crc, size] : item.data)
        if (written.crc != crc || written.size != size)
            return Status(StatusCode::CrcMismatch, path);
    return Status::Ok();
}

Status RebuildCycle::Build(const RebuildTarget& target, const std::vector<RebuildItem>& items) {
    if (progress_)
        progress_->SetText("Creating new zip:" + target.shownName, "");
    const std::string root =
        FullPath(target.baseFolder.empty() ? scratch_.path() : scratch_.PathOf(target.baseFolder));
    ZipRebuild rebuild(target.path, target.mode, root);
    Status status = rebuild.status();
    for (size_t i = 0; status && i < items.size(); ++i)
        status = AddItem(rebuild, items[i], target.ignorePath);
    if (progress_)
        progress_->SetText("Cleaning up...", "");
    if (status) {
        status = rebuild.Commit();
    } else {
        rebuild.Discard();
    }
    if (status)
        return status;
    const bool taken =
        target.mode == ZipRebuild::Mode::Create && status.systemError() == EEXIST &&
        (status.code() == StatusCode::Refused || status.code() == StatusCode::RenameFailed);
    ui_.ShowWarning((taken ? kFileExistsText : kWriteErrorText) + target.path);
    return status;
}

} // namespace qm
