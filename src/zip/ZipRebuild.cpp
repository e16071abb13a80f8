#include "zip/ZipRebuild.h"

#include "zip/FileOps.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

ZipRebuild::ZipRebuild(std::string target, Mode mode, std::string rootFolder)
    : target_(std::move(target)), mode_(mode) {
    status_ = Record(Begin(rootFolder));
    if (!status_)
        Discard();
}

ZipRebuild::~ZipRebuild() {
    if (!committed_)
        Discard();
}

Status ZipRebuild::Begin(const std::string& rootFolder) {
    ReplaceTarget target;
    if (mode_ == Mode::Replace) {
        Status resolved = ResolveReplaceTarget(target_, target);
        if (!resolved)
            return resolved;
        if (!target.exists)
            return Status(StatusCode::NotFound, target_, ENOENT);
        // A zip the user made read-only is one to keep.
        if (!(target.mode & S_IWUSR))
            return Status(StatusCode::WriteFailed, target_, EACCES);
    } else {
        struct stat st;
        if (target_.empty())
            return Status(StatusCode::NotFound, target_, ENOENT);
        if (::lstat(target_.c_str(), &st) == 0)
            return Status(StatusCode::Refused, target_, EEXIST);
        if (errno != ENOENT)
            return Status(errno == ENOTDIR ? StatusCode::NotFound : StatusCode::WriteFailed,
                          target_, errno);
        Status resolved = ResolveReplaceTarget(target_, target);
        if (!resolved)
            return resolved;
    }
    realPath_ = target.path;
    Status created = CreateWorkFile(
        realPath_,
        [&](const std::string& work) {
            return writer_.Open(work, rootFolder, ZipWriter::Existing::Refuse);
        },
        workPath_);
    if (!created)
        return Status(created.code(), target_, created.systemError());
    if (target.exists && ::chmod(workPath_.c_str(), target.mode) != 0)
        return Status(StatusCode::WriteFailed, target_, errno);
    return Status::Ok();
}

Status ZipRebuild::Record(const Status& status) {
    if (status)
        return status;
    Status seen = status;
    if (!workPath_.empty() && status.path() == workPath_)
        seen = Status(status.code(), target_, status.systemError());
    if (status_)
        status_ = seen;
    return seen;
}

Status ZipRebuild::AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                            uint32_t externalAttributes) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Record(writer_.AddEntry(name, data, dosDateTime, externalAttributes));
}

Status ZipRebuild::AddFile(const std::string& filePath, bool ignorePath) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Record(writer_.AddFile(filePath, ignorePath));
}

Status ZipRebuild::CopyEntry(ZipReader& source) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Record(writer_.CopyEntry(source));
}

Status ZipRebuild::Verify() {
    ZipReader reader;
    Status status = reader.Open(workPath_);
    if (!status)
        return status;
    // A read that failed halfway makes the walk look short: say so, not "damaged".
    auto failure = [&](StatusCode code) {
        Status error = reader.ReadError();
        return error ? Status(code, workPath_) : error;
    };
    const std::vector<ZipWrittenEntry>& expected = writer_.entries();
    if (static_cast<size_t>(reader.GetEntryCount()) != expected.size())
        return failure(StatusCode::Damaged);
    size_t index = 0;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry(), ++index) {
        ZipEntryInfo info;
        if (index >= expected.size() || !reader.GetStoredEntryInfo(info))
            return failure(StatusCode::Damaged);
        const ZipWrittenEntry& want = expected[index];
        if (info.name != want.name || info.uncompressedSize != want.size)
            return failure(StatusCode::Damaged);
        if (info.crc != want.crc)
            return failure(StatusCode::CrcMismatch);
        uint64_t size = 0;
        status = reader.ReadCurrentEntry([&size](std::string_view piece) {
            size += piece.size();
            return Status::Ok();
        });
        if (!status)
            return status;
        if (size != want.size)
            return Status(StatusCode::Damaged, workPath_);
    }
    if (index != expected.size())
        return failure(StatusCode::Damaged);
    return Status::Ok();
}

Status ZipRebuild::Commit() {
    if (committed_)
        return Status::Ok();
    if (!status_) {
        Discard();
        return status_;
    }
    if (!writer_.IsOpen())
        return Record(Status(StatusCode::NotOpen, target_));
    Status status = writer_.CloseAndSync();
    if (status)
        status = Verify();
    if (status) {
        FileOps& ops = CurrentFileOps();
        int rc = mode_ == Mode::Replace ? ops.Rename(workPath_.c_str(), realPath_.c_str())
                                        : ops.RenameNoReplace(workPath_.c_str(), realPath_.c_str());
        if (rc != 0)
            status = Status(StatusCode::RenameFailed, target_, errno);
    }
    if (!status) {
        Record(status);
        Discard();
        return status_;
    }
    committed_ = true;
    workPath_.clear();
    // The new zip stands either way; this only makes the rename survive a crash.
    SyncFolder(FolderOf(realPath_));
    return Status::Ok();
}

void ZipRebuild::Discard() {
    if (writer_.IsOpen())
        writer_.Close();
    if (!workPath_.empty())
        ::unlink(workPath_.c_str());
    workPath_.clear();
    if (status_ && !committed_)
        status_ = Status(StatusCode::NotOpen, target_);
}

} // namespace qm
