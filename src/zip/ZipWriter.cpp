// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipWriter.h"

#include "util/DosTime.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "zip/FileOps.h"
#include "zip/FileUtils.h"
#include "zip/LittleEndian.h"
#include "zip/ZipIo.h"
#include "zip/ZipReader.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace qm {

namespace {

// Files are streamed through this much memory; nothing is held whole.
constexpr size_t kCopyPiece = 64 * 1024;
// zipWriteInFileInZip takes an unsigned length; data from memory goes in pieces of this.
constexpr size_t kWritePiece = 1 << 20;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kFlagEncrypted = 0x01;
constexpr uint64_t kZip64Size = 0xffffffffu;
// Deflate may make data a little larger; an entry this close to 4 GiB gets the zip64 field
// its sizes might need.
constexpr uint64_t kZip64Margin = 64u << 20;
// From this many entries on the end record cannot hold the count.
constexpr uint64_t kZip64Count = 0xffff;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr int kMemLevel = 8;

// Treats both slash kinds as separators, so names typed with backslashes are trimmed and split the
// same way as names with "/".
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Drops characters that IsSpace accepts and separators from the end only, so "root/ " and "root//"
// both give "root", and "/" gives "".
std::string StripTrailing(std::string text) {
    while (!text.empty() && (IsSpace(text.back()) || IsSeparator(text.back())))
        text.pop_back();
    return text;
}

std::string StripBothEnds(const std::string& text) {
    size_t b = 0;
    while (b < text.size() && (IsSpace(text[b]) || IsSeparator(text[b])))
        ++b;
    return StripTrailing(text.substr(b));
}

bool HasDotDotComponent(const std::string& name) {
    size_t start = 0;
    // The bound is "<=" so a name ending in "/" still gets its empty last part compared; that part
    // never equals "..". "a/../b" gives true, while "..a" and "a.." give false.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The canonical form of a name that stays inside its folder as given (an absolute name
// must not become a relative one); empty for one that does not.
std::string SafeCanonicalName(const std::string& name) {
    // Both the given form and the canonical form must pass, since canonicalizing drops empty parts
    // and could hide how the name began.
    if (!IsSafeEntryName(name))
        return "";
    std::string canonical = CanonicalEntryName(name);
    return IsSafeEntryName(canonical) ? canonical : "";
}

// DOS attribute bits of a file on disk: read-only is never stored, the others have no
// meaning here.
uint32_t DosAttributes(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? kDosFolder : 0;
}

// Writes `bytes` bytes low byte first: PutLe(p, 0x1234, 2) stores 0x34 then 0x12.
void PutLe(unsigned char* p, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// minizip 1.1 writes the zip64 end records only for a directory that starts beyond 4 GiB;
// with 65,535 entries or more it writes 0xffff as the count and nothing that gives the
// real one. The records go in here, before the end record, where readers look for them.
Status CompleteZip64End(const std::string& path, uint64_t entries, bool sync) {
    // Below 65,535 entries the end record's 16-bit count holds the real number, so the file is
    // left as minizip wrote it.
    if (entries < kZip64Count)
        return Status::Ok();
    FileOps& ops = CurrentFileOps();
    const int fd = ops.Open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return Status(StatusCode::WriteFailed, path, errno);
    Status status;
    struct stat st;
    unsigned char tail[kZip64LocatorSize + kEndRecordSize];
    size_t got = 0;
    const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The tail read is the last 42 bytes: a possible zip64 locator, then the 22-byte end record.
    if (size < sizeof tail)
        status = Status(StatusCode::WriteFailed, path, EIO);
    else if (!ReadFully(fd, tail, sizeof tail, size - sizeof tail, got) || got != sizeof tail)
        status = Status(StatusCode::WriteFailed, path, got == sizeof tail ? errno : EIO);
    const unsigned char* end = tail + kZip64LocatorSize;
    // A nonzero comment length at the last field means the end record is not at the file's very
    // end, so the fixed-offset layout cannot be trusted.
    if (status && (Le32(end) != 0x06054b50 || Le16(end + 20) != 0))
        status = Status(StatusCode::WriteFailed, path, EIO);
    // The tail already starting with the locator's signature means minizip wrote the zip64 records
    // itself, so only the optional sync remains.
    if (status && Le32(tail) != 0x07064b50) {
        const uint64_t endAt = size - kEndRecordSize;
        const uint64_t directorySize = Le32(end + 12);
        // The directory must fit in front of the end record, else directoryStart below would wrap;
        // the write is skipped when status failed.
        if (directorySize > endAt)
            status = Status(StatusCode::WriteFailed, path, EIO);
        const uint64_t directoryStart = endAt - directorySize;
        // The records overwrite the old end record and grow the file by 76 bytes. For example,
        // with a 10,000,000-byte file and a 4,000,000-byte directory, endAt is 9,999,978 and
        // directoryStart is 5,999,978. The file becomes 10,000,054 bytes, with the locator
        // pointing at 9,999,978.
        unsigned char records[kZip64EndRecordSize + kZip64LocatorSize + kEndRecordSize] = {};
        unsigned char* p = records;
        PutLe(p, 0x06064b50, 4);
        // The record's size field counts the bytes after its first 12, so 56 - 12 = 44; the
        // disk-number fields are left zero.
        PutLe(p + 4, kZip64EndRecordSize - 12, 8);
        PutLe(p + 12, 45, 2); // made by and needed: zip 4.5, which brought zip64
        PutLe(p + 14, 45, 2);
        PutLe(p + 24, entries, 8);
        PutLe(p + 32, entries, 8);
        PutLe(p + 40, directorySize, 8);
        PutLe(p + 48, directoryStart, 8);
        p += kZip64EndRecordSize;
        PutLe(p, 0x07064b50, 4);
        PutLe(p + 8, endAt, 8); // where the zip64 end record now begins
        // Total number of disks: a single file.
        PutLe(p + 16, 1, 4);
        p += kZip64LocatorSize;
        std::memcpy(p, end, kEndRecordSize);
        // The copied end record gets 0xffff counts, which send readers to the zip64 record for the
        // real ones. Its 32-bit directory offset is capped at 0xffffffff.
        PutLe(p + 8, 0xffff, 2);
        PutLe(p + 10, 0xffff, 2);
        PutLe(p + 16, std::min<uint64_t>(directoryStart, kZip64Size), 4);
        if (status && !WriteFully(fd, records, sizeof records, endAt))
            status = Status(StatusCode::WriteFailed, path, errno);
    }
    if (status && sync && ops.Sync(fd) != 0)
        status = Status(StatusCode::WriteFailed, path, errno);
    if (ops.Close(fd) != 0 && status)
        status = Status(StatusCode::WriteFailed, path, errno);
    return status;
}

} // namespace

// State behind the public ZipWriter. `zip` is non-null exactly while an archive is open. `current`
// collects the CRC and size of the entry being written, and `entries` only receives entries whose
// End succeeded.
struct ZipWriter::Impl {
    ZipWriteStream stream;
    zipFile zip = nullptr;
    std::string path;
    // Why an entry that was begun is not complete; the archive is then no good.
    Status broken;
    std::vector<ZipWrittenEntry> entries;
    ZipWrittenEntry current;
    const StopRequest* stop = nullptr;

    Status WriteFailure() const {
        return Status(StatusCode::WriteFailed, path, stream.errorNumber());
    }

    // Status is true when it holds no failure, so only the first failure since Open is kept; later
    // ones do not overwrite it.
    void Break(const Status& why) {
        if (broken)
            broken = why;
    }

    Status Begin(const std::string& name, uint32_t dosDateTime, uint32_t externalAttributes,
                 const std::string& comment, uint64_t sizeHint, bool utf8Name) {
        zip_fileinfo info{};
        info.dosDate = dosDateTime;
        if (dosDateTime == 0) {
            // minizip takes a zero date as "use tmz_date"; these fields give zero back.
            info.tmz_date.tm_mon = UINT_MAX;
        }
        info.internal_fa = 0;
        info.external_fa = externalAttributes;
        // A name ending in "/" is a folder entry and is stored with method 0 instead of deflated.
        bool folder = !name.empty() && name.back() == '/';
        // Entries whose expected size is at least 0xffffffff - 64 MiB (4,227,858,431 bytes) get
        // the zip64 extra field, because Begin cannot be revised after deflate has grown the data.
        int zip64 = sizeHint >= kZip64Size - kZip64Margin ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                    comment.empty() ? nullptr : comment.c_str(),
                                    folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                    utf8Name ? kZipFlagUtf8 : 0, zip64) != ZIP_OK ||
            stream.HasError()) {
            Status status = WriteFailure();
            Break(status);
            return status;
        }
        // The CRC starts at 0, crc32_z's initial value, and is continued piece by piece in Write.
        current = ZipWrittenEntry{name, 0, 0};
        return Status::Ok();
    }

    Status Write(std::string_view data) {
        while (!data.empty()) {
            // Stop is checked once per piece, so at most one 1 MiB piece is written after it is
            // requested. A failure here is not yet recorded; End breaks the archive with it.
            if (StopRequested(stop))
                return Status(StatusCode::Stopped, path);
            // Pieces are at most 1 MiB, so the cast to unsigned below cannot truncate.
            size_t n = std::min(data.size(), kWritePiece);
            if (zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(n)) != ZIP_OK ||
                stream.HasError())
                return WriteFailure();
            // The CRC covers the uncompressed bytes handed in, which is what ZipWrittenEntry
            // promises a reader will find.
            current.crc = static_cast<uint32_t>(crc32_z(current.crc,
                                                        reinterpret_cast<const Bytef*>(data.data()),
                                                        static_cast<z_size_t>(n)));
            current.size += n;
            data.remove_prefix(n);
        }
        return Status::Ok();
    }

    // Closes the entry begun; `status` says whether everything before went well.
    Status End(Status status) {
        // The entry is closed even after a failure, so minizip leaves the entry state; the earlier
        // failure is kept over a close failure.
        if (zipCloseFileInZip(zip) != ZIP_OK || stream.HasError()) {
            if (status)
                status = WriteFailure();
        }
        if (!status) {
            Break(status);
            return status;
        }
        entries.push_back(std::move(current));
        return Status::Ok();
    }
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {}

ZipWriter::~ZipWriter() {
    Close();
}

bool ZipWriter::IsOpen() const {
    return impl_->zip != nullptr;
}

void ZipWriter::SetStop(const StopRequest* stop) {
    impl_->stop = stop;
}

const std::vector<ZipWrittenEntry>& ZipWriter::entries() const {
    return impl_->entries;
}

Status ZipWriter::Open(const std::string& zipPath, const std::string& rootFolder,
                       Existing existing) {
    // Opening again first closes any archive that is still open, then clears the previous root,
    // entries and failure.
    Close();
    rootFolder_.clear();
    impl_->entries.clear();
    impl_->broken = Status::Ok();
    if (zipPath.empty())
        return Status(StatusCode::NotFound);
    std::string full = FullPath(zipPath);
    impl_->path = full;
    zlib_filefunc64_def functions;
    impl_->stream.FillFunctions(functions);
    impl_->stream.SetExclusive(existing == Existing::Refuse);
    impl_->zip = zipOpen2_64(full.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!impl_->zip) {
        Status status = impl_->stream.openStatus();
        // A true openStatus means the stream recorded no particular reason, so a plain WriteFailed
        // is returned; otherwise the stream's own status, such as EEXIST under Refuse, is passed
        // on.
        return status ? Status(StatusCode::WriteFailed, full) : status;
    }
    std::string root = TrimRight(rootFolder);
    if (root.empty())
        root = std::filesystem::path(full).parent_path().string();
    else
        root = FullPath(root);
    rootFolder_ = StripTrailing(root);
    return Status::Ok();
}

Status ZipWriter::AddFile(const std::string& filePath, bool ignorePath) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen, filePath);
    std::string path = ReplaceAll(filePath, "\\", "/");
    // With ignorePath only the last component is used, so a leading "../" does no harm there.
    if (!ignorePath && path.rfind("../", 0) == 0)
        return Status(StatusCode::UnsafeName, filePath);
    // An absolute path here plays the part of a path with a drive.
    bool absolute = !path.empty() && path[0] == '/';
    std::string diskPath = absolute ? path : rootFolder_ + "/" + path;

    std::string name;
    if (ignorePath) {
        size_t slash = path.find_last_of('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    } else if (absolute) {
        size_t n = rootFolder_.size();
        // The root must match case-insensitively and be followed by "/" or the end of the path. So
        // root "/data" accepts "/data/x" but not "/database/x". A root of "" (from "/") accepts
        // any absolute path.
        if (path.size() < n || !EqualsNoCase(path.substr(0, n), rootFolder_) ||
            (path.size() > n && path[n] != '/' && n > 0))
            return Status(StatusCode::UnsafeName, filePath);
        name = path.substr(n);
    } else {
        name = path;
    }
    name = CanonicalEntryName(StripBothEnds(name));
    // A path equal to the root leaves an empty name. Names like "sub/../x" survive canonicalizing
    // with their ".." intact and are refused here.
    if (name.empty() || HasDotDotComponent(name))
        return Status(StatusCode::UnsafeName, filePath);
    return AddDiskFile(diskPath, name, nullptr);
}

Status ZipWriter::AddFileAs(const std::string& diskPath, const std::string& name,
                            const ZipEntryMeta& meta) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen, diskPath);
    const std::string stored = SafeCanonicalName(name);
    // A disk file always becomes a file entry, so a folder-style name ending in "/" is refused.
    if (stored.empty() || stored.back() == '/')
        return Status(StatusCode::UnsafeName, name);
    return AddDiskFile(diskPath, stored, &meta);
}

Status ZipWriter::AddDiskFile(const std::string& diskPath, const std::string& name,
                              const ZipEntryMeta* meta) {
    int fd;
    struct stat st;
    // Folders are not files: they add nothing.
    Status status = OpenRegularFile(diskPath, fd, &st);
    if (!status)
        return status;
    FileOps& ops = CurrentFileOps();
    if (meta)
        status = impl_->Begin(name, meta->dosDateTime, meta->externalAttributes, "",
                              static_cast<uint64_t>(st.st_size), meta->utf8Name);
    else
        status = impl_->Begin(name, UnixToDosDateTime(static_cast<int64_t>(st.st_mtime)),
                              DosAttributes(st) & ~kDosReadOnly, "",
                              static_cast<uint64_t>(st.st_size), false);
    if (!status) {
        ops.Close(fd);
        return status;
    }
    // A short read marks the end of the file. A file of exactly 128 KiB reads 64 KiB, 64 KiB, then
    // 0 bytes, and the empty last write is a no-op.
    std::vector<char> piece(kCopyPiece);
    uint64_t offset = 0;
    for (;;) {
        size_t n = 0;
        if (!ReadFully(fd, piece.data(), piece.size(), offset, n)) {
            status = Status(StatusCode::ReadFailed, diskPath, errno);
            break;
        }
        status = impl_->Write(std::string_view(piece.data(), n));
        if (!status || n < piece.size())
            break;
        offset += n;
    }
    // Read only: a failed close loses nothing.
    ops.Close(fd);
    // End closes the entry whatever happened, and a read or write failure breaks the archive.
    return impl_->End(status);
}

Status ZipWriter::AddEntry(const std::string& name, std::string_view data, uint32_t dosDateTime,
                           uint32_t externalAttributes) {
    return AddEntry(name, data, ZipEntryMeta{dosDateTime, externalAttributes, false});
}

Status ZipWriter::AddEntry(const std::string& name, std::string_view data,
                           const ZipEntryMeta& meta) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen, name);
    const std::string stored = SafeCanonicalName(name);
    if (stored.empty())
        return Status(StatusCode::UnsafeName, name);
    Status status = impl_->Begin(stored, meta.dosDateTime, meta.externalAttributes, "", data.size(),
                                 meta.utf8Name);
    if (!status)
        return status;
    return impl_->End(impl_->Write(data));
}

Status ZipWriter::CopyEntry(ZipReader& source) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen, impl_->path);
    ZipEntryInfo info;
    if (!source.GetStoredEntryInfo(info))
        return Status(source.IsOpen() ? StatusCode::NotFound : StatusCode::NotOpen, source.path());
    const std::string stored = SafeCanonicalName(info.name);
    if (stored.empty())
        return Status(StatusCode::UnsafeName, info.name);
    return Copy(
        source, info, stored,
        ZipEntryMeta{info.dosDateTime, info.externalAttributes, (info.flags & kZipFlagUtf8) != 0},
        info.comment);
}

Status ZipWriter::CopyEntryAs(ZipReader& source, const std::string& name,
                              const ZipEntryMeta& meta) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen, impl_->path);
    ZipEntryInfo info;
    if (!source.GetStoredEntryInfo(info))
        return Status(source.IsOpen() ? StatusCode::NotFound : StatusCode::NotOpen, source.path());
    const std::string stored = SafeCanonicalName(name);
    if (stored.empty() || stored.back() == '/')
        return Status(StatusCode::UnsafeName, name);
    return Copy(source, info, stored, meta, "");
}

Status ZipWriter::Copy(ZipReader& source, const ZipEntryInfo& info, const std::string& name,
                       const ZipEntryMeta& meta, const std::string& comment) {
    // What can be refused before the entry is begun is refused then.
    if ((info.compressionMethod != 0 && info.compressionMethod != 8) ||
        (info.flags & kFlagEncrypted))
        return Status(StatusCode::Unsupported, source.path());
    Status status = impl_->Begin(name, meta.dosDateTime, meta.externalAttributes, comment,
                                 static_cast<uint64_t>(info.uncompressedSize), meta.utf8Name);
    if (!status)
        return status;
    // ReadCurrentEntry's status, including a stop or write failure returned by the callback,
    // decides whether End keeps the entry or breaks the archive.
    return impl_->End(
        source.ReadCurrentEntry([this](std::string_view piece) { return impl_->Write(piece); }));
}

Status ZipWriter::Close() {
    return Finish(false);
}

Status ZipWriter::CloseAndSync() {
    return Finish(true);
}

Status ZipWriter::Finish(bool sync) {
    if (!IsOpen())
        return Status(StatusCode::NotOpen);
    // Syncing is asked for only when no failure was recorded.
    impl_->stream.SetSyncOnClose(sync && impl_->broken);
    // zipClose runs even for a broken archive, so the file is closed and the handle cleared either
    // way.
    int rc = zipClose(impl_->zip, nullptr);
    impl_->zip = nullptr;
    impl_->stream.SetSyncOnClose(false);
    if (!impl_->broken)
        return impl_->broken;
    if (rc != ZIP_OK || impl_->stream.HasError())
        return impl_->WriteFailure();
    // The zip64 completion reopens the finished file, and it is synced too when CloseAndSync was
    // called.
    return CompleteZip64End(impl_->path, impl_->entries.size(), sync);
}

std::string CanonicalEntryName(std::string_view name) {
    std::string canonical;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        // Empty and "." parts vanish while ".." is kept. "a\\.\\b\\" gives "a/b/", and "//" gives
        // "".
        if (!part.empty() && part != ".") {
            if (!canonical.empty())
                canonical += '/';
            canonical.append(part);
        }
        start = end + 1;
    }
    if (!canonical.empty() && IsSeparator(name.back()))
        canonical += '/';
    return canonical;
}

} // namespace qm
