// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipReader.h"

#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "zip/FileOps.h"
#include "zip/FileUtils.h"
#include "zip/LocalHeaders.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipInflate.h"
#include "zip/ZipSource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

// stdio buffer size for each extracted file.
constexpr size_t kOutputBuffer = 64 * 1024;
// The DOS read-only bit sits in the low byte of the external attributes.
constexpr uint32_t kDosReadOnly = 0x01;
// Deflate cannot expand data more than about 1032 to 1: the most an entry can hold.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Path without the extension of its last component ("/a/b.zip" -> "/a/b").
std::string WithoutExtension(const std::string& path) {
    // The dot counts only when it lies after the last slash: "/a.b/c" comes back unchanged.
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string_view FilePart(std::string_view name) {
    // Both separators count, so "a\\b/c.txt" gives "c.txt".
    const size_t sep = name.find_last_of("/\\");
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

std::string FilePart(const std::string& name) {
    return std::string(FilePart(std::string_view(name)));
}

bool HasExtension(std::string_view name, const std::string& extension) {
    // Only the last component's extension counts, so "x.zip/readme" has none; case is ignored, so
    // "A.TXT" matches "txt".
    const std::string file(FilePart(name));
    size_t dot = file.find_last_of('.');
    return dot != std::string::npos && EqualsNoCase(file.substr(dot + 1), extension);
}

} // namespace

bool IsSafeEntryName(const std::string& name) {
    // A leading separator makes the name absolute.
    if (name.empty() || name[0] == '\\' || name[0] == '/')
        return false;
    // A second character of ':' marks a drive part, as in "C:x".
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // Using <= gives one last pass when start equals the size, covering an empty final component.
    // Each component is compared whole with "..": "a/../b" fails on its second component, while
    // "..a" and "a.." pass.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

Status CheckExtractableName(const std::string& name) {
    if (!IsSafeEntryName(name))
        return Status(StatusCode::UnsafeName, name);
    // A name containing NUL, or of PATH_MAX bytes or more, cannot be a path.
    if (name.find('\0') != std::string::npos || name.size() >= PATH_MAX)
        return Status(StatusCode::BadName, name);
    size_t start = 0;
    // Each component between separators of either kind must fit within NAME_MAX bytes.
    while (start < name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start > NAME_MAX)
            return Status(StatusCode::BadName, name);
        start = end + 1;
    }
    return Status::Ok();
}

struct ZipReader::Impl {
    int fd = -1;
    std::string path; // full path of the open archive
    bool open = false;
    ZipDirectory directory;
    size_t index = 0; // of the current entry
    ZipSource source;
    std::unique_ptr<EntryInflater> inflater;
    // The local headers, walked in file order at the first read of data: for each entry
    // where its data lies, or what is wrong with it.
    bool walked = false;
    // `data` and `problems` are indexed by directory position; WalkHeaders sizes both to the entry
    // count.
    std::vector<EntryData> data;
    std::vector<std::optional<EntryProblem>> problems;
    const StopRequest* stop = nullptr;

    const std::vector<ZipDirectoryEntry>& entries() const { return directory.entries(); }
    bool HasEntry() const { return open && index < entries().size(); }

    // Walks every local header once, as verification does, so that one entry's verdict is
    // the same whether it is read alone or with the others. A header that could not be read
    // stays unreadable: a failed read is never made good by trying again.
    void WalkHeaders() {
        if (walked)
            return;
        const std::vector<ZipDirectoryEntry>& all = entries();
        // Both vectors get one fresh slot per directory entry before the walk fills them in file
        // order.
        data.assign(all.size(), EntryData{});
        problems.assign(all.size(), std::nullopt);
        const std::vector<uint32_t> order = LocalHeaderWalk::FileOrder(all);
        LocalHeaderWalk walk(directory, source);
        for (size_t k = 0; k < order.size(); ++k) {
            // Each entry is checked knowing where the next local header in file order begins (its
            // offset plus directory.bytesBefore()). The last entry uses the directory's start
            // instead.
            const uint64_t next =
                k + 1 < order.size() ? directory.bytesBefore() + all[order[k + 1]].localHeaderOffset
                                     : directory.directoryStart();
            problems[order[k]] = walk.Check(all[order[k]], next, data[order[k]]);
        }
        // `walked` is set only after the loop. Every verdict, unreadable ones included, is then
        // reused until Close.
        walked = true;
    }

    // The Status a problem of an entry's data gives.
    Status StatusOf(const EntryProblem& problem) const {
        // Unreadable, UnsupportedMethod and WrongCrc get codes of their own; every other kind
        // becomes Damaged.
        switch (problem.kind) {
        case VerifyProblemKind::Unreadable:
            // When the source holds no system error, EIO is used instead, so the Status always
            // carries an error number.
            return Status(StatusCode::ReadFailed, path,
                          source.error().systemError() ? source.error().systemError() : EIO);
        case VerifyProblemKind::UnsupportedMethod:
            return Status(StatusCode::Unsupported, path);
        case VerifyProblemKind::WrongCrc:
            return Status(StatusCode::CrcMismatch, path);
        case VerifyProblemKind::LocalHeaderMismatch:
        case VerifyProblemKind::TruncatedData:
        case VerifyProblemKind::InflateError:
        case VerifyProblemKind::WrongSize:
        case VerifyProblemKind::WrongSha1:
        case VerifyProblemKind::WrongMd5:
            break;
        }
        return Status(StatusCode::Damaged, path);
    }

    // Where the current entry's data lies, or why it cannot be read.
    Status Locate(EntryData& where) {
        if (!open)
            return Status(StatusCode::NotOpen, path);
        if (!HasEntry())
            return Status(StatusCode::NotFound, path); // an archive of no entries
        WalkHeaders();
        // A problem found in the header walk ends the read before any data is unpacked.
        if (const std::optional<EntryProblem>& problem = problems[index])
            return StatusOf(*problem);
        where = data[index];
        return Status::Ok();
    }

    Status Read(const EntryData& where, const EntrySink& sink) {
        // The inflater is made at the first read and kept for later entries; Shrink after each
        // read gives back buffers grown by a large entry.
        if (!inflater)
            inflater = std::make_unique<EntryInflater>();
        Status stopped;
        // A stop already requested ends the read before anything is unpacked.
        if (StopRequested(stop))
            return Status(StatusCode::Stopped);
        EntrySink checked;
        // With a stop set, every piece checks it before reaching the sink, so a long unpack ends
        // within one piece. With no sink, the wrapper returns Ok so the check still runs.
        if (stop)
            checked = [this, &sink](std::string_view piece) {
                if (stop->Requested())
                    return Status(StatusCode::Stopped);
                return sink ? sink(piece) : Status::Ok();
            };
        const std::optional<EntryProblem> problem =
            inflater->Unpack(source, where, stop ? checked : sink, stopped);
        inflater->Shrink();
        // A problem in the data outranks the sink. Otherwise `stopped` holds what the sink
        // returned when it ended the read.
        if (problem)
            return StatusOf(*problem);
        return stopped;
    }
};

ZipReader::ZipReader() : impl_(std::make_unique<Impl>()) {}

ZipReader::~ZipReader() {
    Close();
}

Status ZipReader::Open(const std::string& path) {
    Close();
    if (path.empty())
        return Status(StatusCode::NotFound, path);
    const std::string full = FullPath(path);
    // O_NONBLOCK: a FIFO opens without waiting for a writer, and is refused by the
    // directory's read. A regular file reads the same with it.
    FileOps& ops = CurrentFileOps();
    const int fd = ops.Open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                          : StatusCode::ReadFailed,
                      full, errno);
    // When the directory cannot be read, the descriptor is closed here and no state is kept.
    const Status status = impl_->directory.ReadOpen(fd, full);
    if (!status) {
        ops.Close(fd);
        return status;
    }
    impl_->fd = fd;
    impl_->path = full;
    impl_->open = true;
    impl_->source.UseFile(fd, impl_->directory.fileSize(), true);
    // The default target folder is the archive's path without its extension: "/a/b.zip" gives
    // "/a/b".
    defaultFolder_ = WithoutExtension(full);
    return Status::Ok();
}

void ZipReader::Close() {
    // Every per-archive state is reset, the header walk included, so a reopened archive is walked
    // anew.
    if (impl_->fd >= 0)
        CurrentFileOps().Close(impl_->fd);
    impl_->fd = -1;
    impl_->open = false;
    impl_->index = 0;
    impl_->walked = false;
    impl_->data.clear();
    impl_->problems.clear();
    impl_->source.Reset();
    impl_->source.Shrink();
    impl_->path.clear();
    defaultFolder_.clear();
}

bool ZipReader::IsOpen() const {
    return impl_->open;
}

Status ZipReader::ReadError() const {
    const Status& error = impl_->source.error();
    // An Ok source state comes back as is; any failure is recast as ReadFailed on the archive's
    // path, keeping only its system error number.
    return error ? error : Status(StatusCode::ReadFailed, impl_->path, error.systemError());
}

const std::string& ZipReader::path() const {
    return impl_->path;
}

int ZipReader::GetEntryCount() {
    // More entries than an int can hold are reported as 0, the same as a closed reader.
    if (!IsOpen() || impl_->entries().size() > static_cast<size_t>(INT32_MAX))
        return 0;
    return static_cast<int>(impl_->entries().size());
}

bool ZipReader::GetEntryInfo(ZipEntryInfo& info) {
    if (!impl_->HasEntry()) {
        info = ZipEntryInfo{};
        return false;
    }
    FillEntryInfo(impl_->entries()[impl_->index], info);
    return true;
}

bool ZipReader::GetStoredEntryInfo(ZipEntryInfo& info) {
    if (!impl_->HasEntry()) {
        info = ZipEntryInfo{};
        return false;
    }
    FillEntryInfo(impl_->entries()[impl_->index], info, true);
    return true;
}

bool ZipReader::GotoFirstEntry(const std::string& extension) {
    if (!impl_->open || impl_->entries().empty())
        return false;
    impl_->index = 0;
    // Entry 0 is tested here because GotoNextEntry only searches from the entry after the current
    // one.
    if (extension.empty() || HasExtension(impl_->entries()[0].name, extension))
        return true;
    return GotoNextEntry(extension);
}

bool ZipReader::GotoNextEntry(const std::string& extension) {
    const std::vector<ZipDirectoryEntry>& entries = impl_->entries();
    if (!impl_->open)
        return false;
    for (size_t i = impl_->index + 1; i < entries.size(); ++i) {
        if (extension.empty() || HasExtension(entries[i].name, extension)) {
            impl_->index = i;
            return true;
        }
    }
    // When nothing matches, the last entry becomes current, so a further GotoNextEntry also
    // returns false.
    if (!entries.empty())
        impl_->index = entries.size() - 1; // the walk ended at the last entry
    return false;
}

bool ZipReader::LocateEntry(const std::string& name, bool ignorePath) {
    if (!impl_->open || name.empty())
        return false;
    const std::vector<ZipDirectoryEntry>& entries = impl_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Whole names are tried across all entries first, so an exact path wins over an earlier
        // entry whose file part alone matches.
        if (EqualsNoCase(entries[i].name, name)) {
            impl_->index = i;
            return true;
        }
    }
    if (ignorePath) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (EqualsNoCase(FilePart(entries[i].name), name)) {
                impl_->index = i;
                return true;
            }
        }
    }
    return false;
}

Status ZipReader::ReadCurrentEntry(const EntrySink& sink) {
    EntryData where;
    const Status status = impl_->Locate(where);
    return status ? impl_->Read(where, sink) : status;
}

Status ZipReader::ReadCurrentEntry(std::string& out, uint64_t maxSize) {
    out.clear();
    EntryData where;
    Status status = impl_->Locate(where);
    if (!status)
        return status;
    // Refused on the directory's stated size, before any byte is read.
    if (where.size > maxSize)
        return Status(StatusCode::TooLarge, impl_->path);
    // The directory's word on the size is reserved only as far as the data can back it.
    const uint64_t canHold = where.method == 0 ? where.packed
                             : where.packed > UINT64_MAX / kMaxDeflateRatio
                                 ? UINT64_MAX
                                 : where.packed * kMaxDeflateRatio;
    out.reserve(static_cast<size_t>(std::min(where.size, canHold)));
    status = impl_->Read(where, [&](std::string_view piece) {
        // The limit is checked again per piece, since a streamed entry reaches the sink before its
        // size is verified.
        if (out.size() + piece.size() > maxSize)
            return Status(StatusCode::TooLarge, impl_->path);
        out.append(piece);
        return Status::Ok();
    });
    // Any failure discards the partial data.
    if (!status)
        out.clear();
    return status;
}

Status ZipReader::ExtractEntry(const std::string& folder, bool ignorePath) {
    if (!impl_->open)
        return Status(StatusCode::NotOpen, impl_->path);
    ZipEntryInfo info;
    if (!GetEntryInfo(info))
        return Status(StatusCode::NotFound, impl_->path);
    if (Status name = CheckExtractableName(info.name); !name)
        return name;
    // An empty folder argument falls back to the archive's path without its extension.
    std::string base = folder.empty() ? defaultFolder_ : folder;
    if (!CreateFolderPath(base))
        return Status(StatusCode::WriteFailed, base, errno);
    // Trailing slashes are dropped so that joins give a single separator ("out//" becomes "out").
    // "/" becomes empty, so "/" plus the name stays rooted.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();
    // A part the file system finds too long is a name no file can have here.
    auto writeFailed = [&info](const std::string& path, int error) {
        return error == ENAMETOOLONG ? Status(StatusCode::BadName, info.name)
                                     : Status(StatusCode::WriteFailed, path, error);
    };

    // Backslashes become '/' so that nested folders are created along the path.
    std::string relative = ReplaceAll(info.name, "\\", "/");
    if (info.isFolder) {
        // A folder is judged as every other entry (its header, and data should it hold
        // any), so that extraction and verification give one verdict.
        EntryData where;
        // A folder entry's header and data are read with an empty sink; a failure there stops the
        // folder from being made.
        Status found = impl_->Locate(where);
        if (found)
            found = impl_->Read(where, EntrySink());
        if (!found)
            return found;
        std::string made = base + "/" + relative;
        return CreateFolderPath(made) ? Status::Ok() : writeFailed(made, errno);
    }
    if (ignorePath)
        relative = FilePart(relative);
    std::string target = base + "/" + relative;
    if (!CreateParentFolder(target))
        return writeFailed(target, errno);

    // A read-only file is not replaced (root could write it anyway); never write through
    // a symbolic link, never into a FIFO or device.
    struct stat st;
    // lstat does not follow links, so a link at the target shows up as non-regular and is refused.
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Status(StatusCode::NotRegularFile, target);
        if (!(st.st_mode & S_IWUSR))
            return Status(StatusCode::WriteFailed, target, EACCES);
    }

    // Find the entry's data first: an unsupported method or a damaged header leaves an
    // existing file as it was.
    EntryData where;
    Status status = impl_->Locate(where);
    if (!status)
        return status;
    // O_NOFOLLOW refuses a link that appeared after the lstat, and O_NONBLOCK keeps a FIFO from
    // blocking the open. fstat then rejects anything that is not a regular file.
    int fd = ::open(target.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return Status(StatusCode::NotRegularFile, target);
    }
    // Once fdopen succeeds, the FILE owns fd, and the fclose below closes it.
    FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        // errno is saved before close and unlink can change it.
        int error = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target.c_str());
        }
        return writeFailed(target, error);
    }
    std::setvbuf(out, nullptr, _IOFBF, kOutputBuffer);
    status = impl_->Read(where, [&](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size())
            return Status(StatusCode::WriteFailed, target, errno);
        return Status::Ok();
    });
    // fclose writes out the buffered bytes. Its failure replaces the status only when the read
    // itself succeeded, so the first error is the one returned.
    if (std::fclose(out) != 0 && status)
        status = Status(StatusCode::WriteFailed, target, errno);
    if (!status) {
        // Half a file, or one whose data does not match its CRC, must not pass for the real one.
        ::unlink(target.c_str());
        return status;
    }
    // The time and the read-only bit are applied only to a complete, checked file; failures of
    // these two steps are not reported.
    SetFileTimeFromDos(target, info.dosDateTime);
    if (info.externalAttributes & kDosReadOnly) {
        if (::stat(target.c_str(), &st) == 0)
            ::chmod(target.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(0222));
    }
    return Status::Ok();
}

Status ZipReader::ExtractAll(const std::string& folder, bool ignorePath) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen);
    // GotoFirstEntry also makes the first entry current for the loop below.
    if (GetEntryCount() == 0 || !GotoFirstEntry())
        return Status(StatusCode::NotFound, impl_->path); // nothing to unpack
    // Unlike ExtractEntry, no default folder is used here.
    if (folder.empty())
        return Status(StatusCode::NotFound);
    if (!CreateFolderPath(folder))
        return Status(StatusCode::WriteFailed, folder, errno);
    // The loop stops at the first entry that fails; entries already extracted stay on disk.
    do {
        Status status = ExtractEntry(folder, ignorePath);
        if (!status)
            return status;
    } while (GotoNextEntry());
    return Status::Ok();
}

void ZipReader::SetStop(const StopRequest* stop) {
    impl_->stop = stop;
}

Status ZipReader::UnzipToFolder(const std::string& zipPath, const std::string& folder,
                                bool ignorePath, const StopRequest* stop) {
    ZipReader reader;
    reader.SetStop(stop);
    Status status = reader.Open(zipPath);
    return status ? reader.ExtractAll(folder, ignorePath) : status;
}

Status ZipReader::VerifyAllEntries() {
    if (!impl_->open)
        return Status(StatusCode::NotOpen);
    Status status;
    // The loop ends at the first failing entry. Afterwards the first entry is made current again,
    // whatever the outcome.
    for (bool more = GotoFirstEntry(); status && more; more = GotoNextEntry())
        status = ReadCurrentEntry(EntrySink());
    GotoFirstEntry();
    return status;
}

} // namespace qm
