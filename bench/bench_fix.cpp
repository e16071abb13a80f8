// SPDX-License-Identifier: GPL-3.0-or-later
// The memory of "Fix Zipfile" over a zip with one entry of 1 GiB: with --dry-run (every file
// looked for and read, nothing written) and for real (the zip rebuilt). Each measure runs
// in a child process of its own, and its peak resident size is the figure; the floor is a
// child that loads the same catalogue and fixes a zip whose entries are small.
#include "SilentUi.h"
#include "app/CMainApp.h"
#include "catalogue/DatCatalog.h"
#include "maintenance/FixZips.h"
#include "matching/ZipMatcher.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "views/CollectionScan.h"
#include "zip/FileUtils.h"
#include "zip/ZipWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBigSize = 1ull << 30;
constexpr size_t kPiece = 1 << 20;
constexpr uint32_t kDate = 0x2D2A6000;

uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
}

struct File {
    const char* name;
    int32_t size;
    uint32_t crc;
};

// The game as the DAT reader adds it.
void AddGame(qm::DatCatalog& catalog, const std::string& name, const std::vector<File>& files) {
    const int index = catalog.gameCount;
    catalog.games[index].name = name;
    int position = 0;
    for (const File& file : files) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", file.crc);
        catalog.AddFileRecord(file.name, file.size, kDate, crc, index, position++);
    }
    catalog.games[index].fileCount = position;
    ++catalog.gameCount;
    catalog.loaded = true;
}

// One piece of the big entry: bytes that repeat within deflate's window, so the zip stays
// small on disk while the entry is 1 GiB.
std::vector<char> Piece() {
    std::vector<char> piece(kPiece);
    uint32_t state = 2024;
    for (size_t i = 0; i < 4096; ++i)
        piece[i] = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    for (size_t i = 4096; i < piece.size(); ++i)
        piece[i] = piece[i % 4096];
    return piece;
}

struct Fixture {
    std::string folder;
    uint32_t bigCrc = 0;
    bool ok = false;

    Fixture() {
        folder =
            (fs::temp_directory_path() / ("qm-bench-fix-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder + "/zips");
        fs::create_directories(folder + "/packs");
        // The big file streams from disk into the zip; memory stays small here too.
        const std::string big = folder + "/BIG.DAT";
        FILE* out = std::fopen(big.c_str(), "wb");
        if (!out)
            return;
        const std::vector<char> piece = Piece();
        uLong crc = crc32(0, nullptr, 0);
        for (uint64_t done = 0; done < kBigSize; done += piece.size()) {
            std::fwrite(piece.data(), 1, piece.size(), out);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                        static_cast<uInt>(piece.size()));
        }
        std::fclose(out);
        bigCrc = static_cast<uint32_t>(crc);
        qm::ZipWriter writer;
        ok = writer.Open(folder + "/zips/BIG.zip", folder) && writer.AddFile("BIG.DAT") &&
             writer.AddEntry("README.TXT", "read me", kDate) && writer.Close();
        fs::remove(big);
        ok = ok && writer.Open(folder + "/zips/SMALL.zip") &&
             writer.AddEntry("SMALL.DAT", std::string(4096, 's'), kDate) &&
             writer.AddEntry("README.TXT", "read me", kDate) && writer.Close();
        backup = folder + "/BIG.zip.kept";
        fs::copy_file(folder + "/zips/BIG.zip", backup);
    }
    ~Fixture() { fs::remove_all(folder); }

    // The zip as it was before a run rebuilt it.
    void Restore() const {
        fs::copy_file(backup, folder + "/zips/BIG.zip", fs::copy_options::overwrite_existing);
    }

    std::string backup;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

struct Measure {
    double peakMiB = -1;
    double seconds = 0;
    bool fixed = false;
};

// Fixes `zip` in a child process; its peak resident size and its time.
Measure RunChild(const std::string& zip, bool dryRun) {
    Fixture& f = TheFixture();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        qm::CMainApp app;
        app.zipFolder = f.folder + "/zips/";
        app.zipList.SetHeadings(qm::kZipListColumns);
        const uint32_t readme = Crc("read me");
        if (zip == "BIG.zip")
            AddGame(
                app.catalog, zip,
                {{"BIG.DAT", static_cast<int32_t>(kBigSize), f.bigCrc}, {"README.TXT", 7, readme}});
        else
            AddGame(app.catalog, zip,
                    {{"SMALL.DAT", 4096, Crc(std::string(4096, 's'))}, {"README.TXT", 7, readme}});
        app.zipList.SetSelected(app.zipList.AddItem({"0x000000", zip, "", "", "", "", ""}), true);
        qm::bench::SilentUi ui(true);
        qm::NullProgress progress;
        std::string packs = f.folder + "/packs";
        const auto outcomes = qm::FixSelectedZips(app, packs, ui, progress, dryRun);
        const char fixed =
            outcomes.size() == 1 && outcomes[0].result == qm::FixResult::Fixed ? 'y' : 'n';
        (void)!::write(pipeFds[1], &fixed, 1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char fixed = 'n';
    (void)!::read(pipeFds[0], &fixed, 1);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Measure measure;
    measure.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    measure.fixed = fixed == 'y';
    return measure;
}

void Report(benchmark::State& state, const std::string& zip, bool dryRun) {
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("cannot write the zips");
        return;
    }
    Measure measure;
    for (auto _ : state) {
        f.Restore();
        measure = RunChild(zip, dryRun);
        state.SetIterationTime(measure.seconds);
    }
    state.counters["peak_rss_MiB"] = measure.peakMiB;
    if (!measure.fixed)
        state.SkipWithError("the zip was not fixed");
}

void BM_FixFloor(benchmark::State& state) {
    Report(state, "SMALL.zip", false);
}
void BM_FixDryRunOneGiBEntry(benchmark::State& state) {
    Report(state, "BIG.zip", true);
}
void BM_FixOneGiBEntry(benchmark::State& state) {
    Report(state, "BIG.zip", false);
}

BENCHMARK(BM_FixFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_FixDryRunOneGiBEntry)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_FixOneGiBEntry)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
