// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning a collection of 5,000 zips against a catalogue of 20,000 games and 500,000 file
// records, against the bare cost of reading the same zips' central directories.
#include "Generator.h"
#include "RawDirectory.h"

#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "views/CollectionScan.h"
#include "zip/ZipReader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// The first 5,000 games each match one zip, and unrelated games then fill the catalogue up to
// 20,000 games and 500,000 file records.
constexpr int kZipCount = 5000;
constexpr int kGameCount = 20000;
constexpr int kRecordCount = 500000;

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB; it is a peak that never
// falls, so a difference between two readings is growth of the peak.
double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The collection on disk and a catalogue that knows it: one game per zip (most of them
// exact, some lacking a file, some under another name), then unrelated games up to the
// full size.
struct Fixture {
    std::string folder;
    std::vector<qm::bench::GeneratedZip> zips;
    qm::CMainApp app;
    double rssBeforeCatalogue = 0;

    // Any folder left from an earlier run is removed before generating, and the fixed seed makes
    // the same collection every time.
    Fixture() {
        folder = (std::filesystem::temp_directory_path() / "qm-bench-scan").string();
        std::filesystem::remove_all(folder);
        qm::bench::GeneratorOptions options;
        options.zipCount = kZipCount;
        options.seed = 3;
        zips = qm::bench::GenerateCollection(folder, options);

        // Taken after the zips are generated, so catalogueMiB counts peak growth from the
        // catalogue fill and the work after it.
        rssBeforeCatalogue = PeakRssMiB();
        // A fixed seed, so the same zips are renamed or lack a file on every run.
        std::mt19937 random(7);
        qm::DatCatalog& catalog = app.catalog;
        // addGame only fills the next slot and returns its index; closeGame bumps gameCount
        // afterwards, so every AddFileRecord in between uses the index of the game being built.
        auto addGame = [&catalog](const std::string& name) {
            catalog.games[catalog.gameCount].name = name;
            return catalog.gameCount;
        };
        auto closeGame = [&catalog](int index, int files) {
            catalog.games[index].fileCount = files;
            ++catalog.gameCount;
        };
        char crcText[16];
        for (const auto& zip : zips) {
            std::string name = std::filesystem::path(zip.relativePath).filename().string();
            // About one zip in ten is listed under another name, so the matcher must find it by
            // its files.
            if (random() % 10 == 0)
                name = "Renamed " + name;
            const int index = addGame(name);
            int files = 0;
            for (const auto& entry : zip.entries) {
                std::string entryName = entry.name;
                // The catalogue's file names use backslashes, so the zip's slashes are turned
                // round.
                std::replace(entryName.begin(), entryName.end(), '/', '\\');
                std::snprintf(crcText, sizeof crcText, "%08x", entry.crc);
                catalog.AddFileRecord(entryName, static_cast<int32_t>(entry.size),
                                      entry.dosDateTime, crcText, index, files++);
            }
            // About one game in ten gets an extra record for a file its zip lacks, with a random
            // CRC.
            if (random() % 10 == 0) {
                // A file the zip lacks.
                std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(random()));
                catalog.AddFileRecord("MISSING.TXT", 100, 0x2A2F6000, crcText, index, files++);
            }
            closeGame(index, files);
        }
        const int remainingGames = kGameCount - catalog.gameCount;
        const int remainingRecords = kRecordCount - catalog.fileCount;
        for (int g = 0; g < remainingGames; ++g) {
            const int index = addGame("Unrelated Game " + std::to_string(g) + ".zip");
            // The remaining records are spread evenly, and the remainder goes one each to the
            // first games: 100 records over 30 games gives 3 each, with games 0 to 9 getting 4.
            const int files =
                remainingRecords / remainingGames + (g < remainingRecords % remainingGames ? 1 : 0);
            for (int f = 0; f < files; ++f) {
                std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(random()));
                catalog.AddFileRecord("FILE" + std::to_string(f) + ".DAT", 1000 + f, 0x2A2F6000,
                                      crcText, index, f);
            }
            closeGame(index, files);
        }
        catalog.loaded = true;

        app.zipList.SetHeadings(qm::kZipListColumns);
        app.zipFolder = folder + "/";
        // The list is filled from the folder; its headings and folder must be set first.
        qm::ListZips(app);
    }
    // The error_code overload keeps a failed removal from throwing during exit.
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// A function-local static, built on first use outside any timed loop and shared by all four
// benchmarks.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Each timed iteration rescans the whole list and rewrites its new-filename column, so the counts
// below read the results of the last scan only.
void BM_ScanAll(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    qm::ZipMatcher matcher(fixture.app);
    qm::NullProgress progress;
    for (auto _ : state)
        qm::ScanAll(fixture.app, matcher, progress);

    int perfect = 0, scored = 0;
    for (int row = 0; row < fixture.app.zipList.GetItemCount(); ++row) {
        const std::string& text = fixture.app.zipList.GetItemText(row, qm::kZipNewFilename);
        perfect += text == qm::kPerfectText;
        // Every zip has its own game, so every row must have some match and scored must reach
        // kZipCount.
        scored += text != qm::kNoGoodMatchesText;
    }
    if (scored != kZipCount)
        state.SkipWithError("a zip found no game");
    state.counters["zips"] = kZipCount;
    state.counters["perfect"] = perfect;
    state.counters["games"] = fixture.app.catalog.gameCount;
    state.counters["records"] = fixture.app.catalog.fileCount;
    state.counters["catalogueMiB"] = PeakRssMiB() - fixture.rssBeforeCatalogue;
    state.counters["peakRssMiB"] = PeakRssMiB();
}
// The scan reads ahead on worker threads: CPU time is the whole process's.
BENCHMARK(BM_ScanAll)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The matcher alone, for the share of the list work in ScanAll.
void BM_ScanZipOnly(benchmark::State& state) {
    // The names are gathered before the timed loop so that only ScanZip is measured.
    Fixture& fixture = TheFixture();
    qm::ZipMatcher matcher(fixture.app);
    std::vector<std::string> names;
    for (int row = 0; row < fixture.app.zipList.GetItemCount(); ++row)
        names.push_back(fixture.app.zipList.GetItemText(row, qm::kZipFilename));
    for (auto _ : state)
        for (const auto& name : names)
            benchmark::DoNotOptimize(matcher.ScanZip(name));
}
BENCHMARK(BM_ScanZipOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Walking every directory with the zip reader, without matching.
void BM_ZipReaderWalk(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    qm::ZipReader reader;
    qm::ZipEntryInfo info;
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& zip : fixture.zips) {
            // A zip that fails to open is skipped, and the count check below then reports the
            // mismatch.
            if (!reader.Open(zip.path))
                continue;
            for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
                total += reader.GetEntryInfo(info);
            reader.Close();
        }
        if (total != qm::bench::CountEntries(fixture.zips))
            state.SkipWithError("the reader disagrees with the generator");
    }
}
BENCHMARK(BM_ZipReaderWalk)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The same zips' directories are read without the zip reader, reusing one buffer across files, as
// the bare cost to compare with.
void BM_RawCentralDirectories(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& zip : fixture.zips)
            total += static_cast<size_t>(qm::bench::RawDirectoryWalk(zip.path, buffer));
        if (total != qm::bench::CountEntries(fixture.zips))
            state.SkipWithError("the directory walk disagrees with the generator");
    }
}
BENCHMARK(BM_RawCentralDirectories)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
