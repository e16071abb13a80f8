// SPDX-License-Identifier: GPL-3.0-or-later
// The file viewer on a big file: opening a 64 MiB entry and making the lines of one screen,
// jumping to the end, and searching the text view; set against building the whole dump
// as one text, which is what a view that builds everything would pay.
#include "inspection/FileViewer.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kEntrySize = uint64_t{64} << 20;
constexpr uint64_t kScreenLines = 50;

// 64 MiB of a program-like mix: runs of text, small numbers, and noise that deflate cannot
// squeeze, so reading the entry does real inflating. Made once.
std::string MakeZip() {
    const fs::path dir = fs::temp_directory_path() / "qm-bench-viewer";
    const fs::path zip = dir / "big.zip";
    if (fs::exists(zip))
        return zip.string();
    fs::create_directories(dir);
    std::string data(kEntrySize, '\0');
    uint32_t state = 35;
    for (uint64_t i = 0; i < kEntrySize; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint64_t block = i / 4096 % 4;
        data[i] = block == 0   ? static_cast<char>(state >> 24)
                  : block == 1 ? "Copyright 1993 Some Company. "[i % 29]
                               : static_cast<char>(i % 7);
    }
    qm::ZipWriter writer;
    writer.Open(zip.string());
    writer.AddEntry("BIG.BIN", data, 0x2D2A6000);
    writer.Close();
    return zip.string();
}

std::string Screen(const qm::FileView& view, uint64_t first) {
    std::string text;
    for (uint64_t line = first; line < first + kScreenLines && line < view.LineCount(); ++line)
        text += view.Line(line);
    return text;
}

// From the zip on disk to the first screen of the hex view.
void OpenFirstScreen(benchmark::State& state) {
    const std::string zip = MakeZip();
    for (auto _ : state) {
        qm::Result<qm::FileView> view = qm::ReadFileView(zip, "BIG.BIN", "BIG.BIN");
        if (!view) {
            state.SkipWithError("the entry could not be read");
            break;
        }
        std::string screen = Screen(*view, 0);
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}

// The floor: the entry inflated and CRC-checked into memory, nothing else.
void ReadEntryOnly(benchmark::State& state) {
    const std::string zip = MakeZip();
    for (auto _ : state) {
        qm::ZipReader reader;
        std::string bytes;
        if (!reader.Open(zip) || !reader.LocateEntry("BIG.BIN") ||
            !reader.ReadCurrentEntry(bytes, kEntrySize)) {
            state.SkipWithError("the entry could not be read");
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}

// Ctrl+End in an open view: the lines of the last screen.
void JumpToEnd(benchmark::State& state) {
    const qm::FileView view("BIG.BIN", std::string(kEntrySize, '\x01'));
    for (auto _ : state) {
        std::string screen = Screen(view, view.LineCount() - kScreenLines);
        benchmark::DoNotOptimize(screen.data());
    }
}

// The whole dump as one text, for comparison: about 5 bytes of text per byte of file.
void WholeDump(benchmark::State& state) {
    const qm::FileView view("BIG.BIN", std::string(kEntrySize, '\x01'));
    for (auto _ : state) {
        std::string dump = qm::HexDump(view.buffer());
        benchmark::DoNotOptimize(dump.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}

// One search of the text view through a 64 MiB text that does not hold the search text.
void SearchMiss(benchmark::State& state) {
    std::string text(kEntrySize, 'e');
    for (uint64_t i = 0; i < kEntrySize; i += 64)
        text[i] = '\n';
    for (auto _ : state) {
        qm::TextSearch search;
        benchmark::DoNotOptimize(search.Next(text, "exit code"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}

} // namespace

BENCHMARK(OpenFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadEntryOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JumpToEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeDump)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SearchMiss)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
