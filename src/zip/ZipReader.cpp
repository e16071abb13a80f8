#include "zip/ZipReader.h"

#include "util/StringUtil.h"
#include "zip/ZipIo.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
constexpr uint64_t kCentralRecordSize = 46; // fixed part of one directory record

std::string FullPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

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
    // An archive of no entries whose end record starts the file: minizip takes a record at
    // offset 0 for none at all, yet it is what zip programs write for an empty archive.
    bool emptyArchive = false;
    uint64_t entryCount = 0;
    std::vector<char> name = std::vector<char>(512);
    std::vector<char> comment = std::vector<char>(256);
    std::vector<char> piece = std::vector<char>(kCopyPiece);
    std::vector<unsigned char> tailBytes;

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

    // minizip accepts an end record that the file cuts short and reads the missing fields
    // as zeros; the record it found (the last signature in the tail) must be complete.
    bool HasCompleteEndRecord() {
        constexpr uint64_t kEndRecord = 22;
        uint64_t size = stream.FileSize();
        uint64_t tail = std::min<uint64_t>(size, 0xffff + kEndRecord);
        std::vector<unsigned char>& bytes = tailBytes;
        bytes.resize(static_cast<size_t>(tail));
        if (!stream.Seek(size - tail, ZLIB_FILEFUNC_SEEK_SET) ||
            stream.Read(bytes.data(), bytes.size()) != bytes.size())
            return false;
        if (bytes.size() < 4)
            return false;
        for (size_t i = bytes.size() - 3; i-- > 0;) {
            if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x05 &&
                bytes[i + 3] == 0x06)
                return i + kEndRecord <= bytes.size();
        }
        return false;
    }

    // Whether the file is nothing but an end record of an empty archive (and its comment).
    bool IsBareEndRecord(const std::string& path) {
        constexpr uint64_t kEndRecord = 22;
        bool bare = false;
        if (stream.OpenFile(path.c_str())) {
            uint64_t size = stream.FileSize();
            unsigned char record[kEndRecord];
            if (size >= kEndRecord && size <= kEndRecord + 0xffff &&
                stream.Read(record, sizeof record) == sizeof record) {
                auto u16 = [&record](int at) { return record[at] | record[at + 1] << 8; };
                bool zeros = true;
                for (int at = 4; at < 20; ++at)
                    zeros = zeros && record[at] == 0; // disks, counts, size and offset
                bare = record[0] == 0x50 && record[1] == 0x4b && record[2] == 0x05 &&
                       record[3] == 0x06 && zeros &&
                       static_cast<uint64_t>(u16(20)) == size - kEndRecord;
            }
            stream.CloseFile();
        }
        return bare;
    }

    // Walks the whole directory once, so a truncated or damaged one fails here and not
    // halfway through a listing that would look complete.
    bool CheckDirectory(uint64_t fileSize) {
        unz_global_info64 global;
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
            return false;
        if (global.number_entry > fileSize / kCentralRecordSize)
            return false;
        entryCount = global.number_entry;
        if (entryCount == 0)
            return true;
        uint64_t walked = 0;
        int rc = unzGoToFirstFile(zip);
        while (rc == UNZ_OK) {
            ++walked;
            rc = unzGoToNextFile(zip);
        }
        if (rc != UNZ_END_OF_LIST_OF_FILE || walked != entryCount)
            return false;
        return unzGoToFirstFile(zip) == UNZ_OK;
    }

    // Reads the data of the current entry, opened with unzOpenCurrentFile, into `sink` (may
    // be null) piece by piece and closes it. True only when exactly `expectedSize` bytes
    // came out and the CRC-32 matched.
    bool CopyOpened(FILE* sink, uint64_t expectedSize) {
        uint64_t total = 0;
        bool ok = true;
        for (;;) {
            int n = unzReadCurrentFile(zip, piece.data(), static_cast<unsigned>(piece.size()));
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (sink && std::fwrite(piece.data(), 1, static_cast<size_t>(n), sink) !=
                            static_cast<size_t>(n)) {
                ok = false;
                break;
            }
            total += static_cast<uint64_t>(n);
        }
        // After a complete read this reports a CRC mismatch as UNZ_CRCERROR.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        return ok && total == expectedSize;
    }
};

ZipReader::ZipReader() : impl_(new Impl) {}

ZipReader::~ZipReader() {
    Close();
    delete impl_;
}

bool ZipReader::Open(const std::string& path) {
    Close();
    if (path.empty())
        return false;
    std::string full = FullPath(path);
    zlib_filefunc64_def functions;
    impl_->stream.FillFunctions(functions);
    impl_->zip = unzOpen2_64(full.c_str(), &functions);
    if (!impl_->zip) {
        if (!impl_->IsBareEndRecord(full))
            return false;
        impl_->emptyArchive = true;
        defaultFolder_ = WithoutExtension(full);
        return true;
    }
    if (!impl_->HasCompleteEndRecord() || !impl_->CheckDirectory(impl_->stream.FileSize())) {
        Close();
        return false;
    }
    defaultFolder_ = WithoutExtension(full);
    return true;
}

void ZipReader::Close() {
    if (impl_->zip) {
        unzCloseCurrentFile(impl_->zip);
        unzClose(impl_->zip);
    }
    impl_->zip = nullptr;
    impl_->emptyArchive = false;
    impl_->entryCount = 0;
    defaultFolder_.clear();
}

bool ZipReader::IsOpen() const {
    return impl_->zip != nullptr || impl_->emptyArchive;
}

int ZipReader::GetEntryCount() {
    if (!IsOpen() || impl_->entryCount > static_cast<uint64_t>(INT32_MAX))
        return 0;
    return static_cast<int>(impl_->entryCount);
}

bool ZipReader::GetEntryInfo(ZipEntryInfo& info) {
    info = ZipEntryInfo{};
    if (!impl_->zip)
        return false;
    unz_file_info64 raw;
    std::string name;
    std::string comment;
    if (!impl_->ReadCurrent(raw, name, &comment))
        return false;
    if (name.size() > kMaxName)
        name.resize(kMaxName);
    if (comment.size() > kMaxComment)
        comment.resize(kMaxComment);
    for (char& c : name)
        if (c == '/')
            c = '\\';
    info.name = std::move(name);
    info.comment = std::move(comment);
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

bool ZipReader::GotoFirstEntry(const std::string& extension) {
    if (!impl_->zip || unzGoToFirstFile(impl_->zip) != UNZ_OK)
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
    while (unzGoToNextFile(impl_->zip) == UNZ_OK) {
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
    std::string stored;
    for (int rc = unzGoToFirstFile(impl_->zip); rc == UNZ_OK; rc = unzGoToNextFile(impl_->zip))
        if (impl_->ReadRawName(stored) && EqualsNoCase(stored, name))
            return true;
    if (ignorePath) {
        for (int rc = unzGoToFirstFile(impl_->zip); rc == UNZ_OK; rc = unzGoToNextFile(impl_->zip))
            if (impl_->ReadRawName(stored) && EqualsNoCase(FilePart(stored), name))
                return true;
    }
    if (havePrevious)
        unzGoToFilePos64(impl_->zip, &previous);
    return false;
}

bool ZipReader::ExtractEntry(const std::string& folder, bool ignorePath) {
    if (!impl_->zip)
        return false;
    ZipEntryInfo info;
    if (!GetEntryInfo(info) || !IsSafeEntryName(info.name))
        return false;
    std::string base = folder.empty() ? defaultFolder_ : folder;
    if (!CreateFolderPath(base))
        return false;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base == "/")
        base.clear();

    std::string relative = ReplaceAll(info.name, "\\", "/");
    // A name ending in a separator is a folder even when the attributes do not say so
    // (zips made on other systems often leave the DOS bits empty).
    if (info.isFolder || relative.back() == '/')
        return CreateFolderPath(base + "/" + relative);
    if (ignorePath)
        relative = FilePart(relative);
    std::string target = base + "/" + relative;
    if (!CreateParentFolder(target))
        return false;

    // A read-only file is not replaced (root could write it anyway); never write through
    // a symbolic link.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 &&
        (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))))
        return false;

    unz_file_info64 raw;
    std::string rawName;
    // Open the entry first: an unsupported method or a damaged header leaves an existing
    // file as it was.
    if (!impl_->ReadCurrent(raw, rawName, nullptr) || unzOpenCurrentFile(impl_->zip) != UNZ_OK)
        return false;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        unzCloseCurrentFile(impl_->zip);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(target.c_str());
        }
        return false;
    }
    std::setvbuf(out, nullptr, _IOFBF, kOutputBuffer);
    bool ok = impl_->CopyOpened(out, raw.uncompressed_size);
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        // Half a file, or one whose data does not match its CRC, must not pass for the real one.
        ::unlink(target.c_str());
        return false;
    }
    SetFileTimeFromDos(target, info.dosDateTime);
    if (info.externalAttributes & kDosReadOnly) {
        if (::stat(target.c_str(), &st) == 0)
            ::chmod(target.c_str(), st.st_mode & 07777 & ~static_cast<mode_t>(0222));
    }
    return true;
}

bool ZipReader::ExtractAll(const std::string& folder, bool ignorePath) {
    if (!impl_->zip || folder.empty() || !CreateFolderPath(folder))
        return false;
    if (GetEntryCount() == 0 || !GotoFirstEntry())
        return false;
    do {
        if (!ExtractEntry(folder, ignorePath))
            return false;
    } while (GotoNextEntry());
    return true;
}

bool ZipReader::UnzipToFolder(const std::string& zipPath, const std::string& folder,
                              bool ignorePath) {
    ZipReader reader;
    if (!reader.Open(zipPath))
        return false;
    bool ok = reader.ExtractAll(folder, ignorePath);
    reader.Close();
    return ok;
}

bool ZipReader::VerifyAllEntries() {
    if (impl_->emptyArchive)
        return true;
    if (!impl_->zip)
        return false;
    bool ok = true;
    if (impl_->entryCount > 0) {
        int rc = unzGoToFirstFile(impl_->zip);
        for (; ok && rc == UNZ_OK; rc = unzGoToNextFile(impl_->zip)) {
            unz_file_info64 raw;
            std::string name;
            ok = impl_->ReadCurrent(raw, name, nullptr) &&
                 unzOpenCurrentFile(impl_->zip) == UNZ_OK &&
                 impl_->CopyOpened(nullptr, raw.uncompressed_size);
        }
        ok = ok && rc == UNZ_END_OF_LIST_OF_FILE;
    }
    unzGoToFirstFile(impl_->zip);
    return ok;
}

} // namespace qm
