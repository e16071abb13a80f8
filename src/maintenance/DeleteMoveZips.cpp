// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/DeleteMoveZips.h"

#include "platform/Trash.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/FileOps.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace qm {

namespace {

constexpr size_t kCopyPiece = 1 << 20;
// A copy is sent to the disk in steps of this size while it is written.
constexpr uint64_t kWriteBehind = 8 << 20;

const char kNoCollectionText[] = "Error, no path to the DOS collection has been defined.\r\n"
                                 "Use the settings and tools button to set it.";
const char kNoFilesText[] = "The zip holds no files";
const char kOldZipText[] =
    "Zip file is compressed with 1.x version of zip.  This zlib can't handle those files.  "
    "You can convert zips in bulk with winRAR.  Sorry.\n";

// Reads a whole open file: its size and CRC-32.
Status ReadAll(int fd, const std::string& path, std::vector<unsigned char>& buffer, uint64_t& size,
               uint32_t& crc, const StopRequest* stop) {
    size = 0;
    uLong sum = crc32(0, nullptr, 0);
    for (;;) {
        if (StopRequested(stop))
            return Status(StatusCode::Stopped, path);
        size_t n = 0;
        if (!ReadFully(fd, buffer.data(), buffer.size(), size, n))
            return Status(StatusCode::ReadFailed, path, errno);
        sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
        size += n;
        if (n < buffer.size())
            break;
    }
    crc = static_cast<uint32_t>(sum);
    return Status::Ok();
}

// The copy of a move to another file system, up to a verified, synced file under a work
// name beside `to`; `work` receives that name, and `lock` holds it.
Status CopyBeside(const std::string& from, const std::string& to, std::string& work,
                  WorkFileLock& lock, const StopRequest* stop) {
    FileOps& ops = CurrentFileOps();
    int in = -1;
    struct stat st;
    Status status = OpenRegularFile(from, in, &st);
    if (!status)
        return status;
    int out = -1;
    status = CreateWorkFile(
        to,
        [&](const std::string& path) {
            out =
                ops.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return out >= 0 ? Status::Ok() : Status(StatusCode::WriteFailed, to, errno);
        },
        work, lock);
    if (!status) {
        ops.Close(in);
        return status;
    }

    std::vector<unsigned char> buffer(kCopyPiece);
    uint64_t size = 0;
    uLong sum = crc32(0, nullptr, 0);
    for (;;) {
        // Checked between pieces of a megabyte: a stop is heard within a few milliseconds.
        if (StopRequested(stop)) {
            status = Status(StatusCode::Stopped, from);
            break;
        }
        size_t n = 0;
        if (!ReadFully(in, buffer.data(), buffer.size(), size, n)) {
            status = Status(StatusCode::ReadFailed, from, errno);
            break;
        }
        sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
        if (!WriteFully(out, buffer.data(), n, size)) {
            status = Status(StatusCode::WriteFailed, to, errno);
            break;
        }
        size += n;
        // The copy reaches the disk as it is written, so the sync at its end, which no stop
        // can cut short, has little left to do. Only advice: failures show at that sync.
        if (size % kWriteBehind == 0) {
            ::sync_file_range(out, static_cast<off_t>(size - kWriteBehind), kWriteBehind,
                              SYNC_FILE_RANGE_WRITE);
            if (size >= 2 * kWriteBehind)
                ::sync_file_range(out, static_cast<off_t>(size - 2 * kWriteBehind), kWriteBehind,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
        }
        if (n < buffer.size())
            break;
    }
    ops.Close(in);
    // A file that changed while it was copied is not the one to delete afterwards.
    if (status && size != static_cast<uint64_t>(st.st_size))
        status = Status(StatusCode::Damaged, from);
    if (status && StopRequested(stop))
        status = Status(StatusCode::Stopped, from);
    if (status) {
        // The moved zip keeps its permissions and times, as a rename would.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::fchmod(out, st.st_mode & 07777);
        ::futimens(out, times);
        if (ops.Sync(out) != 0)
            status = Status(StatusCode::WriteFailed, to, errno);
    }
    if (ops.Close(out) != 0 && status)
        status = Status(StatusCode::WriteFailed, to, errno);

    // Only what reads back whole, byte for byte the source's size and CRC-32, may stand in
    // for it.
    if (status) {
        int check = -1;
        status = OpenRegularFile(work, check);
        if (status) {
            uint64_t copiedSize = 0;
            uint32_t copiedCrc = 0;
            status = ReadAll(check, to, buffer, copiedSize, copiedCrc, stop);
            ops.Close(check);
            if (status && copiedSize != size)
                status = Status(StatusCode::Damaged, to);
            else if (status && copiedCrc != static_cast<uint32_t>(sum))
                status = Status(StatusCode::CrcMismatch, to);
        } else {
            status = Status(status.code(), to, status.systemError());
        }
    }
    if (!status) {
        ::unlink(work.c_str());
        work.clear();
    }
    return status;
}

Status MoveAcross(const std::string& from, const std::string& to, const StopRequest* stop) {
    std::string work;
    WorkFileLock lock;
    Status status = CopyBeside(from, to, work, lock, stop);
    if (!status)
        return status;
    if (CurrentFileOps().RenameNoReplace(work.c_str(), to.c_str()) != 0) {
        status =
            Status(errno == EEXIST ? StatusCode::Refused : StatusCode::RenameFailed, to, errno);
        ::unlink(work.c_str());
        return status;
    }
    // The source goes only once its copy is sure to survive a crash; if it cannot go, the
    // copy does, so the zip is in one place only.
    status = SyncFolder(FolderOf(to));
    if (status && ::unlink(from.c_str()) != 0)
        status = Status(StatusCode::WriteFailed, from, errno);
    if (!status) {
        ::unlink(to.c_str());
        return status;
    }
    SyncFolder(FolderOf(from));
    return Status::Ok();
}

} // namespace

Status MoveZipFile(const std::string& from, const std::string& to, const StopRequest* stop) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                          : StatusCode::ReadFailed,
                      from, errno);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Status(StatusCode::NotRegularFile, from);
    if (to.empty())
        return Status(StatusCode::NotFound, to, ENOENT);
    if (CurrentFileOps().RenameNoReplace(from.c_str(), to.c_str()) == 0) {
        SyncFolder(FolderOf(to));
        if (FolderOf(to) != FolderOf(from))
            SyncFolder(FolderOf(from));
        return Status::Ok();
    }
    if (errno != EXDEV)
        return Status(errno == EEXIST ? StatusCode::Refused : StatusCode::RenameFailed, to, errno);
    // A link copied to another file system would be the file it points to.
    if (S_ISLNK(st.st_mode))
        return Status(StatusCode::NotRegularFile, from);
    return MoveAcross(from, to, stop);
}

ZipBatch SelectedZips(const Workspace& app) {
    ZipBatch batch;
    batch.zipFolder = app.zipFolder;
    for (int row : app.zipList.GetSelectedRows())
        batch.zips.push_back({app.zipList.GetItemId(row), ZipPathAt(app, row)});
    return batch;
}

void RemoveZipRow(Workspace& app, RowId id) {
    const int row = app.zipList.FindItem(id);
    if (row < 0)
        return;
    app.zipRecords.Erase(id);
    app.zipList.DeleteItem(row);
    if (app.zipCount > 0)
        --app.zipCount;
}

DeletePlan PlanDelete(ZipBatch batch, Trash* trash) {
    DeletePlan plan;
    plan.toTrash.assign(batch.zips.size(), false);
    std::map<dev_t, bool> devices;
    for (size_t i = 0; i < batch.zips.size(); ++i) {
        const std::string path = batch.zipFolder + batch.zips[i].path;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue; // gone already, or it fails either way
        if (trash) {
            auto [device, added] = devices.try_emplace(st.st_dev, false);
            if (added)
                device->second = trash->CanTake(path);
            plan.toTrash[i] = device->second;
        }
        if (!plan.toTrash[i])
            ++plan.forGood;
    }
    plan.batch = std::move(batch);
    return plan;
}

bool AskDelete(const DeletePlan& plan, Ui& ui) {
    const int count = static_cast<int>(plan.batch.zips.size());
    if (count == 0)
        return false;
    std::string question = StrFormat("Delete %d file(s)?", count);
    if (plan.forGood == count)
        question += std::string("\r\n") + kNoTrashText;
    else if (plan.forGood > 0)
        question += std::string("\r\n") + kSomeNoTrashHead + std::to_string(plan.forGood) +
                    kSomeNoTrashTail;
    // Enter never deletes.
    return IsYes(ui.Ask({question, true}));
}

BatchEnd ComputeDelete(const DeletePlan& plan, Trash* trash, Ui& ui, const StopRequest* stop,
                       const std::function<void(RowId row)>& gone) {
    const ZipBatch& batch = plan.batch;
    BatchEnd end;
    end.total = batch.zips.size();
    std::string failed;
    for (size_t i = 0; i < batch.zips.size(); ++i) {
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        const std::string path = batch.zipFolder + batch.zips[i].path;
        Status status;
        if (trash && plan.toTrash[i])
            status = trash->Take(path);
        else if (::unlink(path.c_str()) != 0)
            status = Status(StatusCode::WriteFailed, path, errno);
        ++end.done;
        // One that is gone already is as good as deleted.
        struct stat st;
        if (!status && (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)) {
            failed += "\r\n" + path;
            continue;
        }
        gone(batch.zips[i].row);
    }
    if (!failed.empty()) {
        end.failed = true;
        ui.ShowWarning("Unable to delete file(s):" + failed);
    }
    return end;
}

BatchEnd ComputeMove(const ZipBatch& batch, const std::string& destination, Ui& ui,
                     const StopRequest* stop, const std::function<void(RowId row)>& moved) {
    BatchEnd end;
    end.total = batch.zips.size();
    for (const ScanItem& zip : batch.zips) {
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        const std::string from = batch.zipFolder + zip.path;
        const Status status =
            MoveZipFile(from, destination + std::string(FileNamePart(zip.path)), stop);
        if (status.code() == StatusCode::Stopped) {
            end.stopped = true;
            break;
        }
        if (!status) {
            end.failed = true;
            ui.ShowWarning("Error moving file!? " + from + "\r\n" + FailureReason(status));
            break;
        }
        ++end.done;
        moved(zip.row);
    }
    return end;
}

bool DeleteSelectedZips(Workspace& app, Ui& ui, Trash* trash, const StopRequest* stop) {
    const DeletePlan plan = PlanDelete(SelectedZips(app), trash);
    if (!AskDelete(plan, ui))
        return false;
    size_t gone = 0;
    ComputeDelete(plan, trash, ui, stop, [&](RowId row) {
        RemoveZipRow(app, row);
        ++gone;
    });
    return gone == plan.batch.zips.size();
}

bool MoveSelectedZips(Workspace& app, Ui& ui, const std::string& destination,
                      const StopRequest* stop) {
    const ZipBatch batch = SelectedZips(app);
    const BatchEnd end =
        ComputeMove(batch, destination, ui, stop, [&](RowId row) { RemoveZipRow(app, row); });
    return end.done == end.total;
}

std::string ChooseMoveDestination(Ui& ui, std::string& defaultMovePath) {
    std::string folder = defaultMovePath;
    if (!ui.BrowseForFolder("Move file(s) to...", folder))
        return "";
    defaultMovePath = folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string HomeMoveDestination(Ui& ui, const std::string& collectionFolder) {
    // Without a home the zips would land in whatever the current folder happens to be.
    if (collectionFolder.empty())
        ui.ShowWarning(kNoCollectionText);
    return collectionFolder;
}

bool MoveSelectedZipsBrowse(Workspace& app, Ui& ui, std::string& defaultMovePath) {
    const std::string destination = ChooseMoveDestination(ui, defaultMovePath);
    return !destination.empty() && MoveSelectedZips(app, ui, destination);
}

bool MoveSelectedZipsHome(Workspace& app, Ui& ui, const std::string& collectionFolder) {
    const std::string destination = HomeMoveDestination(ui, collectionFolder);
    return !destination.empty() && MoveSelectedZips(app, ui, destination);
}

std::string DOSBoxZip(const Workspace& app) {
    const int row = app.zipList.GetNextSelected();
    return row == -1 ? std::string() : app.zipFolder + ZipPathAt(app, row);
}

bool UnzipToDOSBox(const Workspace& app, Ui& ui, const std::string& dosboxFolder) {
    const std::string path = DOSBoxZip(app);
    return !path.empty() && UnpackForDOSBox(path, dosboxFolder, ui, nullptr);
}

bool UnpackForDOSBox(const std::string& path, const std::string& dosboxFolder, Ui& ui,
                     const StopRequest* stop) {
    ZipReader reader;
    reader.SetStop(stop);
    ZipEntryInfo info;
    Status status = reader.Open(path);
    const bool first = status && reader.GotoFirstEntry() && reader.GetEntryInfo(info);
    if (first && info.versionMadeBy >= 1 && info.versionMadeBy <= 15) {
        ui.ShowWarning(kOldZipText + path);
        return false;
    }
    // A zip without entries, or whose first cannot be read, unpacks nothing.
    const bool empty = status && !first && reader.ReadError();
    if (status && !first)
        status = empty ? Status(StatusCode::NotFound, path) : reader.ReadError();
    // Every name is looked at before anything is written: a zip that would put a file
    // outside the folder leaves nothing behind.
    for (bool more = status.ok(); more && status; more = reader.GotoNextEntry()) {
        if (!reader.GetEntryInfo(info))
            status = Status(StatusCode::Damaged, path);
        else
            status = CheckExtractableName(info.name);
    }
    if (status)
        status = reader.ReadError();
    if (status)
        status = reader.ExtractAll(dosboxFolder);
    // A stop is no failure: what was unpacked stays, as after one.
    if (status.code() == StatusCode::Stopped)
        return false;
    if (!status) {
        ui.ShowWarning("Error unzipping file! " + path + "\r\n" +
                       (empty ? std::string(kNoFilesText) : FailureReason(status)));
        return false;
    }
    return true;
}

} // namespace qm
