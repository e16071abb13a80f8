// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipVerify.h"

#include "util/StopRequest.h"
#include "zip/FileOps.h"
#include "zip/LocalHeaders.h"
#include "zip/ZipDirectory.h"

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
    EntryInflater inflater;
    ZipDirectory directory;
    ByteBuffer file; // the whole zip, when it is within the limit
    ZipSource source;
    const StopRequest* stop = nullptr;

    explicit State(uint64_t limit) : limit(limit), inflater(limit) {}
};

ZipVerifier::ZipVerifier(uint64_t inMemoryLimit) : state_(std::make_unique<State>(inMemoryLimit)) {}

ZipVerifier::~ZipVerifier() = default;

ZipVerifyResult ZipVerifier::Verify(const std::string& path, VerifyEntryHook* hook) {
    ZipVerifyResult result;
    State& s = *state_;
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
        ZipSource& source;
        ~Closer() {
            source.Reset();
            CurrentFileOps().Close(fd);
        }
    } closer{fd, s.source};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return unreadable(Status(StatusCode::ReadFailed, path, errno));
    if (!S_ISREG(info.st_mode))
        return unreadable(Status(StatusCode::NotRegularFile, path));
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);

    // A zip within the limit is read whole in one go; a larger one has its directory read
    // first and its entries then in the order they lie in the file.
    Status status;
    if (fileSize <= s.limit) {
        unsigned char* bytes = s.file.Reserve(static_cast<size_t>(fileSize));
        size_t done = 0;
        result.bytes += fileSize;
        if (!ReadFully(fd, bytes, static_cast<size_t>(fileSize), 0, done))
            return unreadable(Status(StatusCode::ReadFailed, path, errno ? errno : EIO));
        status = s.directory.Parse(
            {reinterpret_cast<const char*>(bytes), std::min<size_t>(done, fileSize)}, path);
        s.source.UseMemory(bytes, std::min<size_t>(done, fileSize));
    } else {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        status = s.directory.ReadOpen(fd, path);
        result.bytes += s.directory.bytesRead();
        s.source.UseFile(fd, fileSize, false);
    }
    if (!status)
        return unreadable(status);

    const std::vector<ZipDirectoryEntry>& entries = s.directory.entries();
    result.entries = entries.size();
    const std::vector<uint32_t> order = LocalHeaderWalk::FileOrder(entries);
    LocalHeaderWalk walk(s.directory, s.source);
    // Problems are found in file order and told in directory order.
    std::vector<std::pair<uint32_t, VerifyProblem>> found;
    for (size_t k = 0; k < order.size(); ++k) {
        if (StopRequested(s.stop)) {
            result.stopped = true;
            break;
        }
        const ZipDirectoryEntry& entry = entries[order[k]];
        const uint64_t next = k + 1 < order.size() ? s.directory.bytesBefore() +
                                                         entries[order[k + 1]].localHeaderOffset
                                                   : s.directory.directoryStart();
        EntryData data;
        std::optional<EntryProblem> problem = walk.Check(entry, next, data);
        const bool hooked = !problem && hook && hook->Wants(entry);
        Status stopped;
        // A large entry streams in pieces of a few milliseconds each: the inflater looks at
        // the stop request between them.
        if (!problem)
            problem = s.inflater.Unpack(
                s.source, data,
                hooked ? EntryInflater::Sink([hook](std::string_view piece) {
                    hook->Data(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
                    return Status::Ok();
                })
                       : EntryInflater::Sink(),
                stopped);
        if (!stopped) {
            result.stopped = true;
            break;
        }
        if (problem) {
            found.emplace_back(order[k], VerifyProblem{std::string(entry.name), problem->kind,
                                                       std::move(problem->detail), order[k]});
        } else if (hooked) {
            std::vector<VerifyProblem> more;
            hook->Check(entry, more);
            for (VerifyProblem& one : more) {
                one.index = order[k];
                found.emplace_back(order[k], std::move(one));
            }
        }
    }
    result.bytes += s.source.inMemory() ? 0 : s.source.bytesRead();
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, problem] : found)
        result.problems.push_back(std::move(problem));
    s.inflater.Shrink();
    return result;
}

void ZipVerifier::SetStop(const StopRequest* stop) {
    state_->stop = stop;
    state_->inflater.SetStop(stop);
}

void ZipVerifier::SetInflateParts(int parts, uint64_t from) {
    state_->inflater.SetParts(parts, from);
}

ZipVerifyResult VerifyZip(const std::string& path) {
    ZipVerifier verifier;
    return verifier.Verify(path);
}

size_t VerifyZips(const std::vector<std::string>& paths, int jobs,
                  const std::function<void(size_t index, ZipVerifyResult& result)>& done,
                  const std::function<VerifyEntryHook*(size_t index)>& hookOf,
                  const StopRequest* stop) {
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
        verifier.SetStop(stop);
        // Cores that no other zip keeps busy share a large entry.
        verifier.SetInflateParts(std::max(jobs, 1) / static_cast<int>(workers));
        for (;;) {
            const size_t index = next.fetch_add(1);
            if (index >= count || StopRequested(stop))
                return;
            {
                std::unique_lock lock(mutex);
                if (index >= handed + window) {
                    ++workersWaiting;
                    roomFree.wait(lock, [&] { return index < handed + window; });
                    --workersWaiting;
                }
            }
            if (StopRequested(stop))
                return;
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
            while (index >= next.load() + kAhead && !finished && !StopRequested(stop))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (StopRequested(stop))
                return;
            AskForFile(paths[index]);
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers + 1);
    for (size_t i = 0; i < workers; ++i)
        threads.emplace_back(work);
    if (count > 1)
        threads.emplace_back(prefetch);
    size_t handedOver = 0;
    for (size_t index = 0; index < count; ++index) {
        ZipVerifyResult result;
        {
            std::unique_lock lock(mutex);
            while (!results[index] && !StopRequested(stop)) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
            // Once stopped nothing more is handed over, verified or not.
            if (StopRequested(stop)) {
                handed = count; // frees every worker waiting for room
                roomFree.notify_all();
                break;
            }
            result = std::move(*results[index]);
            results[index].reset();
            handed = index + 1;
            if (workersWaiting > 0)
                roomFree.notify_all();
        }
        done(index, result);
        handedOver = index + 1;
    }
    finished = true;
    for (std::thread& thread : threads)
        thread.join();
    return handedOver;
}

} // namespace qm
