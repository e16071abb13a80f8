// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipRebuild.h"

#include "util/StopRequest.h"
#include "zip/FileOps.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Both '/' and '\\' count as a folder marker, so "DATA/" and "DATA\\" are folder names; an empty
// name never is.
bool EndsInSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Whether a size field of a directory record holds `size`, as far as the field is wide.
template <typename Field> bool SameSize(Field field, uint64_t size) {
    // The cast cuts `size` to the field's width: for a 32-bit field, a size of 0x100000005 becomes
    // 5, so a field holding 5 matches it.
    return field == static_cast<Field>(size);
}

// How the lists name an entry: "\\" between folders.
std::string ListedName(std::string name) {
    // For example, "DATA/GAME.EXE" is listed as "DATA\\GAME.EXE"; a name with no '/' comes back
    // unchanged.
    for (char& c : name)
        if (c == '/')
            c = '\\';
    return name;
}

} // namespace

// Any entry with a nonzero uncompressed size holds data even when it is flagged as a folder. An
// empty entry holds data only when it is neither flagged nor named like a folder: an empty
// "README" must be kept, an empty "DATA/" need not be.
bool HoldsData(const ZipEntryInfo& entry) {
    if (entry.uncompressedSize > 0)
        return true;
    return !entry.isFolder && !EndsInSeparator(entry.name);
}

// Codes with their own sentence name the entry or target; every other code falls back to the
// status's own reason text.
std::string FailureReason(const Status& status) {
    switch (status.code()) {
    case StatusCode::WouldLose:
        return ListedName(status.path()) + " would be lost";
    case StatusCode::DuplicateName:
        return ListedName(status.path()) + " would be in the zip twice";
    case StatusCode::UnsafeName:
        // The path is shown as it stands here, without ListedName's separator change.
        return status.path() + ": the name leaves its folder";
    case StatusCode::BadName: // a NUL byte would cut the message short
        // When the name holds no NUL, find returns npos and substr keeps the whole name.
        return ListedName(status.path().substr(0, status.path().find('\0'))) +
               ": no file can have this name";
    case StatusCode::Changed:
        return "The zip was changed by another program while it was rebuilt";
    case StatusCode::SymbolicLink:
        return "The zip is a symbolic link";
    case StatusCode::Busy:
        return "Another Quillmark process is changing " + status.path();
    default:
        return status.Reason();
    }
}

// lstat examines the path itself, so a link is reported as SymbolicLink rather than judged by the
// file it points to. An empty target reports NotFound with ENOENT without calling lstat at all;
// ENOTDIR means a folder in the path is a file, so it is also NotFound.
Status CheckReplaceable(const std::string& target) {
    struct stat st;
    if (target.empty() || ::lstat(target.c_str(), &st) != 0)
        return Status(target.empty() || errno == ENOENT || errno == ENOTDIR
                          ? StatusCode::NotFound
                          : StatusCode::ReadFailed,
                      target, target.empty() ? ENOENT : errno);
    if (S_ISLNK(st.st_mode))
        return Status(StatusCode::SymbolicLink, target);
    if (!S_ISREG(st.st_mode))
        return Status(StatusCode::NotRegularFile, target);
    // A zip the user made read-only is one to keep.
    if (!(st.st_mode & S_IWUSR))
        return Status(StatusCode::WriteFailed, target, EACCES);
    // The rename needs write access to the folder, not only to the zip; access's errno travels
    // with the WriteFailed.
    if (::access(FolderOf(FullPath(target)).c_str(), W_OK) != 0)
        return Status(StatusCode::WriteFailed, target, errno);
    return Status::Ok();
}

// When Begin fails, Record stores its failure first, and Discard then releases whatever Begin had
// already taken. Discard only overwrites a status that is still Ok, so the failure survives.
ZipRebuild::ZipRebuild(std::string target, Mode mode, std::string rootFolder)
    : target_(std::move(target)), mode_(mode) {
    status_ = Record(Begin(rootFolder));
    if (!status_)
        Discard();
}

// An uncommitted rebuild removes its work file, so an abandoned object leaves the target as it
// was.
ZipRebuild::~ZipRebuild() {
    if (!committed_)
        Discard();
}

// The order is: check the target, resolve the real path, lock its folder, read the target's
// identity under that lock, then create the work file beside it.
Status ZipRebuild::Begin(const std::string& rootFolder) {
    if (target_.empty())
        return Status(StatusCode::NotFound, target_, ENOENT);
    struct stat st;
    if (mode_ == Mode::Replace) {
        // A link would have the rebuild replace a file somewhere else.
        if (Status replaceable = CheckReplaceable(target_); !replaceable)
            return replaceable;
    } else if (::lstat(target_.c_str(), &st) == 0) {
        return Status(StatusCode::Refused, target_, EEXIST);
    } else if (errno != ENOENT) {
        return Status(errno == ENOTDIR ? StatusCode::NotFound : StatusCode::WriteFailed, target_,
                      errno);
    }
    ReplaceTarget target;
    Status resolved = ResolveReplaceTarget(target_, target);
    if (!resolved)
        return resolved;
    // The lock, the identity, the work file and the final rename all use this resolved path, not
    // `target_`.
    realPath_ = target.path;
    // The lock stays held until Commit succeeds or Discard runs.
    Status locked = folderLock_.Acquire(FolderOf(realPath_));
    if (!locked)
        return locked;
    // The target as it is now, unless the command says what it read (ExpectTarget).
    if (mode_ == Mode::Replace) {
        if (Status read = ReadIdentity(realPath_, identity_); !read)
            return read;
    }
    // The writer refuses a file that already exists under the work name. A failure is reported
    // against the target, with its system error kept.
    Status created = CreateWorkFile(
        realPath_,
        [&](const std::string& work) {
            return writer_.Open(work, rootFolder, ZipWriter::Existing::Refuse);
        },
        workPath_, workLock_);
    if (!created)
        return Status(created.code(), target_, created.systemError());
    // The new zip takes the permission bits found for the existing target, so the rename does not
    // change them.
    if (target.exists && ::chmod(workPath_.c_str(), target.mode) != 0)
        return Status(StatusCode::WriteFailed, target_, errno);
    return Status::Ok();
}

// This is ignored when the identity is unknown, when the rebuild has already failed, or once it is
// committed. If the target cannot be read now, nothing fails here; CheckTarget in Commit reports
// it as Changed.
void ZipRebuild::ExpectTarget(const FileIdentity& identity) {
    if (!identity.known || !status_ || committed_)
        return;
    FileIdentity now;
    if (mode_ == Mode::Replace && ReadIdentity(realPath_, now) && !identity.SameAs(now))
        status_ = Record(Status(StatusCode::Changed, target_));
    identity_ = identity;
}

// Removed names and both sides of each rename are put in canonical form, because CheckOldZips
// looks them up by the canonical form of each old entry's name. Two renames of the same canonical
// name keep the later one.
void ZipRebuild::CheckAgainst(OldZipPlan plan) {
    OldZipPlan canonical;
    canonical.path = std::move(plan.path);
    canonical.byContent = plan.byContent;
    for (const std::string& name : plan.removed)
        canonical.removed.insert(CanonicalEntryName(name));
    for (const auto& [from, to] : plan.renamed)
        canonical.renamed[CanonicalEntryName(from)] = CanonicalEntryName(to);
    oldZips_.push_back(std::move(canonical));
}

void ZipRebuild::SetStop(const StopRequest* stop) {
    stop_ = stop;
    // The writer gets the request too, so writing itself can end with Stopped; `stop_` serves
    // Verify and Commit.
    writer_.SetStop(stop);
}

// An Ok status passes through untouched. Only the first failure is kept in `status_`, and a
// failure naming the work file is told about the target instead, with the same code and errno.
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

Status ZipRebuild::Added(const Status& added) {
    if (!added)
        return Record(added);
    // The name compared is the one the writer recorded for the entry it just added.
    const std::string& name = writer_.entries().back().name;
    // A repeated name is recorded as a failure, which dooms the whole rebuild.
    if (!written_.insert(name).second)
        return Record(Status(StatusCode::DuplicateName, name));
    return added;
}

Status ZipRebuild::AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                            uint32_t externalAttributes) {
    // This overload forwards the date and attributes with the third ZipEntryMeta field set to
    // false.
    return AddEntry(name, data, ZipEntryMeta{dosDateTime, externalAttributes, false});
}

Status ZipRebuild::AddEntry(const std::string& name, std::string_view data,
                            const ZipEntryMeta& meta) {
    // After a commit every Add answers NotOpen; after a failure it answers with that first
    // failure.
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Added(writer_.AddEntry(name, data, meta));
}

Status ZipRebuild::AddFile(const std::string& filePath, bool ignorePath) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Added(writer_.AddFile(filePath, ignorePath));
}

Status ZipRebuild::AddFileAs(const std::string& diskPath, const std::string& name,
                             const ZipEntryMeta& meta) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Added(writer_.AddFileAs(diskPath, name, meta));
}

Status ZipRebuild::CopyEntry(ZipReader& source) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Added(writer_.CopyEntry(source));
}

Status ZipRebuild::CopyEntryAs(ZipReader& source, const std::string& name,
                               const ZipEntryMeta& meta) {
    if (!status_ || committed_)
        return committed_ ? Status(StatusCode::NotOpen, target_) : status_;
    return Added(writer_.CopyEntryAs(source, name, meta));
}

// The work file is reopened from disk. Its entry count, then each entry's name, size and CRC-32 in
// order, are compared with what the writer recorded, and each entry is read through so that its
// byte count can be checked too.
Status ZipRebuild::Verify() {
    ZipReader reader;
    reader.SetStop(stop_);
    Status status = reader.Open(workPath_);
    if (!status)
        return status;
    // A read that failed halfway makes the walk look short: say so, not "damaged".
    auto failure = [&](StatusCode code) {
        Status error = reader.ReadError();
        // An Ok read error means the zip really is wrong, so `code` is reported; otherwise the
        // read error itself is returned.
        return error ? Status(code, workPath_) : error;
    };
    const std::vector<ZipWrittenEntry>& expected = writer_.entries();
    if (static_cast<size_t>(reader.GetEntryCount()) != expected.size())
        return failure(StatusCode::Damaged);
    size_t index = 0;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry(), ++index) {
        ZipEntryInfo info;
        // The index check keeps `expected[index]` in range if the walk yields more entries than
        // were counted.
        if (index >= expected.size() || !reader.GetStoredEntryInfo(info))
            return failure(StatusCode::Damaged);
        const ZipWrittenEntry& want = expected[index];
        if (info.name != want.name || !SameSize(info.uncompressedSize, want.size))
            return failure(StatusCode::Damaged);
        if (info.crc != want.crc)
            return failure(StatusCode::CrcMismatch);
        uint64_t size = 0;
        // The sink only counts bytes and never fails, so any failure comes from the reader or a
        // stop.
        status = reader.ReadCurrentEntry([&size](std::string_view piece) {
            size += piece.size();
            return Status::Ok();
        });
        if (!status)
            return status;
        // This compares full 64-bit sizes, where the directory field was compared only as far as
        // it is wide.
        if (size != want.size)
            return Status(StatusCode::Damaged, workPath_);
    }
    // A walk that ended early yields fewer entries than were written.
    if (index != expected.size())
        return failure(StatusCode::Damaged);
    return Status::Ok();
}

// Every entry of an old zip that holds data must be in the new zip, as the new zip was
// written and read back, unless the command said it goes: this does not trust the list the
// command built the new zip from.
Status ZipRebuild::CheckOldZips() {
    // Without any plan, a Replace checks the new zip against its own target, matching by name with
    // nothing removed or renamed.
    std::vector<OldZipPlan> plans = oldZips_;
    if (plans.empty() && mode_ == Mode::Replace)
        plans.push_back(OldZipPlan{realPath_, {}, {}, false});
    if (plans.empty())
        return Status::Ok();
    std::map<std::string, const ZipWrittenEntry*> byName;
    std::set<std::pair<uint32_t, uint64_t>> contents;
    // Names find entries for plans matched by name; the (CRC-32, size) pairs serve plans matched
    // by content.
    for (const ZipWrittenEntry& entry : writer_.entries()) {
        byName.emplace(entry.name, &entry);
        // A folder entry holds no file's content, not even an empty one's.
        if (!EndsInSeparator(entry.name))
            contents.emplace(entry.crc, entry.size);
    }
    for (const OldZipPlan& plan : plans) {
        ZipReader old;
        Status opened = old.Open(plan.path);
        if (!opened)
            return Status(opened.code(), plan.path, opened.systemError());
        for (bool more = old.GotoFirstEntry(); more; more = old.GotoNextEntry()) {
            ZipEntryInfo info;
            if (!old.GetStoredEntryInfo(info))
                return Status(StatusCode::Damaged, plan.path);
            if (!HoldsData(info))
                continue;
            const std::string name = CanonicalEntryName(info.name);
            if (plan.removed.count(name))
                continue;
            bool kept;
            if (plan.byContent) {
                // The two bounds take every pair with this CRC-32, whatever its size. For example,
                // an old entry with CRC c and size 10 is kept by a new entry with CRC c and size
                // 10 under any name.
                kept =
                    std::any_of(contents.lower_bound({info.crc, 0}),
                                contents.upper_bound({info.crc, UINT64_MAX}), [&](const auto& c) {
                                    return SameSize(info.uncompressedSize, c.second);
                                });
            } else {
                // A renamed entry is looked for under its new name, and anything else under its
                // own; the CRC-32 and size must both match.
                const auto renamed = plan.renamed.find(name);
                const auto found =
                    byName.find(renamed == plan.renamed.end() ? name : renamed->second);
                kept = found != byName.end() && found->second->crc == info.crc &&
                       SameSize(info.uncompressedSize, found->second->size);
            }
            if (!kept)
                return Status(StatusCode::WouldLose, info.name);
        }
        // A read that failed halfway ends the walk early, which would otherwise pass as an old zip
        // with fewer entries.
        if (Status error = old.ReadError(); !error)
            return Status(error.code(), plan.path, error.systemError());
    }
    return Status::Ok();
}

// A Create has no old target to compare. In Replace, a target whose identity can no longer be read
// also counts as Changed.
Status ZipRebuild::CheckTarget() const {
    if (mode_ != Mode::Replace)
        return Status::Ok();
    FileIdentity now;
    if (!ReadIdentity(realPath_, now) || !identity_.SameAs(now))
        return Status(StatusCode::Changed, target_);
    return Status::Ok();
}

Status ZipRebuild::Commit() {
    // A second Commit after success is a no-op.
    if (committed_)
        return Status::Ok();
    // An earlier failure is returned as it was; Discard keeps it.
    if (!status_) {
        Discard();
        return status_;
    }
    if (!writer_.IsOpen())
        return Record(Status(StatusCode::NotOpen, target_));
    // Each step runs only if every step before it passed, so `status` holds the first failure.
    Status status = writer_.CloseAndSync();
    if (status)
        status = Verify();
    // The target first: another program's zip in its place would look like entries lost.
    if (status)
        status = CheckTarget();
    if (status)
        status = CheckOldZips();
    // The target is checked again because reading the old zips can take long, and it may change
    // meanwhile.
    if (status)
        status = CheckTarget();
    // The last moment a stop can keep the old zip.
    if (status && StopRequested(stop_))
        status = Status(StatusCode::Stopped, target_);
    if (status) {
        FileOps& ops = CurrentFileOps();
        // Create uses a rename that fails rather than overwrite, so a file that appeared under the
        // name while the zip was written is kept.
        int rc = mode_ == Mode::Replace ? ops.Rename(workPath_.c_str(), realPath_.c_str())
                                        : ops.RenameNoReplace(workPath_.c_str(), realPath_.c_str());
        if (rc != 0)
            status = Status(StatusCode::RenameFailed, target_, errno);
    }
    // Record keeps only the first failure, so the returned `status_` may predate `status`.
    if (!status) {
        Record(status);
        Discard();
        return status_;
    }
    committed_ = true;
    // The work file now exists under the real name, so its old name must not be unlinked later by
    // Discard or the destructor.
    workPath_.clear();
    workLock_.Release();
    // The new zip stands either way; this only makes the rename survive a crash.
    SyncFolder(FolderOf(realPath_));
    folderLock_.Release();
    return Status::Ok();
}

// This can run more than once: a second call finds no work path and releases locks that are
// already released. An Ok, uncommitted status becomes NotOpen, so later Adds and Commit do
// nothing.
void ZipRebuild::Discard() {
    if (writer_.IsOpen())
        writer_.Close();
    if (!workPath_.empty())
        ::unlink(workPath_.c_str());
    workPath_.clear();
    workLock_.Release();
    folderLock_.Release();
    if (status_ && !committed_)
        status_ = Status(StatusCode::NotOpen, target_);
}

} // namespace qm
