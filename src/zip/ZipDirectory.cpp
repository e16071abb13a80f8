#include "zip/ZipDirectory.h"

#include "zip/FileOps.h"
#include "zip/LittleEndian.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kRecordSignature = 0x02014b50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kLocatorSize = 20;
constexpr uint64_t kEnd64Size = 56;
constexpr uint64_t kRecordSize = 46;
// The end record lies at most this far from the end of the file: itself and the longest
// comment its length field can state.
constexpr uint64_t kEndWindow = kEndRecordSize + 0xffff;
// The first read: the end record and, for an ordinary zip, the whole directory. Two pages
// of the file at most, one when the zip ends on a page boundary.
constexpr uint64_t kTailRead = 4096;
constexpr size_t kKeptRoom = 1 << 20;
constexpr size_t kMaxListedName = 260;
constexpr size_t kMaxListedComment = 255;
constexpr uint16_t kZip64ExtraId = 0x0001;

// The bytes up to the first NUL: what minizip hands over as a C string.
std::string_view UpToNul(const unsigned char* p, size_t size) {
    const void* nul = std::memchr(p, 0, size);
    if (nul)
        size = static_cast<size_t>(static_cast<const unsigned char*>(nul) - p);
    return {reinterpret_cast<const char*>(p), size};
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Whether `a` and `b` are the same once "/" and "\\" count as one.
bool SameListedText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(IsSeparator(a[i]) && IsSeparator(b[i])))
            return false;
    return true;
}

Status NotAZip() {
    return Status(StatusCode::NotAZip);
}

} // namespace

void AssignListedName(std::string& out, std::string_view storedName) {
    const std::string_view listed = storedName.substr(0, kMaxListedName);
    out.resize(listed.size());
    char* to = out.data();
    for (size_t i = 0; i < listed.size(); ++i)
        to[i] = listed[i] == '/' ? '\\' : listed[i];
}

void FillEntryInfo(const ZipDirectoryEntry& entry, ZipEntryInfo& info, bool asStored) {
    info = ZipEntryInfo{};
    if (asStored) {
        info.name.assign(entry.name);
        info.comment.assign(entry.comment);
    } else {
        AssignListedName(info.name, entry.name);
        info.comment.assign(entry.comment.substr(0, kMaxListedComment));
    }
    info.versionMadeBy = entry.versionMadeBy;
    info.versionNeeded = entry.versionNeeded;
    info.flags = entry.flags;
    info.compressionMethod = entry.compressionMethod;
    info.dosDateTime = entry.dosDateTime;
    info.crc = entry.crc;
    info.compressedSize = entry.compressedSize;
    info.uncompressedSize = entry.uncompressedSize;
    info.internalAttributes = entry.internalAttributes;
    info.externalAttributes = entry.externalAttributes;
    info.isFolder = (entry.externalAttributes & 0x10) != 0;
}

template <typename ReadBytes> Status ZipDirectory::Load(uint64_t fileSize, ReadBytes&& readBytes) {
    fileSize_ = fileSize;
    bufferStart_ = fileSize;
    buffer_.clear();
    // After a huge directory the spare room goes back; an ordinary one never needs it.
    if (spare_.capacity() > kKeptRoom)
        std::vector<unsigned char>().swap(spare_);
    auto at = [this](uint64_t position) { return buffer_.data() + (position - bufferStart_); };
    // Makes the buffer hold the file from `from` to its end, reading only what it does not
    // hold yet.
    auto extend = [&](uint64_t from) -> Status {
        if (from >= bufferStart_)
            return Status::Ok();
        const size_t have = buffer_.size();
        const size_t add = static_cast<size_t>(bufferStart_ - from);
        spare_.resize(have + add);
        Status read = readBytes(from, add, spare_.data());
        if (!read)
            return read;
        if (have > 0)
            std::memcpy(spare_.data() + add, buffer_.data(), have);
        buffer_.swap(spare_);
        bufferStart_ = from;
        return Status::Ok();
    };

    // The end record: the last signature within reach of the end, which must be whole
    // (minizip too takes the last one, even one that a comment holds).
    if (fileSize < 4)
        return NotAZip();
    const uint64_t windowStart = fileSize > kEndWindow ? fileSize - kEndWindow : 0;
    Status status = extend(fileSize > kTailRead ? fileSize - kTailRead : 0);
    uint64_t searchedFrom = fileSize - 3; // positions from here on hold no signature
    uint64_t end = UINT64_MAX;
    while (status) {
        const uint64_t low = std::max(bufferStart_, windowStart);
        for (uint64_t p = searchedFrom; p-- > low;) {
            const unsigned char* b = at(p);
            if (b[0] == 0x50 && b[1] == 0x4b && b[2] == 0x05 && b[3] == 0x06) {
                end = p;
                break;
            }
        }
        if (end != UINT64_MAX || low == windowStart)
            break;
        searchedFrom = low;
        status = extend(windowStart);
    }
    if (!status)
        return status;
    if (end == UINT64_MAX || fileSize - end < kEndRecordSize)
        return NotAZip();

    unsigned char record[kEndRecordSize];
    std::memcpy(record, at(end), sizeof record);
    // A comment that runs past the end of the file means the zip was cut short (bytes after
    // it, such as the padding of an old transfer, are let be), as ZipReader decides.
    if (Le16(record + 20) > fileSize - end - kEndRecordSize)
        return NotAZip();
    if (end == 0) {
        // An end record at the very start is an empty archive only as zip programs write
        // one: nothing but zeros. Bytes after its comment are padding, as above.
        for (int i = 4; i < 20; ++i)
            if (record[i] != 0)
                return NotAZip();
        return Status::Ok();
    }

    uint64_t count = 0, directorySize = 0, directoryOffset = 0, directoryEnd = end;
    bool zip64 = false;
    if (end > kLocatorSize) {
        // A zip64 locator right before the end record names the zip64 end record, which
        // then holds the counts, as minizip reads them.
        status = extend(end - kLocatorSize);
        if (!status)
            return status;
        const unsigned char* locator = at(end - kLocatorSize);
        const uint64_t end64 = Le64(locator + 8);
        // minizip takes a zip64 end record at offset 0 for none at all.
        if (Le32(locator) == kLocatorSignature && Le32(locator + 4) == 0 &&
            Le32(locator + 16) == 1 && end64 != 0 && end64 < fileSize && fileSize - end64 >= 4) {
            // minizip reads fields past the end of the file as zeros.
            unsigned char fields[kEnd64Size] = {};
            const size_t length = static_cast<size_t>(std::min(kEnd64Size, fileSize - end64));
            if (end64 >= bufferStart_) {
                std::memcpy(fields, at(end64), length);
            } else {
                status = readBytes(end64, length, fields);
                if (!status)
                    return status;
            }
            if (Le32(fields) == kEnd64Signature) {
                if (Le32(fields + 16) != 0 || Le32(fields + 20) != 0 ||
                    Le64(fields + 24) != Le64(fields + 32))
                    return NotAZip();
                count = Le64(fields + 32);
                directorySize = Le64(fields + 40);
                directoryOffset = Le64(fields + 48);
                directoryEnd = end64;
                zip64 = true;
            }
        }
    }
    if (!zip64) {
        if (Le16(record + 4) != 0 || Le16(record + 6) != 0 || Le16(record + 8) != Le16(record + 10))
            return NotAZip();
        count = Le16(record + 10);
        directorySize = Le32(record + 12);
        directoryOffset = Le32(record + 16);
    }

    // The directory ends where the end record (or the zip64 one) begins; data before the
    // zip (a self-extractor) moves it as a whole, so its stated offset only has to fit.
    if (directoryOffset > UINT64_MAX - directorySize ||
        directoryOffset + directorySize > directoryEnd)
        return NotAZip();
    const uint64_t directoryStart = directoryEnd - directorySize;
    if (count == 0)
        return directorySize == 0 ? Status::Ok() : NotAZip();
    if (count > directorySize / kRecordSize)
        return NotAZip();
    if (directorySize > kMaxDirectorySize)
        return Status(StatusCode::TooLarge);
    status = extend(directoryStart);
    if (!status)
        return status;
    directoryStart_ = directoryStart;
    bytesBefore_ = directoryStart - directoryOffset;
    return Walk(directoryStart, count, directoryEnd);
}

Status ZipDirectory::Walk(uint64_t position, uint64_t count, uint64_t directoryEnd) {
    auto at = [this](uint64_t p) { return buffer_.data() + (p - bufferStart_); };
    std::string_view folder; // the buried-folder candidate, as stored
    bool buried = true;
    for (uint64_t i = 0; i < count; ++i) {
        if (directoryEnd - position < kRecordSize)
            return NotAZip();
        const unsigned char* r = at(position);
        if (Le32(r) != kRecordSignature)
            return NotAZip();
        const uint16_t nameLength = Le16(r + 28);
        const uint16_t extraLength = Le16(r + 30);
        const uint16_t commentLength = Le16(r + 32);
        const uint64_t next = position + kRecordSize + nameLength + extraLength + commentLength;
        if (next > directoryEnd)
            return NotAZip();

        ZipDirectoryEntry entry;
        entry.versionMadeBy = Le16(r + 4);
        entry.versionNeeded = Le16(r + 6);
        entry.flags = Le16(r + 8);
        entry.compressionMethod = Le16(r + 10);
        entry.dosDateTime = Le32(r + 12);
        entry.crc = Le32(r + 16);
        entry.compressedSize = Le32(r + 20);
        entry.uncompressedSize = Le32(r + 24);
        entry.internalAttributes = Le16(r + 36);
        entry.externalAttributes = Le32(r + 38);
        entry.localHeaderOffset = Le32(r + 42);
        entry.name = UpToNul(r + kRecordSize, nameLength);
        entry.extra = {reinterpret_cast<const char*>(r + kRecordSize + nameLength), extraLength};

        // minizip walks the extra field block by block, skipping a block's data except for a
        // zip64 block, whose values it never takes (they only replace fields of all ones,
        // which a 64-bit unsigned long never equals), and reads the comment from wherever
        // that walk stopped; a block header past the end of the file reads as zeros. The same
        // here, so the comment is the one ZipReader gives.
        uint64_t cursor = position + kRecordSize + nameLength;
        for (uint32_t walked = 0; walked < extraLength;) {
            unsigned char header[4] = {};
            if (cursor < fileSize_)
                std::memcpy(header, at(cursor),
                            static_cast<size_t>(std::min<uint64_t>(4, fileSize_ - cursor)));
            const uint16_t id = Le16(header);
            const uint16_t size = Le16(header + 2);
            cursor += 4;
            if (id != kZip64ExtraId)
                cursor += size;
            walked += 4u + size;
        }
        if (commentLength > 0) {
            if (cursor > fileSize_ || fileSize_ - cursor < commentLength)
                return NotAZip();
            entry.comment = UpToNul(at(cursor), commentLength);
        }

        // All entries in one top folder: the first names it (within the 260 bytes the lists
        // show), every other begins with it.
        if (buried) {
            const std::string_view listed = entry.name.substr(0, kMaxListedName);
            if (i == 0) {
                const size_t separator = listed.find_first_of("/\\");
                buried = separator != std::string_view::npos;
                if (buried)
                    folder = listed.substr(0, separator + 1);
            } else {
                buried = SameListedText(listed.substr(0, folder.size()), folder);
            }
        }
        entries_.push_back(entry);
        position = next;
    }
    if (position != directoryEnd)
        return NotAZip();
    if (buried)
        AssignListedName(buriedFolder_, folder);
    return Status::Ok();
}

Status ZipDirectory::Parse(std::string_view bytes, const std::string& path) {
    entries_.clear();
    buriedFolder_.clear();
    bytesRead_ = 0;
    directoryStart_ = bytesBefore_ = 0;
    Status status = Load(bytes.size(), [&bytes](uint64_t offset, size_t size, unsigned char* out) {
        std::memcpy(out, bytes.data() + offset, size);
        return Status::Ok();
    });
    if (!status) {
        entries_.clear();
        buriedFolder_.clear();
        directoryStart_ = bytesBefore_ = 0;
        return Status(status.code(), path, status.systemError());
    }
    return status;
}

Status ZipDirectory::Read(const std::string& path) {
    return ReadAt(AT_FDCWD, path);
}

Status ZipDirectory::ReadAt(int folder, const std::string& path) {
    entries_.clear();
    buriedFolder_.clear();
    bytesRead_ = 0;
    directoryStart_ = bytesBefore_ = 0;
    FileOps& ops = CurrentFileOps();
    // O_NONBLOCK: a FIFO opens without waiting for a writer, and is refused below. A
    // regular file reads the same with it.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = folder == AT_FDCWD ? ops.Open(path.c_str(), flags, 0)
                                      : ops.OpenAt(folder, path.c_str(), flags, 0);
    if (fd < 0)
        return Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                          : StatusCode::ReadFailed,
                      path, errno);
    struct stat st;
    Status status;
    if (::fstat(fd, &st) != 0)
        status = Status(StatusCode::ReadFailed, path, errno);
    else if (!S_ISREG(st.st_mode))
        status = Status(StatusCode::NotRegularFile, path);
    else
        status = Load(static_cast<uint64_t>(st.st_size),
                      [this, fd](uint64_t offset, size_t size, unsigned char* out) {
                          size_t done = 0;
                          bytesRead_ += size;
                          if (!ReadFully(fd, out, size, offset, done))
                              return Status(StatusCode::ReadFailed, "", errno ? errno : EIO);
                          // A file that shrank since it was measured is no zip to trust.
                          return done == size ? Status::Ok() : NotAZip();
                      });
    ops.Close(fd);
    if (!status) {
        entries_.clear();
        buriedFolder_.clear();
        directoryStart_ = bytesBefore_ = 0;
        return Status(status.code(), path, status.systemError());
    }
    return status;
}

} // namespace qm
