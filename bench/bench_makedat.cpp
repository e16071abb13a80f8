// SPDX-License-Identifier: GPL-3.0-or-later
// Building a DAT file from 5,000 zips, against the bare cost of reading the same zips'
// central directories straight from the files.
#include "Generator.h"
#include "RawDirectory.h"

#include "app/CMainApp.h"
#include "catalogue/DatBuilder.h"
#include "platform/ConsoleUi.h"
#include "platform/Progress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Size of the generated collection; BM_MakeDat also reports it as the "zips" counter.
constexpr int ZipCount = 5000;

// Builds the benchmark's zips on disk when constructed and deletes them when destroyed. The folder
// is wiped first, so zips left by an earlier run do not join the collection. The destructor passes
// an error code, so a failed removal does not throw.
struct Collection {
    std::string folder;
    std::vector<qm::bench::GeneratedZip> zips;

    Collection() {
        folder = (std::filesystem::temp_directory_path() / "qm-bench-makedat").string();
        std::filesystem::remove_all(folder);
        qm::bench::GeneratorOptions options;
        options.zipCount = ZipCount;
        // A fixed seed gives the same collection on every run, so timings can be compared.
        options.seed = 35;
        options.subfolders = 20;
        zips = qm::bench::GenerateCollection(folder, options);
    }
    ~Collection() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// A function-local static is built once, on first use, and shared by both benchmarks. Generating
// the zips therefore stays outside every timed loop.
Collection& TheCollection() {
    static Collection collection;
    return collection;
}

void BM_MakeDat(benchmark::State& state) {
    Collection& collection = TheCollection();
    qm::CMainApp app;
    app.collectionFolder = collection.folder + "/";
    // The DAT sits beside the collection folder, as "<folder>.dat", not inside it.
    app.datPath = collection.folder + ".dat";
    qm::ConsoleUi ui;
    qm::NullProgress progress;
    for (auto _ : state) {
        // Opening with "wb" creates or truncates the DAT, so every pass builds from an empty file.
        std::FILE* file = std::fopen(app.datPath.c_str(), "wb");
        std::fclose(file);
        qm::DatBuilder builder(app.datPath, app.collectionFolder, ui, progress);
        builder.recursive = true;
        builder.quiet = true;
        builder.ScanCollection();
    }
    std::filesystem::remove(app.datPath);
    state.counters["zips"] = static_cast<double>(collection.zips.size());
    // The counters are set once after the loop and describe the collection, not the time taken.
    state.counters["entries"] = static_cast<double>(qm::bench::CountEntries(collection.zips));
}
BENCHMARK(BM_MakeDat)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_RawCentralDirectories(benchmark::State& state) {
    Collection& collection = TheCollection();
    // One buffer is reused for every zip and every pass.
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        int total = 0;
        for (const qm::bench::GeneratedZip& zip : collection.zips)
            total += qm::bench::RawDirectoryWalk(zip.path, buffer);
        // The sum is checked against the generator's entry count each pass. A mismatch marks the
        // run as an error instead of reporting a timing for a wrong walk.
        if (total != static_cast<int>(qm::bench::CountEntries(collection.zips)))
            state.SkipWithError("central directory walk disagrees with the generator");
    }
}
BENCHMARK(BM_RawCentralDirectories)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
