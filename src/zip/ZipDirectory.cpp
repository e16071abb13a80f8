// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipDirectory.h"

#include "zip/DirectoryRule.h"
#include "zip/FileOps.h"
#include "zip/LittleEndian.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr uint32_t kLocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kLocatorSize = 20;
constexpr uint64_t kEnd64Size = 56;
constexpr uint64_t kRecordSize = 46;
// The end record lies at most this far from the end of the file: itself and the longest
// comment its length field can state.
constexpr uint64_t kEndWindow = kEndRecordSize + 0xffff;
// The first read: at least the last KiB, from the start of the page that holds it, so that
// it touches only the pages a 1 KiB read would (a cold disk reads whole pages) and holds the
// end record and, for an ordinary zip, the whole directory.
constexpr uint64_t kTailRead = 1024;
constexpr uint64_t kPage = 4096;
constexpr size_t kKeptRoom = 1 << 20;
constexpr size_t kMaxListedComment = 255;

// Host systems (the high byte of "version made by") whose external attributes hold the DOS
// bits, and those that keep a Unix mode in their high 16 bits.
constexpr uint8_t kHostDos = 0, kHostOs2 = 6, kHostNtfs = 10, kHostVfat = 14;
constexpr uint8_t kHostUnix = 3, kHostDarwin = 19;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixFolder = 0040000;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The folder's name as the lists show it needs a separator added: a folder by its
// attributes whose stored name does not end in one.
bool NeedsSeparator(const ZipDirectoryEntry& entry) {
    return entry.isFolder && (entry.name.empty() || !IsSeparator(entry.name.back()));
}

// Whether the name the lists show for the entry begins with `folder`, without making it:
// the stored name with "/" as "\\", and a "\\" after it where NeedsSeparator adds one.
bool ListedNameBeginsWith(const ZipDirectoryEntry& entry, std::string_view folder) {
    const std::string_view name = entry.name;
    size_t compared = folder.size();
    if (name.size() < folder.size()) {
        if (name.size() + 1 != folder.size() || !NeedsSeparator(entry) || folder.back() != '\\')
            return false;
        compared = name.size();
    }
    for (size_t i = 0; i < compared; ++i)
        if ((name[i] == '/' ? '\\' : name[i]) != folder[i])
            return false;
    return true;
}

// The values of a zip64 extra block for the fields that were all ones, in the format's
// order; false when the block is missing or too short for them.
bool TakeZip64Values(std::string_view extra, std::initializer_list<uint64_t*> wanted) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    size_t at = 0;
    while (extra.size() - at >= 4) {
        const uint16_t id = Le16(p + at);
        const size_t size = Le16(p + at + 2);
        at += 4;
        if (size > extra.size() - at)
            return false;
        if (id == kZip64ExtraId) {
            size_t field = 0;
            for (uint64_t* value : wanted) {
                if (!value)
                    continue;
                if (size - field < 8)
                    return false;
                *value = Le64(p + at + field);
                field += 8;
            }
            return true;
        }
        at += size;
    }
    return false;
}

Status NotAZip() {
    return Status(StatusCode::NotAZip);
}

} // namespace

bool IsFolderEntry(std::string_view storedName, uint16_t versionMadeBy, uint32_t externalAttributes,
                   uint64_t compressedSize, uint64_t uncompressedSize) {
    if (!storedName.empty() && IsSeparator(storedName.back()))
        return true;
    if (compressedSize != 0 || uncompressedSize != 0)
        return false;
    switch (versionMadeBy >> 8) {
    case kHostDos:
    case kHostOs2:
    case kHostNtfs:
    case kHostVfat:
        return (externalAttributes & kDosFolder) != 0;
    case kHostUnix:
    case kHostDarwin:
        return ((externalAttributes >> 16) & kUnixTypeMask) == kUnixFolder;
    default:
        return false; // no attributes we know how to read: the name alone decides
    }
}

void AssignListedName(std::string& out, const ZipDirectoryEntry& entry) {
    const std::string_view name = entry.name;
    const bool added = NeedsSeparator(entry);
    out.resize(name.size() + (added ? 1 : 0));
    char* to = out.data();
    for (size_t i = 0; i < name.size(); ++i)
        to[i] = name[i] == '/' ? '\\' : name[i];
    if (added)
        to[name.size()] = '\\';
}

void FillEntryInfo(const ZipDirectoryEntry& entry, ZipEntryInfo& info, bool asStored) {
    info = ZipEntryInfo{};
    if (asStored) {
        info.name.assign(entry.name);
        info.comment.assign(entry.comment);
    } else {
        AssignListedName(info.name, entry);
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
    info.isFolder = entry.isFolder;
}

void ZipDirectory::Clear() {
    entries_.clear();
    buriedFolder_.clear();
    directoryStart_ = directoryEnd_ = bytesBefore_ = 0;
}

uint64_t ZipDirectory::FirstReadStart(uint64_t size) {
    return size > kTailRead ? (size - kTailRead) / kPage * kPage : 0;
}

template <typename ReadBytes>
Status ZipDirectory::Load(uint64_t fileSize, ReadBytes&& readBytes,
                          std::vector<unsigned char>* firstRead) {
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
        if (firstRead && have == 0 && from == FirstReadStart(fileSize) &&
            firstRead->size() == add) {
            // Read already, with other zips' first reads.
            spare_.swap(*firstRead);
            bytesRead_ += add;
        } else {
            spare_.resize(have + add);
            Status read = readBytes(from, add, spare_.data());
            if (!read)
                return read;
        }
        firstRead = nullptr;
        if (have > 0)
            std::memcpy(spare_.data() + add, buffer_.data(), have);
        buffer_.swap(spare_);
        bufferStart_ = from;
        return Status::Ok();
    };

    // The end record: the last signature within reach of the end, which must be whole.
    if (fileSize < 4)
        return NotAZip();
    const uint64_t windowStart = fileSize > kEndWindow ? fileSize - kEndWindow : 0;
    Status status = extend(FirstReadStart(fileSize));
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
    // it, such as the padding of an old transfer, are let be).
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
    if (end >= kLocatorSize) {
        // A zip64 locator right before the end record names the zip64 end record, which
        // then holds the counts. Where the locator names none, the record right before the
        // locator is taken: a zip behind a stub (a self-extractor) keeps its offsets
        // relative to its own start. A locator that leads to no such record is let be: the
        // end record alone must then describe the zip.
        status = extend(end - kLocatorSize);
        if (!status)
            return status;
        const unsigned char* locator = at(end - kLocatorSize);
        const uint64_t locatorAt = end - kLocatorSize;
        if (Le32(locator) == kLocatorSignature && Le32(locator + 4) == 0 &&
            Le32(locator + 16) <= 1) {
            const uint64_t named = Le64(locator + 8);
            const uint64_t right = locatorAt >= kEnd64Size ? locatorAt - kEnd64Size : named;
            for (const uint64_t end64 : {named, right}) {
                if (end64 > locatorAt || locatorAt - end64 < kEnd64Size)
                    continue;
                unsigned char fields[kEnd64Size];
                if (end64 >= bufferStart_) {
                    std::memcpy(fields, at(end64), sizeof fields);
                } else {
                    status = readBytes(end64, sizeof fields, fields);
                    if (!status)
                        return status;
                }
                if (Le32(fields) != kEnd64Signature)
                    continue;
                if (Le32(fields + 16) != 0 || Le32(fields + 20) != 0 ||
                    Le64(fields + 24) != Le64(fields + 32))
                    return NotAZip();
                count = Le64(fields + 32);
                directorySize = Le64(fields + 40);
                directoryOffset = Le64(fields + 48);
                directoryEnd = end64;
                zip64 = true;
                break;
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
    if (count == 0 && directorySize == 0)
        return Status::Ok();
    // A plain end record's 16-bit count may have wrapped past 65,535 entries; only a
    // directory that could hold that many records is walked to see.
    const bool mayWrap = !zip64 && directorySize / kRecordSize > 0xffff;
    if (!mayWrap && (count == 0 || count > directorySize / kRecordSize))
        return NotAZip();
    if (directorySize > kMaxDirectorySize)
        return Status(StatusCode::TooLarge);
    status = extend(directoryStart);
    if (!status)
        return status;
    // The one rule for the count, before a record is kept.
    const std::string_view records(reinterpret_cast<const char*>(at(directoryStart)),
                                   static_cast<size_t>(directorySize));
    if (!DirectoryHoldsClaimedCount(records, count) &&
        !(mayWrap && DirectoryHoldsWrappedCount(records, static_cast<uint16_t>(count), count)))
        return NotAZip();
    directoryStart_ = directoryStart;
    directoryEnd_ = directoryEnd;
    bytesBefore_ = directoryStart - directoryOffset;
    return Walk(directoryStart, count, directoryEnd);
}

Status ZipDirectory::Walk(uint64_t position, uint64_t count, uint64_t directoryEnd) {
    auto at = [this](uint64_t p) { return buffer_.data() + (p - bufferStart_); };
    auto text = [](const unsigned char* p, size_t size) {
        return std::string_view(reinterpret_cast<const char*>(p), size);
    };
    entries_.reserve(static_cast<size_t>(count));
    std::string_view folder; // the buried-folder candidate, as stored
    bool buried = true;
    for (uint64_t i = 0; i < count; ++i) {
        // DirectoryHoldsClaimedCount made sure of the signatures and lengths.
        const unsigned char* r = at(position);
        const uint16_t nameLength = Le16(r + 28);
        const uint16_t extraLength = Le16(r + 30);
        const uint16_t commentLength = Le16(r + 32);
        const uint64_t next = position + kRecordSize + nameLength + extraLength + commentLength;
        if (Le32(r) != kCentralSignature || next > directoryEnd)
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
        entry.name = text(r + kRecordSize, nameLength);
        entry.extra = text(r + kRecordSize + nameLength, extraLength);
        entry.comment = text(r + kRecordSize + nameLength + extraLength, commentLength);
        uint64_t* wanted[3] = {
            entry.uncompressedSize == kAllOnes ? &entry.uncompressedSize : nullptr,
            entry.compressedSize == kAllOnes ? &entry.compressedSize : nullptr,
            entry.localHeaderOffset == kAllOnes ? &entry.localHeaderOffset : nullptr};
        if (wanted[0] || wanted[1] || wanted[2]) {
            uint64_t values[3] = {entry.uncompressedSize, entry.compressedSize,
                                  entry.localHeaderOffset};
            uint64_t* into[3] = {wanted[0] ? &values[0] : nullptr, wanted[1] ? &values[1] : nullptr,
                                 wanted[2] ? &values[2] : nullptr};
            if (TakeZip64Values(entry.extra, {into[0], into[1], into[2]})) {
                entry.uncompressedSize = values[0];
                entry.compressedSize = values[1];
                entry.localHeaderOffset = values[2];
            } else {
                entry.zip64Missing = true;
            }
        }
        entry.isFolder = IsFolderEntry(entry.name, entry.versionMadeBy, entry.externalAttributes,
                                       entry.compressedSize, entry.uncompressedSize);

        // All entries in one top folder: the first names it, every other begins with it,
        // as the lists show the names.
        if (buried) {
            if (i == 0) {
                AssignListedName(listed_, entry);
                const size_t separator = listed_.find('\\');
                buried = separator != std::string::npos;
                if (buried)
                    buriedFolder_.assign(listed_, 0, separator + 1);
            } else {
                buried = ListedNameBeginsWith(entry, buriedFolder_);
            }
        }
        entries_.push_back(entry);
        position = next;
    }
    if (position != directoryEnd)
        return NotAZip();
    if (!buried)
        buriedFolder_.clear();
    return Status::Ok();
}

ZipDirectory::Kept ZipDirectory::Keep() const {
    Kept kept;
    kept.count = entries_.size();
    kept.fileSize = fileSize_;
    kept.bytesRead = bytesRead_;
    kept.directoryStart = directoryStart_;
    kept.bytesBefore = bytesBefore_;
    if (!entries_.empty())
        kept.records = std::string_view(
            reinterpret_cast<const char*>(buffer_.data() + (directoryStart_ - bufferStart_)),
            static_cast<size_t>(directoryEnd_ - directoryStart_));
    return kept;
}

Status ZipDirectory::Restore(const Kept& kept) {
    Clear();
    fileSize_ = kept.fileSize;
    bytesRead_ = kept.bytesRead;
    const auto* records = reinterpret_cast<const unsigned char*>(kept.records.data());
    buffer_.assign(records, records + kept.records.size());
    bufferStart_ = kept.directoryStart;
    if (kept.count == 0)
        return Status::Ok();
    directoryStart_ = kept.directoryStart;
    directoryEnd_ = kept.directoryStart + kept.records.size();
    bytesBefore_ = kept.bytesBefore;
    const Status status = Walk(directoryStart_, kept.count, directoryEnd_);
    if (!status)
        Clear();
    return status;
}

Status ZipDirectory::Parse(std::string_view bytes, const std::string& path) {
    Clear();
    bytesRead_ = 0;
    Status status = Load(bytes.size(), [&bytes](uint64_t offset, size_t size, unsigned char* out) {
        std::memcpy(out, bytes.data() + offset, size);
        return Status::Ok();
    });
    if (!status) {
        Clear();
        return Status(status.code(), path, status.systemError());
    }
    return status;
}

Status ZipDirectory::Read(const std::string& path) {
    return ReadAt(AT_FDCWD, path);
}

Status ZipDirectory::ReadAt(int folder, const std::string& path) {
    Clear();
    bytesRead_ = 0;
    FileOps& ops = CurrentFileOps();
    const int fd = folder == AT_FDCWD ? ops.Open(path.c_str(), kOpenFlags, 0)
                                      : ops.OpenAt(folder, path.c_str(), kOpenFlags, 0);
    if (fd < 0)
        return ReadMeasured(fd, path, errno, 0, 0, 0, nullptr);
    const Status status = ReadOpen(fd, path);
    ops.Close(fd);
    return status;
}

Status ZipDirectory::ReadOpen(int fd, const std::string& path) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return ReadMeasured(fd, path, 0, errno, 0, 0, nullptr);
    return ReadMeasured(fd, path, 0, 0, st.st_mode, static_cast<uint64_t>(st.st_size), nullptr);
}

Status ZipDirectory::ReadMeasured(int fd, const std::string& path, int openError, int statError,
                                  uint32_t mode, uint64_t size,
                                  std::vector<unsigned char>* firstRead) {
    Clear();
    bytesRead_ = 0;
    fileSize_ = 0; // nothing of an earlier file's is left behind
    if (openError != 0)
        return Status(openError == ENOENT || openError == ENOTDIR ? StatusCode::NotFound
                                                                  : StatusCode::ReadFailed,
                      path, openError);
    Status status;
    if (statError != 0)
        status = Status(StatusCode::ReadFailed, path, statError);
    else if (!S_ISREG(mode))
        status = Status(StatusCode::NotRegularFile, path);
    else
        status = Load(
            size,
            [this, fd](uint64_t offset, size_t size, unsigned char* out) {
                size_t done = 0;
                bytesRead_ += size;
                if (!ReadFully(fd, out, size, offset, done))
                    return Status(StatusCode::ReadFailed, "", errno ? errno : EIO);
                // A file that shrank since it was measured is no zip to trust.
                return done == size ? Status::Ok() : NotAZip();
            },
            firstRead);
    if (!status) {
        Clear();
        return Status(status.code(), path, status.systemError());
    }
    return status;
}

} // namespace qm
