// SPDX-License-Identifier: GPL-3.0-or-later
// Listing a zip's directory: ZipReader (the directory read straight from the file) against
// minizip's own stdio layer, and unpacking a whole zip.
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A zip of `entries` small files in two folders, made once per size.
std::string MakeZip(int entries) {
    fs::path dir = fs::temp_directory_path() / ("qm-bench-zipread-" + std::to_string(entries));
    fs::path zip = dir / "game.zip";
    // A zip from an earlier run is reused without checking it, so the sample files are written
    // only once per size.
    if (fs::exists(zip))
        return zip.string();
    fs::create_directories(dir / "src" / "GAME" / "DATA");
    qm::ZipWriter writer;
    writer.Open(zip.string(), (dir / "src").string());
    for (int i = 0; i < entries; ++i) {
        // Odd indices go under GAME/DATA, even ones under GAME; for i = 3 the entry is
        // GAME/DATA/LEVEL3.DAT, 203 bytes of 'd', written under src with the same relative name
        // that AddFile is given.
        std::string name = (i % 2 ? "GAME/DATA/LEVEL" : "GAME/FILE") + std::to_string(i) + ".DAT";
        std::ofstream(dir / "src" / name) << std::string(200 + i % 500, char('a' + i % 26));
        writer.AddFile(name);
    }
    writer.Close();
    return zip.string();
}

void ListWithReader(benchmark::State& state) {
    std::string zip = MakeZip(static_cast<int>(state.range(0)));
    qm::ZipReader reader;
    qm::ZipEntryInfo info;
    // The reader opens and closes the zip inside each iteration, so every pass pays for finding
    // and reading the directory again.
    for (auto _ : state) {
        reader.Open(zip);
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
            reader.GetEntryInfo(info);
        reader.Close();
        // Keeps the last entry's crc alive, so the loop that fills info is not optimised away.
        benchmark::DoNotOptimize(info.crc);
    }
    // Counts entries, so the reported rate is entries listed per second at each size.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ListWithMinizipStdio(benchmark::State& state) {
    std::string zip = MakeZip(static_cast<int>(state.range(0)));
    char name[1024];
    unz_file_info64 info{};
    for (auto _ : state) {
        unzFile z = unzOpen64(zip.c_str());
        for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z))
            unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        unzClose(z);
        benchmark::DoNotOptimize(info.crc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnzipWhole(benchmark::State& state) {
    std::string zip = MakeZip(static_cast<int>(state.range(0)));
    std::string out = (fs::path(zip).parent_path() / "out").string();
    for (auto _ : state) {
        qm::ZipReader::UnzipToFolder(zip, out);
        // Deleting the unpacked tree is left out of the timing, and each iteration still unpacks
        // into an empty folder.
        state.PauseTiming();
        qm::DeleteFolderTree(out);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The same three entry counts for both listers, so their rates compare size for size.
BENCHMARK(ListWithReader)->Arg(20)->Arg(500)->Arg(5000);
BENCHMARK(ListWithMinizipStdio)->Arg(20)->Arg(500)->Arg(5000);
BENCHMARK(UnzipWhole)->Arg(500);

BENCHMARK_MAIN();
