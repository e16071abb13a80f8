// SPDX-License-Identifier: GPL-3.0-or-later
// Listing and scanning collections of 2,000 and 20,000 zips against a catalogue of 500,000
// file records, as quillmark-cli scan does after loading the catalogue (the zip list filled
// from the folder, every zip read and matched in list order), beside the floor (floor.c:
// the least work that lists the same zips) measured in the same run. Warm, and cold: the
// page cache dropped before every pass (root only), with the bytes the pass read from the
// disk.
//
// The collections are written once beside this program (bench/collections, about 330 MB)
// and kept for later runs. At the end the medians and their ratios are printed as one table.
#include "Collections.h"
#include "Generator.h"
#include "floor.h"

#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "views/CollectionScan.h"
#include "zip/ZipReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

using qm::bench::CpuSeconds;
using qm::bench::DiskBytesRead;
using qm::bench::DropCaches;
using qm::bench::Folder;
using qm::bench::MedianOf;
using qm::bench::Pass;
using qm::bench::Passes;
using qm::bench::WriteOrReadCollections;

namespace {

constexpr int kGameCount = 24000;
constexpr int kRecordCount = 500000;

// A catalogue that knows the zips: one game per zip (a tenth under another name, a tenth with
// a file the zip lacks), then unrelated games up to 24,000 games and 500,000 records.
void FillCatalogue(qm::DatCatalog& catalog, const std::vector<qm::bench::GeneratedZip>& zips) {
    std::mt19937 random(7);
    char crcText[16];
    auto close = [&catalog](int index, int files) {
        catalog.games[index].fileCount = files;
        ++catalog.gameCount;
    };
    for (const auto& zip : zips) {
        std::string name = zip.relativePath;
        if (random() % 10 == 0)
            name = "Renamed " + name;
        const int index = catalog.gameCount;
        catalog.games[index].name = name;
        int files = 0;
        for (const auto& entry : zip.entries) {
            std::string entryName = entry.name;
            std::replace(entryName.begin(), entryName.end(), '/', '\\');
            std::snprintf(crcText, sizeof crcText, "%08x", entry.crc);
            catalog.AddFileRecord(entryName, static_cast<int32_t>(entry.size), entry.dosDateTime,
                                  crcText, index, files++);
        }
        if (random() % 10 == 0) {
            std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(random()));
            catalog.AddFileRecord("MISSING.TXT", 100, 0x2A2F6000, crcText, index, files++);
        }
        close(index, files);
    }
    const int games = kGameCount - catalog.gameCount;
    const int records = kRecordCount - catalog.fileCount;
    for (int g = 0; g < games; ++g) {
        const int index = catalog.gameCount;
        catalog.games[index].name = "Unrelated Game " + std::to_string(g) + ".zip";
        const int files = records / games + (g < records % games ? 1 : 0);
        for (int f = 0; f < files; ++f) {
            std::snprintf(crcText, sizeof crcText, "%08x", static_cast<unsigned>(random()));
            catalog.AddFileRecord("FILE" + std::to_string(f) + ".DAT", 1000 + f, 0x2A2F6000,
                                  crcText, index, f);
        }
        close(index, files);
    }
    catalog.loaded = true;
}

struct Fixture {
    std::vector<qm::bench::GeneratedZip> zips = WriteOrReadCollections();
    qm::CMainApp app;
    Fixture() {
        FillCatalogue(app.catalog, zips);
        app.zipList.SetHeadings(qm::kZipListColumns);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// Runs `pass` once per iteration, warm or after dropping the page cache, and keeps its times.
template <typename Work>
void Measure(benchmark::State& state, const std::string& name, bool cold, Work&& pass) {
    if (cold && !DropCaches()) {
        state.SkipWithError("the page cache cannot be dropped here (needs root)");
        return;
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            DropCaches();
            state.ResumeTiming();
        }
        const uint64_t bytes = DiskBytesRead();
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        pass();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Passes()[name].push_back(
            {wall, CpuSeconds() - cpu, static_cast<double>(DiskBytesRead() - bytes) / 1e6});
        state.counters["MB_read"] = Passes()[name].back().megabytes;
    }
}

// "Scan_20000" is the scan as the program runs it (two read-ahead workers); "_serial" reads
// each zip when its row is matched, "_1_worker" has one worker.
std::string MeasureName(const char* what, int zips, bool cold, int workers = 2) {
    std::string name = what;
    name.append(std::to_string(zips)).append(cold ? "_cold" : "");
    if (workers == 0)
        name.append("_serial");
    else if (workers == 1)
        name.append("_1_worker");
    else if (workers != 2)
        name.append("_").append(std::to_string(workers)).append("_workers");
    return name;
}

void Floor(benchmark::State& state, int zips, bool cold) {
    TheFixture();
    const std::string folder = Folder(zips);
    size_t entries = 0;
    for (int i = 0; i < zips; ++i)
        entries += TheFixture().zips[static_cast<size_t>(i)].entries.size();
    Measure(state, MeasureName("Floor_", zips, cold), cold, [&] {
        floor_result result{0, 0, 0};
        floor_scan(folder.c_str(), 0, &result);
        if (result.zips != zips || static_cast<size_t>(result.entries) != entries)
            state.SkipWithError("the floor did not list every entry");
    });
}

// The zip list filled and scanned as quillmark-cli scan does it, the directories read ahead
// by `workers` threads (0: each read when its row is matched).
void Scan(benchmark::State& state, int zips, bool cold, int workers) {
    Fixture& fixture = TheFixture();
    qm::CMainApp& app = fixture.app;
    app.zipFolder = Folder(zips) + "/";
    qm::ZipMatcher matcher(app);
    matcher.readAheadWorkers = workers;
    qm::NullProgress progress;
    Measure(state, MeasureName("Scan_", zips, cold, workers), cold, [&] {
        qm::ListZips(app);
        qm::ScanAll(app, matcher, progress);
    });
    int scored = 0;
    for (int row = 0; row < app.zipList.GetItemCount(); ++row)
        scored += app.zipList.GetItemText(row, qm::kZipNewFilename) != qm::kNoGoodMatchesText;
    if (app.zipList.GetItemCount() != zips || scored != zips)
        state.SkipWithError("a zip was not listed or found no game");
}

// Each collection: the floor, and the scan without read-ahead, with one worker (as the
// program scans) and with two.
void Register() {
    for (int zips : {2000, 20000}) {
        for (bool cold : {false, true}) {
            if (cold && zips != 20000)
                continue;
            const int repetitions = cold ? 5 : zips == 2000 ? 9 : 7;
            auto tune = [cold, repetitions](benchmark::internal::Benchmark* b) {
                b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions);
                if (cold)
                    b->Iterations(1);
            };
            tune(benchmark::RegisterBenchmark(
                std::string("BM_").append(MeasureName("Floor_", zips, cold)).c_str(),
                [zips, cold](benchmark::State& state) { Floor(state, zips, cold); }));
            for (int workers : {0, 1, 2})
                tune(benchmark::RegisterBenchmark(
                    std::string("BM_").append(MeasureName("Scan_", zips, cold, workers)).c_str(),
                    [zips, cold, workers](benchmark::State& state) {
                        Scan(state, zips, cold, workers);
                    }));
        }
    }
}

// The medians of every pass, each scan beside its floor.
void PrintTable() {
    std::printf("\n%-28s %10s %10s %10s %12s %12s\n", "measure (medians)", "wall ms", "cpu ms",
                "MB read", "wall/floor", "MB/floor");
    auto median = MedianOf;
    for (const std::string group : {"2000", "20000", "20000_cold"}) {
        const std::string floorName = std::string("Floor_").append(group);
        const std::string scanName = std::string("Scan_").append(group);
        const double floorWall = median(floorName, &Pass::wall);
        const double floorMb = median(floorName, &Pass::megabytes);
        for (const std::string& name :
             {floorName, scanName + "_serial", scanName + "_1_worker", scanName}) {
            const double wall = median(name, &Pass::wall), cpu = median(name, &Pass::cpu),
                         mb = median(name, &Pass::megabytes);
            if (wall == 0)
                continue;
            std::printf("%-28s %10.1f %10.1f %10.1f %12.2f %12.2f\n", name.c_str(), wall * 1e3,
                        cpu * 1e3, mb, floorWall > 0 ? wall / floorWall : 0,
                        floorMb > 0 ? mb / floorMb : 0);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return qm::bench::RunMeasures(argc, argv, Register, PrintTable);
}
