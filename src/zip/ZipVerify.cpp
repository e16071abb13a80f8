#include "zip/ZipVerify.h"

#include "zip/FileOps.h"
#include "zip/LittleEndian.h"
#include "zip/ZipDirectory.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint32_t kAllOnes = 0xffffffff;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
// Streaming reads and writes go in pieces of these sizes.
constexpr size_t kStreamIn = 1u << 20;
constexpr size_t kStreamOut = 256u << 10;

std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string UpToNul(const unsigned char* p, size_t size) {
    const void* nul = std::memchr(p, 0, size);
    if (nul)
        size = static_cast<size_t>(static_cast<const unsigned char*>(nul) - p);
    return std::string(reinterpret_cast<const char*>(p), size);
}

// The 64-bit values a zip64 extra block holds for the fields that were all ones, in the
// format's order. False when the block is missing or too short for them.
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

// A byte buffer that grows without clearing what it gets: it is always written before it
// is read.
class Bytes {
public:
    unsigned char* Reserve(size_t size) {
        if (size > capacity_ || !data_) {
            data_.reset(new unsigned char[std::max<size_t>(size, 1)]);
            capacity_ = std::max<size_t>(size, 1);
        }
        return data_.get();
    }
    unsigned char* data() { return data_.get(); }

private:
    std::unique_ptr<unsigned char[]> data_;
    size_t capacity_ = 0;
};

// Has the system start reading a zip (its first 32 MiB) into the cache, without waiting for
// it. Whatever is not a regular file is let be.
void AskForFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        ::posix_fadvise(fd, 0, std::min<off_t>(info.st_size, off_t{32} << 20), POSIX_FADV_WILLNEED);
    ::close(fd);
}

} // namespace

const char* VerifyProblemText(VerifyProblemKind kind) {
    switch (kind) {
    case VerifyProblemKind::Unreadable:
        return "unreadable";
    case VerifyProblemKind::LocalHeaderMismatch:
        return "local header mismatch";
    case VerifyProblemKind::TruncatedData:
        return "truncated data";
    case VerifyProblemKind::WrongSha1:
        return "wrong SHA-1";
    case VerifyProblemKind::WrongMd5:
        return "wrong MD5";
    case VerifyProblemKind::InflateError:
        return "inflate error";
    case VerifyProblemKind::WrongSize:
        return "wrong size";
    case VerifyProblemKind::WrongCrc:
        return "wrong CRC";
    case VerifyProblemKind::UnsupportedMethod:
        return "unsupported method";
    }
    return "";
}

std::string VerifyProblem::Text() const {
    std::string text = VerifyProblemText(kind);
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

bool ZipVerifyResult::Damaged() const {
    return std::any_of(problems.begin(), problems.end(), [](const VerifyProblem& problem) {
        return problem.kind != VerifyProblemKind::UnsupportedMethod;
    });
}

struct ZipVerifier::State {
    uint64_t limit;
    libdeflate_decompressor* inflater = nullptr;
    ZipDirectory directory;
    Bytes file;  // the whole zip, or one entry's stored data
    Bytes out;   // an entry unpacked whole
    Bytes piece; // a header or a piece of a stream

    // Where the zip's bytes come from: the whole file in `file`, or the open file.
    const unsigned char* whole = nullptr;
    uint64_t fileSize = 0;
    int fd = -1;
    ZipVerifyResult* result = nullptr;
    Status readError;
    VerifyEntryHook* hook = nullptr; // of the zip being verified; nullptr for none
    bool hooked = false;             // the hook sees the entry being checked
    // Entries are checked in file order; this is where the last one's data ended. An entry
    // that begins before it shares bytes with another, which is how zip bombs multiply
    // their data, and is not unpacked again.
    uint64_t coveredUntil = 0;

    explicit State(uint64_t limit) : limit(limit), inflater(libdeflate_alloc_decompressor()) {
        if (!inflater)
            throw std::bad_alloc();
    }
    ~State() { libdeflate_free_decompressor(inflater); }

    // `size` bytes at `offset` (inside the file): straight from memory, or read into `into`.
    // nullptr after a read error, kept in readError.
    const unsigned char* Get(uint64_t offset, size_t size, Bytes& into) {
        if (whole)
            return whole + offset;
        unsigned char* to = into.Reserve(size);
        size_t done = 0;
        result->bytes += size;
        if (!ReadFully(fd, to, size, offset, done)) {
            readError = Status(StatusCode::ReadFailed, "", errno ? errno : EIO);
            return nullptr;
        }
        if (done != size) {
            readError = Status(StatusCode::ReadFailed, "", EIO); // the file shrank
            return nullptr;
        }
        return to;
    }

    void Report(const ZipDirectoryEntry& entry, VerifyProblemKind kind, std::string detail) {
        result->problems.push_back({std::string(entry.name), kind, std::move(detail)});
    }
    void ReportReadError(const ZipDirectoryEntry& entry) {
        Report(entry, VerifyProblemKind::Unreadable, readError.Reason());
    }

    void CheckEntry(const ZipDirectoryEntry& entry);
    // Each reports what it finds wrong; nothing when size and CRC are what was expected.
    void CheckWhole(const ZipDirectoryEntry& entry, uint64_t dataStart, uint64_t compressed,
                    uint64_t expectedSize);
    void CheckStream(const ZipDirectoryEntry& entry, uint64_t dataStart, uint64_t compressed,
                     uint64_t expectedSize);
    void CompareSizeAndCrc(const ZipDirectoryEntry& entry, uint64_t size, uint32_t crc,
                           uint64_t expectedSize);
};

void ZipVerifier::State::CompareSizeAndCrc(const ZipDirectoryEntry& entry, uint64_t size,
                                           uint32_t crc, uint64_t expectedSize) {
    if (size != expectedSize)
        Report(entry, VerifyProblemKind::WrongSize,
               "directory " + std::to_string(expectedSize) + ", data " + std::to_string(size));
    else if (crc != entry.crc)
        Report(entry, VerifyProblemKind::WrongCrc,
               "directory " + Hex32(entry.crc) + ", data " + Hex32(crc));
    else if (hooked)
        hook->Check(entry, result->problems);
}

void ZipVerifier::State::CheckWhole(const ZipDirectoryEntry& entry, uint64_t dataStart,
                                    uint64_t compressed, uint64_t expectedSize) {
    const unsigned char* data = Get(dataStart, static_cast<size_t>(compressed), file);
    if (!data)
        return ReportReadError(entry);
    if (entry.compressionMethod == kMethodStored) {
        if (hooked)
            hook->Data(data, static_cast<size_t>(compressed));
        return CompareSizeAndCrc(entry, compressed, libdeflate_crc32(0, data, compressed),
                                 expectedSize);
    }
    unsigned char* to = out.Reserve(static_cast<size_t>(expectedSize));
    size_t produced = 0;
    const libdeflate_result inflated =
        libdeflate_deflate_decompress_ex(inflater, data, static_cast<size_t>(compressed), to,
                                         static_cast<size_t>(expectedSize), nullptr, &produced);
    // A stream that breaks off or runs on is told apart by zlib, piece by piece, so that the
    // verdict is the one an entry too large for memory gets.
    if (inflated != LIBDEFLATE_SUCCESS)
        return CheckStream(entry, dataStart, compressed, expectedSize);
    if (hooked)
        hook->Data(to, produced);
    CompareSizeAndCrc(entry, produced, libdeflate_crc32(0, to, produced), expectedSize);
}

void ZipVerifier::State::CheckStream(const ZipDirectoryEntry& entry, uint64_t dataStart,
                                     uint64_t compressed, uint64_t expectedSize) {
    const bool stored = entry.compressionMethod == kMethodStored;
    z_stream z{};
    if (!stored && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    struct End {
        z_stream* z;
        bool stored;
        ~End() {
            if (!stored)
                inflateEnd(z);
        }
    } end{&z, stored};

    unsigned char* to = stored ? nullptr : out.Reserve(kStreamOut);
    uint64_t offset = dataStart, left = compressed, produced = 0;
    uint32_t crc = 0;
    bool finished = stored && left == 0;
    while (!finished) {
        if (left > 0 && (stored || z.avail_in == 0)) {
            const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kStreamIn));
            const unsigned char* data = Get(offset, size, piece);
            if (!data)
                return ReportReadError(entry);
            offset += size;
            left -= size;
            if (stored) {
                if (hooked)
                    hook->Data(data, size);
                crc = static_cast<uint32_t>(libdeflate_crc32(crc, data, size));
                produced += size;
                finished = left == 0;
                continue;
            }
            z.next_in = const_cast<unsigned char*>(data);
            z.avail_in = static_cast<uInt>(size);
        }
        z.next_out = to;
        z.avail_out = static_cast<uInt>(kStreamOut);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = kStreamOut - z.avail_out;
        if (hooked)
            hook->Data(to, got);
        crc = static_cast<uint32_t>(libdeflate_crc32(crc, to, got));
        produced += got;
        if (rc == Z_STREAM_END)
            finished = true;
        else if (rc == Z_BUF_ERROR && left == 0 && z.avail_in == 0)
            return Report(entry, VerifyProblemKind::InflateError, "the stream ends early");
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return Report(entry, VerifyProblemKind::InflateError, z.msg ? z.msg : "");
        // A claim far below what the data unpacks to is settled without unpacking it all.
        if (produced > expectedSize)
            return Report(entry, VerifyProblemKind::WrongSize,
                          "directory " + std::to_string(expectedSize) + ", data more");
    }
    CompareSizeAndCrc(entry, produced, crc, expectedSize);
}

void ZipVerifier::State::CheckEntry(const ZipDirectoryEntry& entry) {
    hooked = false;
    // The directory's sizes and offset, from its zip64 block where they are all ones.
    uint64_t compressed = entry.compressedSize, uncompressed = entry.uncompressedSize,
             offset = entry.localHeaderOffset;
    if ((uncompressed == kAllOnes || compressed == kAllOnes || offset == kAllOnes) &&
        !TakeZip64Values(entry.extra, {uncompressed == kAllOnes ? &uncompressed : nullptr,
                                       compressed == kAllOnes ? &compressed : nullptr,
                                       offset == kAllOnes ? &offset : nullptr}))
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "the directory's zip64 sizes are missing");

    const uint64_t dataEnd = directory.directoryStart();
    const uint64_t before = directory.bytesBefore();
    if (offset > dataEnd - before || dataEnd - before - offset < kLocalHeaderSize)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "no local header at " + std::to_string(offset));
    const uint64_t headerAt = before + offset;
    if (headerAt < coveredUntil)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "its local header lies inside another entry");
    const unsigned char* header = Get(headerAt, kLocalHeaderSize, piece);
    if (!header)
        return ReportReadError(entry);
    if (Le32(header) != kLocalSignature)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "no local header at " + std::to_string(offset));
    const uint16_t method = Le16(header + 8);
    const uint32_t localCrc = Le32(header + 14);
    uint64_t localCompressed = Le32(header + 18), localUncompressed = Le32(header + 22);
    const size_t nameLength = Le16(header + 26), extraLength = Le16(header + 28);
    const uint64_t dataStart = headerAt + kLocalHeaderSize + nameLength + extraLength;
    if (dataStart > dataEnd)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "the local header runs into the directory");
    coveredUntil = dataStart;
    const unsigned char* variable =
        Get(headerAt + kLocalHeaderSize, nameLength + extraLength, piece);
    if (!variable)
        return ReportReadError(entry);
    const std::string localName = UpToNul(variable, nameLength);
    if (localName != entry.name)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch, "name " + localName);
    if (method != entry.compressionMethod)
        return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                      "method " + std::to_string(method) + ", directory " +
                          std::to_string(entry.compressionMethod));
    // With a data descriptor the local header may leave CRC and sizes as zeros.
    if (!(entry.flags & kFlagDataDescriptor)) {
        if ((localCompressed == kAllOnes || localUncompressed == kAllOnes) &&
            !TakeZip64Values({reinterpret_cast<const char*>(variable) + nameLength, extraLength},
                             {&localUncompressed, &localCompressed}))
            return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                          "the local zip64 sizes are missing");
        if (localCrc != entry.crc)
            return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                          "CRC " + Hex32(localCrc) + ", directory " + Hex32(entry.crc));
        if (localCompressed != compressed || localUncompressed != uncompressed)
            return Report(entry, VerifyProblemKind::LocalHeaderMismatch,
                          "sizes " + std::to_string(localCompressed) + "/" +
                              std::to_string(localUncompressed) + ", directory " +
                              std::to_string(compressed) + "/" + std::to_string(uncompressed));
    }

    if (entry.flags & kFlagEncrypted)
        return Report(entry, VerifyProblemKind::UnsupportedMethod, "encrypted");
    if (method != kMethodStored && method != kMethodDeflated)
        return Report(entry, VerifyProblemKind::UnsupportedMethod,
                      "method " + std::to_string(method));
    if (compressed > dataEnd - dataStart)
        return Report(entry, VerifyProblemKind::TruncatedData,
                      std::to_string(dataEnd - dataStart) + " of " + std::to_string(compressed) +
                          " bytes");
    coveredUntil = dataStart + compressed;
    if (method == kMethodStored && compressed != uncompressed)
        return Report(entry, VerifyProblemKind::WrongSize,
                      "stored " + std::to_string(compressed) + ", directory " +
                          std::to_string(uncompressed));
    // Nothing to unpack; some writers store an empty file so.
    if (method == kMethodDeflated && compressed == 0 && uncompressed == 0 && entry.crc == 0)
        return;
    // A stream that fails whole is read again in pieces: the hook starts over with it.
    hooked = hook && hook->Wants(entry);
    if (compressed <= limit && uncompressed <= limit)
        CheckWhole(entry, dataStart, compressed, uncompressed);
    else
        CheckStream(entry, dataStart, compressed, uncompressed);
}

ZipVerifier::ZipVerifier(uint64_t inMemoryLimit) : state_(std::make_unique<State>(inMemoryLimit)) {}

ZipVerifier::~ZipVerifier() = default;

ZipVerifyResult ZipVerifier::Verify(const std::string& path, VerifyEntryHook* hook) {
    ZipVerifyResult result;
    State& s = *state_;
    s.result = &result;
    s.hook = hook;
    s.hooked = false;
    s.whole = nullptr;
    s.coveredUntil = 0;
    auto unreadable = [&result](const Status& status) {
        result.problems.push_back({"", VerifyProblemKind::Unreadable, status.Reason()});
        return result;
    };

    // O_NONBLOCK: a FIFO opens without waiting for a writer and is refused below; a regular
    // file reads the same with it.
    FileOps& ops = CurrentFileOps();
    const int fd = ops.Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return unreadable(Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                                     : StatusCode::ReadFailed,
                                 path, errno));
    struct Closer {
        int fd;
        ~Closer() { CurrentFileOps().Close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return unreadable(Status(StatusCode::ReadFailed, path, errno));
    if (!S_ISREG(info.st_mode))
        return unreadable(Status(StatusCode::NotRegularFile, path));
    s.fd = fd;
    s.fileSize = static_cast<uint64_t>(info.st_size);

    // A zip within the limit is read whole in one go; a larger one has its directory read
    // first and its entries then in the order they lie in the file.
    Status status;
    if (s.fileSize <= s.limit) {
        unsigned char* bytes = s.file.Reserve(static_cast<size_t>(s.fileSize));
        size_t done = 0;
        result.bytes += s.fileSize;
        if (!ReadFully(fd, bytes, static_cast<size_t>(s.fileSize), 0, done))
            return unreadable(Status(StatusCode::ReadFailed, path, errno ? errno : EIO));
        status = s.directory.Parse(
            {reinterpret_cast<const char*>(bytes), std::min<size_t>(done, s.fileSize)}, path);
        s.whole = bytes;
    } else {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        status = s.directory.Read(path);
        result.bytes += s.directory.bytesRead();
    }
    if (!status)
        return unreadable(status);

    const std::vector<ZipDirectoryEntry>& entries = s.directory.entries();
    result.entries = entries.size();
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    // Problems are found in file order and told in directory order.
    std::vector<std::pair<uint32_t, VerifyProblem>> found;
    for (uint32_t index : order) {
        const size_t before = result.problems.size();
        s.CheckEntry(entries[index]);
        for (size_t i = before; i < result.problems.size(); ++i)
            found.emplace_back(index, std::move(result.problems[i]));
        result.problems.resize(before);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, problem] : found)
        result.problems.push_back(std::move(problem));
    s.whole = nullptr;
    s.result = nullptr;
    return result;
}

ZipVerifyResult VerifyZip(const std::string& path) {
    ZipVerifier verifier;
    return verifier.Verify(path);
}

void VerifyZips(const std::vector<std::string>& paths, int jobs,
                const std::function<void(size_t index, ZipVerifyResult& result)>& done,
                const std::function<VerifyEntryHook*(size_t index)>& hookOf) {
    const size_t count = paths.size();
    const size_t workers = std::min<size_t>(std::max(jobs, 1), std::max<size_t>(count, 1));
    std::vector<std::optional<ZipVerifyResult>> results(count);
    std::mutex mutex;
    std::condition_variable roomFree;
    std::atomic<size_t> next{0};
    std::atomic<bool> finished{false};
    // A worker stays at most this many zips ahead of the caller, so results waiting to be
    // handed over stay few.
    const size_t window = workers * 64;
    // Guarded by `mutex`. The caller looks for results every millisecond rather than being
    // woken for each: a wake-up per zip costs more than verifying a small one. Workers are
    // woken only when they wait for room.
    size_t handed = 0;
    size_t workersWaiting = 0;

    auto work = [&] {
        ZipVerifier verifier;
        for (;;) {
            const size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            {
                std::unique_lock lock(mutex);
                if (index >= handed + window) {
                    ++workersWaiting;
                    roomFree.wait(lock, [&] { return index < handed + window; });
                    --workersWaiting;
                }
            }
            ZipVerifyResult result =
                verifier.Verify(paths[index], hookOf ? hookOf(index) : nullptr);
            std::lock_guard lock(mutex);
            results[index] = std::move(result);
        }
    };
    // The zips a little ahead of the workers are asked of the disk already, so that it never
    // waits for the processor and the processor rarely for it.
    auto prefetch = [&] {
        constexpr size_t kAhead = 256;
        for (size_t index = 0; index < count && !finished; ++index) {
            while (index >= next.load() + kAhead && !finished)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AskForFile(paths[index]);
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers + 1);
    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back(work);
    if (count > 1)
        threads.emplace_back(prefetch);
    for (size_t index = 0; index < count; ++index) {
        ZipVerifyResult result;
        {
            std::unique_lock lock(mutex);
            while (!results[index]) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
            result = std::move(*results[index]);
            results[index].reset();
            handed = index + 1;
            if (workersWaiting > 0)
                roomFree.notify_all();
        }
        done(index, result);
    }
    finished = true;
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace qm
