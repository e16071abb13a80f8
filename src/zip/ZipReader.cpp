#include "zip/ZipReader.h"

#include "util/StringUtil.h"
#include "zip/DirectoryRule.h"
#include "zip/FileUtils.h"
#include "zip/ZipIo.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

namespace {

constexpr size_t kMaxName = 260;
constexpr size_t kMaxComment = 255;
constexpr size_t kCopyPiece = 2048;
constexpr size_t kOutputBuffer = 64 * 1024;
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint64_t kEndRecordSize = 22; // end record without its comment
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint32_t kFlagEncrypted = 0x01;
// Deflate cannot expand data more than about 1032 to 1: the most an entry can hold.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Path without the extension of its last component ("/a/b.zip" -> "/a/b").
std::string WithoutExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

size_t LastSeparator(const std::string& name) {
    return name.find_last_of("/\\");
}

std::string FilePart(const std::string& name) {
    size_t sep = LastSeparator(name);
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

bool HasExtension(const std::string& name, const std::string& extension) {
    std::string file = FilePart(name);
    size_t dot = file.find_last_of('.');
    return dot != std::string::npos && EqualsNoCase(file.substr(dot + 1), extension);
}

} // namespace

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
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

struct ZipReader::Impl {
    ZipReadStream stream;
    unzFile zip = nullptr;
    std::string path; // full path of the open archive
    // An archive of no entries whose end record starts the file: minizip takes a record at
    // offset 0 for none at all, yet it is what zip programs write for an empty archive.
    bool emptyArchive = false;
    uint64_t entryCount = 0;
    uint64_t index = 0;    // of the current entry
    bool tooLarge = false; // an entry of 4 GiB or more
    std::vector<char> name = std::vector<char>(512);
    std::vector<char> comment = std::vector<char>(256);
    std::vector<char> piece = std::vector<char>(kCopyPiece);
    std::vector<unsigned char> tailBytes;

    // A failure of the archive: a read the system refused, else `code`.
    Status Failure(StatusCode code) const {
        if (stream.HasError())
            return Status(StatusCode::ReadFailed, path, stream.errorNumber());
        return Status(code, path);
    }

    // Reads the current entry's record; `rawName` is the stored name up to any NUL.
    bool ReadCurrent(unz_file_info64& info, std::string& rawName, std::string* entryComment) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            char* commentBuf = entryComment ? comment.data() : nullptr;
            uLong commentSize = entryComment ? static_cast<uLong>(comment.size()) : 0;
            if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()),
                                        nullptr, 0, commentBuf, commentSize) != UNZ_OK)
                return false;
            // Without room for the NUL minizip returns a cut name; grow and read again.
            bool grow = false;
            if (info.size_filename + 1 > name.size()) {
                name.resize(info.size_filename + 1);
                grow = true;
            }
            if (entryComment && info.size_file_comment + 1 > comment.size()) {
                comment.resize(info.size_file_comment + 1);
                grow = true;
            }
            if (!grow) {
                rawName.assign(name.data(), ::strnlen(name.data(), info.size_filename));
                if (entryComment)
                    entryComment->assign(comment.data(),
                                         ::strnlen(comment.data(), info.size_file_comment));
                return true;
            }
        }
        return false;
    }

    bool ReadRawName(std::string& rawName) {
        unz_file_info64 info;
        return ReadCurrent(info, rawName, nullptr);
    }

    bool FillInfo(ZipEntryInfo& info, bool asStored) {
        info = ZipEntryInfo{};
        if (!zip)
            return false;
        unz_file_info64 raw;
        std::string rawName;
        std::string rawComment;
        if (!ReadCurrent(raw, rawName, &rawComment))
            return false;
        if (!asStored) {
            if (rawName.size() > kMaxName)
                rawName.resize(kMaxName);
            if (rawComment.size() > kMaxComment)
                rawComment.resize(kMaxComment);
            for (char& c : rawName)
                if (c == '/')
                    c = '\\';
        }
        info.name = std::move(rawName);
        info.comment = std::move(rawComment);
        info.versionMadeBy = static_cast<uint32_t>(raw.version);
        info.versionNeeded = static_cast<uint32_t>(raw.version_needed);
        info.flags = static_cast<uint32_t>(raw.flag);
        info.compressionMethod = static_cast<uint32_t>(raw.compression_method);
        info.dosDateTime = static_cast<uint32_t>(raw.dosDate);
        info.crc = static_cast<uint32_t>(raw.crc);
        info.compressedSize = static_cast<uint32_t>(raw.compressed_size);
        info.uncompressedSize = static_cast<uint32_t>(raw.uncompressed_size);
        info.internalAttributes = static_cast<uint32_t>(raw.internal_fa);
        info.externalAttributes = static_cast<uint32_t>(raw.external_fa);
        info.isFolder = (info.externalAttributes & kDosFolder) != 0;
        return true;
    }

    // minizip accepts an end record that the file cuts short and reads the missing fields
    // as zeros; the record it found (the last signature in the tail) must be complete, and
    // its comment must not run past the end of the file (bytes after it, such as the
    // padding of an old transfer, are let be).
    bool HasCompleteEndRecord() {
        uint64_t size = stream.FileSize();
        uint64_t tail = std::min<uint64_t>(size, 0xffff + kEndRecordSize);
        std::vector<unsigned char>& bytes = tailBytes;
        bytes.resize(static_cast<size_t>(tail));
        if (!stream.Seek(size - tail, ZLIB_FILEFUNC_SEEK_SET) ||
            stream.Read(bytes.data(), bytes.size()) != bytes.size())
            return false;
        if (bytes.size() < 4)
            return false;
        for (size_t i = bytes.size() - 3; i-- > 0;) {
            if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x05 &&
                bytes[i + 3] == 0x06) {
                if (i + kEndRecordSize > bytes.size())
                    return false;
                const size_t commentLength = bytes[i + 20] | bytes[i + 21] << 8;
                return i + kEndRecordSize + commentLength <= bytes.size();
            }
        }
        return false;
    }

    // Whether the file is nothing but an end record of an empty archive (and its comment):
    // Ok when it is, NotAZip when it is not, or why it could not be read.
    Status CheckBareEndRecord() {
        bool bare = false;
        Status opened = stream.OpenFile(path.c_str());
        if (!opened)
            return opened;
        uint64_t size = stream.FileSize();
        std::vector<unsigned char> file;
        if (size >= kEndRecordSize && size <= kEndRecordSize + 0xffff) {
            file.resize(static_cast<size_t>(size));
            if (stream.Read(file.data(), file.size()) != file.size())
                file.clear();
        }
        if (!file.empty()) {
            const unsigned char* record = file.data();
            auto u16 = [record](int at) { return record[at] | record[at + 1] << 8; };
            bool zeros = true;
            for (int at = 4; at < 20; ++at)
                zeros = zeros && record[at] == 0; // disks, counts, size and offset
            // The end record is the last one in the file, as every reader takes it: another
            // signature after this one (in its comment or the padding) is the one to judge.
            static const unsigned char kSignature[4] = {0x50, 0x4b, 0x05, 0x06};
            const bool last = std::search(file.begin() + 1, file.end(), std::begin(kSignature),
                                          std::end(kSignature)) == file.end();
            bare = std::equal(std::begin(kSignature), std::end(kSignature), record) && zeros &&
                   last && static_cast<uint64_t>(u16(20)) <= size - kEndRecordSize;
        }
        stream.CloseFile();
        return bare ? Status::Ok() : Failure(StatusCode::NotAZip);
    }

    // `size` bytes at `offset` of the file; false when they are not all there.
    bool ReadAt(uint64_t offset, unsigned char* out, size_t size) {
        return stream.Seek(offset, ZLIB_FILEFUNC_SEEK_SET) && stream.Read(out, size) == size;
    }

    // The last `signature` ("PK" and two bytes) among the positions minizip searches: the
    // last 64 KiB but one byte of the file. 0 when there is none (as for minizip).
    uint64_t LastSignature(unsigned char third, unsigned char fourth) {
        const uint64_t size = stream.FileSize();
        const uint64_t back = std::min<uint64_t>(size, 0xffff);
        const uint64_t from = size - back;
        if (tailBytes.size() < back)
            return 0;
        const unsigned char* bytes = tailBytes.data() + (tailBytes.size() - back);
        for (size_t i = back >= 4 ? back - 3 : 0; i-- > 0;)
            if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == third &&
                bytes[i + 3] == fourth)
                return from + i;
        return 0;
    }

    // Where minizip took the directory from, found the way it finds it: the zip64 end
    // record that the last zip64 locator names, when that holds a zip64 signature, else
    // the last end record. `end` is where that record begins: the directory ends there.
    struct DirectoryPlace {
        uint64_t end = 0;
        uint64_t size = 0;
        uint64_t count = 0;
    };
    bool LocateDirectory(DirectoryPlace& place) {
        auto u16 = [](const unsigned char* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8; };
        auto u32 = [&u16](const unsigned char* p) { return u16(p) | u16(p + 2) << 16; };
        auto u64 = [&u32](const unsigned char* p) { return u32(p) | u32(p + 4) << 32; };
        if (uint64_t locator = LastSignature(0x06, 0x07)) {
            unsigned char bytes[56];
            if (ReadAt(locator, bytes, 20) && u32(bytes + 4) == 0 && u32(bytes + 16) == 1) {
                const uint64_t record = u64(bytes + 8);
                if (ReadAt(record, bytes, 4) && u32(bytes) == 0x06064b50) {
                    if (!ReadAt(record, bytes, sizeof bytes))
                        return false;
                    place = {record, u64(bytes + 40), u64(bytes + 24)};
                    return true;
                }
            }
        }
        const uint64_t end = LastSignature(0x05, 0x06);
        unsigned char bytes[kEndRecordSize];
        if (end == 0 || !ReadAt(end, bytes, sizeof bytes))
            return false;
        place = {end, u32(bytes + 12), u16(bytes + 10)};
        return true;
    }

    // The entry count is what the end record claims, and the directory must end where that
    // many records end (DirectoryHoldsClaimedCount); then every record must be one minizip
    // can read. So a damaged directory fails here, not halfway through a listing that would
    // look complete, and no reader walks past the count.
    bool CheckDirectory() {
        unz_global_info64 global;
        DirectoryPlace place;
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || !LocateDirectory(place) ||
            place.count != global.number_entry || place.size > place.end)
            return false;
        const uint64_t start = place.end - place.size;
        if (!DirectoryHoldsClaimedCount(
                place.size, place.count,
                [this, start](uint64_t offset, unsigned char* out, size_t size) {
                    return ReadAt(start + offset, out, size);
                }))
            return false;
        entryCount = place.count;
        for (uint64_t i = 0; i < entryCount; ++i)
            if ((i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip)) != UNZ_OK)
                return false;
        return GoToFirst() || entryCount == 0;
    }

    // Steps through the directory, never past the claimed count (minizip would go on past
    // a count of 0 or 65,535 to whatever follows).
    bool GoToFirst() {
        if (!zip || entryCount == 0 || unzGoToFirstFile(zip) != UNZ_OK)
            return false;
        index = 0;
        return true;
    }
    bool GoToNext() {
        if (!zip || index + 1 >= entryCount || unzGoToNextFile(zip) != UNZ_OK)
            return false;
        ++index;
        return true;
    }

    // Opens the current entry's data for reading; `raw` receives its record.
    Status OpenEntry(unz_file_info64& raw) {
        if (!zip)
            return Status(emptyArchive ? StatusCode::NotFound : StatusCode::NotOpen, path);
        std::string rawName;
        if (!ReadCurrent(raw, rawName, nullptr))
            return Failure(StatusCode::Damaged);
        if ((raw.compression_method != kMethodStored &&
             raw.compression_method != kMethodDeflated) ||
            (raw.flag & kFlagEncrypted))
            return Status(StatusCode::Unsupported, path);
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return Failure(StatusCode::Damaged);
        return Status::Ok();
    }

    // Reads the data of the entry opened by OpenEntry into `sink` (may be empty) piece by
    // piece and closes it. Ok only when exactly `expectedSize` bytes came out with the
    // CRC-32 the directory states.
    Status ReadOpened(const EntrySink& sink, uint64_t expectedSize) {
        uint64_t total = 0;
        Status status;
        for (;;) {
            int n = unzReadCurrentFile(zip, piece.data(), static_cast<unsigned>(piece.size()));
            if (n < 0) {
                status = Failure(StatusCode::Damaged);
                break;
            }
            if (n == 0)
                break;
            if (sink) {
                status = sink(std::string_view(piece.data(), static_cast<size_t>(n)));
                if (!status)
                    break;
            }
            total += static_cast<uint64_t>(n);
        }
        // After a complete read this reports a CRC mismatch as UNZ_CRCERROR.
        int rc = unzCloseCurrentFile(zip);
        if (!status)
            return status;
        if (stream.HasError() || total != expectedSize)
            return Failure(StatusCode::Damaged);
        if (rc == UNZ_CRCERROR)
            return Status(StatusCode::CrcMismatch, path);
        if (rc != UNZ_OK)
            return Failure(StatusCode::Damaged);
        return Status::Ok();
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
    std::string full = FullPath(path);
    impl_->path = full;
    zlib_filefunc64_def functions;
    impl_->stream.FillFunctions(functions);
    impl_->zip = unzOpen2_64(full.c_str(), &functions);
    if (!impl_->zip) {
        Status status = impl_->stream.openStatus();
        if (status && impl_->stream.HasError())
            status = impl_->Failure(StatusCode::NotAZip);
        else if (status)
            status = impl_->CheckBareEndRecord();
        if (!status) {
            Close();
            return status;
        }
        impl_->emptyArchive = true;
        defaultFolder_ = WithoutExtension(full);
        return Status::Ok();
    }
    // A read that failed on the way fails the open, even if minizip got over it.
    if (!impl_->HasCompleteEndRecord() || !impl_->CheckDirectory() || impl_->stream.HasError()) {
        Status status = impl_->Failure(StatusCode::NotAZip);
        Close();
        return status;
    }
    defaultFolder_ = WithoutExtension(full);
    return Status::Ok();
}

void ZipReader::Close() {
    if (impl_->zip) {
        unzCloseCurrentFile(impl_->zip);
        unzClose(impl_->zip);
    }
    impl_->zip = nullptr;
    impl_->emptyArchive = false;
    impl_->entryCount = 0;
    impl_->index = 0;
    impl_->path.clear();
    defaultFolder_.clear();
}

bool ZipReader::IsOpen() const {
    return impl_->zip != nullptr || impl_->emptyArchive;
}

Status ZipReader::ReadError() const {
    return impl_->stream.HasError()
               ? Status(StatusCode::ReadFailed, impl_->path, impl_->stream.errorNumber())
               : Status::Ok();
}

const std::string& ZipReader::path() const {
    return impl_->path;
}

int ZipReader::GetEntryCount() {
    if (!IsOpen() || impl_->entryCount > static_cast<uint64_t>(INT32_MAX))
        return 0;
    return static_cast<int>(impl_->entryCount);
}

bool ZipReader::GetEntryInfo(ZipEntryInfo& info) {
    return impl_->FillInfo(info, false);
}

bool ZipReader::GetStoredEntryInfo(ZipEntryInfo& info) {
    return impl_->FillInfo(info, true);
}

bool ZipReader::GotoFirstEntry(const std::string& extension) {
    if (!impl_->GoToFirst())
        return false;
    if (extension.empty())
        return true;
    std::string name;
    if (impl_->ReadRawName(name) && HasExtension(name, extension))
        return true;
    return GotoNextEntry(extension);
}

bool ZipReader::GotoNextEntry(const std::string& extension) {
    if (!impl_->zip)
        return false;
    std::string name;
    while (impl_->GoToNext()) {
        if (extension.empty())
            return true;
        if (impl_->ReadRawName(name) && HasExtension(name, extension))
            return true;
    }
    return false;
}

bool ZipReader::LocateEntry(const std::string& name, bool ignorePath) {
    if (!impl_->zip || name.empty())
        return false;
    unz64_file_pos previous;
    bool havePrevious = unzGetFilePos64(impl_->zip, &previous) == UNZ_OK;
    const uint64_t previousIndex = impl_->index;
    std::string stored;
    for (bool more = impl_->GoToFirst(); more; more = impl_->GoToNext())
        if (impl_->ReadRawName(stored) && EqualsNoCase(stored, name))
            return true;
    if (ignorePath) {
        for (bool more = impl_->GoToFirst(); more; more = impl_->GoToNext())
            if (impl_->ReadRawName(stored) && EqualsNoCase(FilePart(stored), name))
                return true;
    }
    if (havePrevious && unzGoToFilePos64(impl_->zip, &previous) == UNZ_OK)
        impl_->index = previousIndex;
    return false;
}

Status ZipReader::ReadCurrentEntry(const EntrySink& sink) {
    unz_file_info64 raw;
    Status status = impl_->OpenEntry(raw);
    return status ? impl_->ReadOpened(sink, raw.uncompressed_size) : status;
}

Status ZipReader::ReadCurrentEntry(std::string& out, uint64_t maxSize) {
    out.clear();
    unz_file_info64 raw;
    Status status = impl_->OpenEntry(raw);
    if (!status)
        return status;
    if (raw.uncompressed_size > maxSize) {
        unzCloseCurrentFile(impl_->zip);
        return Status(StatusCode::TooLarge, impl_->path);
    }
    // The directory's word on the size is reserved only as far as the file can back it.
    uint64_t compressed = std::min<uint64_t>(raw.compressed_size, impl_->stream.FileSize());
    uint64_t canHold = raw.compression_method == kMethodStored      ? compressed
                       : compressed > UINT64_MAX / kMaxDeflateRatio ? UINT64_MAX
                                                                    : compressed * kMaxDeflateRatio;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(raw.uncompressed_size, canHold)));
    status = impl_->ReadOpened(
        [&](std::string_view piece) {
            if (out.size() + piece.size() > maxSize)
                return Status(StatusCode::TooLarge, impl_->path);
            out.append(piece);
            return Status::Ok();
        },
        raw.uncompressed_size);
    if (!status)
        out.clear();
    return status;
}

Status ZipReader::ExtractEntry(const std::string& folder, bool ignorePath) {
    if (!impl_->zip)
        return Status(StatusCode::NotOpen, impl_->path);
    ZipEntryInfo info;
    if (!GetEntryInfo(info))
        return impl_->Failure(StatusCode::Damaged);
    if (!IsSafeEntryName(info.name))
        return Status(StatusCode::UnsafeName, info.name);
    std::string base = folder.empty() ? defaultFolder_ : folder;
    if (!CreateFolderPath(base))
        return Status(StatusCode::WriteFailed, base, errno);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();

    std::string relative = ReplaceAll(info.name, "\\", "/");
    // A name ending in a separator is a folder even when the attributes do not say so
    // (zips made on other systems often leave the DOS bits empty).
    if (info.isFolder || relative.back() == '/') {
        std::string made = base + "/" + relative;
        return CreateFolderPath(made) ? Status::Ok() : Status(StatusCode::WriteFailed, made, errno);
    }
    if (ignorePath)
        relative = FilePart(relative);
    std::string target = base + "/" + relative;
    if (!CreateParentFolder(target))
        return Status(StatusCode::WriteFailed, target, errno);

    // A read-only file is not replaced (root could write it anyway); never write through
    // a symbolic link, never into a FIFO or device.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Status(StatusCode::NotRegularFile, target);
        if (!(st.st_mode & S_IWUSR))
            return Status(StatusCode::WriteFailed, target, EACCES);
    }

    // Open the entry first: an unsupported method or a damaged header leaves an existing
    // file as it was.
    unz_file_info64 raw;
    Status status = impl_->OpenEntry(raw);
    if (!status)
        return status;
    int fd = ::open(target.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        unzCloseCurrentFile(impl_->zip);
        return Status(StatusCode::NotRegularFile, target);
    }
    FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        int error = errno;
        unzCloseCurrentFile(impl_->zip);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target.c_str());
        }
        return Status(StatusCode::WriteFailed, target, error);
    }
    std::setvbuf(out, nullptr, _IOFBF, kOutputBuffer);
    status = impl_->ReadOpened(
        [&](std::string_view piece) {
            if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size())
                return Status(StatusCode::WriteFailed, target, errno);
            return Status::Ok();
        },
        raw.uncompressed_size);
    if (std::fclose(out) != 0 && status)
        status = Status(StatusCode::WriteFailed, target, errno);
    if (!status) {
        // Half a file, or one whose data does not match its CRC, must not pass for the real one.
        ::unlink(target.c_str());
        return status;
    }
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
    if (GetEntryCount() == 0 || !GotoFirstEntry())
        return Status(StatusCode::NotFound, impl_->path); // nothing to unpack
    if (folder.empty())
        return Status(StatusCode::NotFound);
    if (!CreateFolderPath(folder))
        return Status(StatusCode::WriteFailed, folder, errno);
    do {
        Status status = ExtractEntry(folder, ignorePath);
        if (!status)
            return status;
    } while (GotoNextEntry());
    return Status::Ok();
}

Status ZipReader::UnzipToFolder(const std::string& zipPath, const std::string& folder,
                                bool ignorePath) {
    ZipReader reader;
    Status status = reader.Open(zipPath);
    return status ? reader.ExtractAll(folder, ignorePath) : status;
}

Status ZipReader::VerifyAllEntries() {
    if (impl_->emptyArchive)
        return Status::Ok();
    if (!impl_->zip)
        return Status(StatusCode::NotOpen);
    Status status;
    for (bool more = impl_->GoToFirst(); status && more; more = impl_->GoToNext())
        status = ReadCurrentEntry(EntrySink());
    // A walk that stopped before the claimed count did not read everything.
    if (status && impl_->entryCount > 0 && impl_->index + 1 != impl_->entryCount)
        status = impl_->Failure(StatusCode::NotAZip);
    impl_->GoToFirst();
    return status;
}

} // namespace qm
