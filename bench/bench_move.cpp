// SPDX-License-Identifier: GPL-3.0-or-later
// Move of a 200 MB zip to another file system (/dev/shm and the temporary folder): the
// whole move, and STOP to stopped while its copy runs. The stop is requested once the copy
// beside the destination has reached 64 MB; the figure is the time from the request until
// MoveZipFile has returned, with the copy removed and the source whole.
#include "maintenance/DeleteMoveZips.h"
#include "util/StopRequest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kZipSize = 200ull << 20;
constexpr uintmax_t kStopAt = 64ull << 20;

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Two folders on different file systems: arg 0 moves from the temporary folder to
// /dev/shm, arg 1 the other way. Empty when they share one.
struct Folders {
    std::string from, to;
    std::string fromZip, toZip; // the zip to move, and where it goes
    bool ok = false;
};

Folders MakeFolders(int direction) {
    struct stat a, b;
    Folders folders;
    const std::string tmp = TempFolder();
    if (::stat(tmp.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        return folders;
    const std::string disk = tmp + "/qm-bench-move-disk";
    const std::string shm = "/dev/shm/qm-bench-move-shm";
    fs::remove_all(disk);
    fs::remove_all(shm);
    fs::create_directories(disk);
    fs::create_directories(shm);
    folders.from = (direction == 0 ? disk : shm) + "/";
    folders.to = (direction == 0 ? shm : disk) + "/";
    folders.fromZip = folders.from + "big.zip";
    folders.toZip = folders.to + "big.zip";
    folders.ok = true;
    return folders;
}

void WriteZip(const std::string& path) {
    std::mt19937_64 random(7);
    std::string piece(1 << 20, '\0');
    std::ofstream out(path, std::ios::binary);
    for (uintmax_t done = 0; done < kZipSize; done += piece.size()) {
        for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
            const uint64_t value = random();
            std::memcpy(&piece[i], &value, 8);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

// The size of the copy under way in `folder`, 0 when there is none.
uintmax_t CopySoFar(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const uintmax_t size = entry.file_size(error);
        if (!error)
            return size;
    }
    return 0;
}

// The folders of a pass with the zip written in the first; skipped (ok false) where there
// are not two file systems.
Folders PrepareMove(benchmark::State& state) {
    Folders folders = MakeFolders(static_cast<int>(state.range(0)));
    if (!folders.ok)
        state.SkipWithError("/dev/shm and the temporary folder share one file system");
    else
        WriteZip(folders.fromZip);
    return folders;
}

void RemoveFolders(const Folders& folders) {
    fs::remove_all(fs::path(folders.from).parent_path());
    fs::remove_all(fs::path(folders.to).parent_path());
}

void BM_MoveAcross(benchmark::State& state) {
    const Folders folders = PrepareMove(state);
    if (!folders.ok)
        return;
    const std::string& from = folders.fromZip;
    const std::string& to = folders.toZip;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const qm::Status moved = qm::MoveZipFile(from, to);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!moved) {
            state.SkipWithError(moved.Reason().c_str());
            break;
        }
        state.PauseTiming();
        const qm::Status back = qm::MoveZipFile(to, from);
        state.ResumeTiming();
        if (!back) {
            state.SkipWithError(back.Reason().c_str());
            break;
        }
    }
    RemoveFolders(folders);
}

void BM_StopDuringMoveAcross(benchmark::State& state) {
    const Folders folders = PrepareMove(state);
    if (!folders.ok)
        return;
    const std::string& from = folders.fromZip;
    const std::string& to = folders.toZip;
    double worst = 0;
    for (auto _ : state) {
        qm::StopRequest stop;
        qm::Status moved;
        std::thread mover([&] { moved = qm::MoveZipFile(from, to, &stop); });
        while (CopySoFar(folders.to) < kStopAt && !fs::exists(to))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto start = std::chrono::steady_clock::now();
        stop.Request();
        mover.join();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        if (moved.code() != qm::StatusCode::Stopped || fs::exists(to) ||
            !fs::is_empty(folders.to) || fs::file_size(from) != kZipSize) {
            state.SkipWithError("not stopped inside the copy, or something was left behind");
            break;
        }
    }
    state.counters["worst_ms"] = worst * 1000;
    RemoveFolders(folders);
}

} // namespace

BENCHMARK(BM_MoveAcross)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_StopDuringMoveAcross)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
