// SPDX-License-Identifier: GPL-3.0-or-later
// Memory that outside input cannot push up: the peak a DAT file with one very long line
// costs `games` (its catalogue load), and the peak of "Dif Out" on two large files that
// differ in every byte. The peak is the process's high-water mark, reset before each run
// (/proc/self/clear_refs), less the resident size at the start of the run; for Dif Out the
// two compared buffers are made before and not counted.
#include "SilentUi.h"
#include "app/CMainApp.h"
#include "inspection/FileCompare.h"
#include "inspection/FileViewer.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "views/DatView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Sets the high-water mark back to what is resident now; false when the system cannot.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A DAT of one good game and a second whose one record line is `lineBytes` long (its name
// padded out), CR LF ended, as a file without line ends or a hostile one would be.
std::string WriteLongLineDat(uint64_t lineBytes) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("qm-bench-longline-" + std::to_string(::getpid()) + ".dat");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fputs("Quillmark (\r\n\tName:Bench\r\n\tDescription: Long line\r\n\tVersion: 1\r\n"
               "\tDate: 2024\r\n\tAuthor: bench\r\n\tHomepage: none\r\n\tComment: none\r\n)\r\n"
               "\r\ngame (\r\n\tname \"Good (1994).zip\"\r\n"
               "\tfile ( name GOOD.EXE size 1 date 1994/05/12 10:20:30 crc 00000001 )\r\n)\r\n"
               "\r\ngame (\r\n\tname \"Long (1994).zip\"\r\n\tfile ( name ",
               out);
    const std::string tail = " size 1 date 1994/05/12 10:20:30 crc 00000002 )";
    const std::string chunk(1 << 20, 'n');
    for (uint64_t left = lineBytes - 13 - tail.size(); left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        std::fwrite(chunk.data(), 1, n, out);
        left -= n;
    }
    std::fputs((tail + "\r\n)\r\n").c_str(), out);
    const bool written = std::fclose(out) == 0;
    return written ? path : std::string();
}

// LoadDat, as `games` runs it, on a DAT whose long line is Arg MiB.
void LoadDatWithALongLine(benchmark::State& state) {
    const uint64_t lineBytes = static_cast<uint64_t>(state.range(0)) << 20;
    const std::string path = WriteLongLineDat(lineBytes);
    if (path.empty()) {
        state.SkipWithError("cannot write the DAT file");
        return;
    }
    double peakMiB = 0;
    int messages = 0, games = 0;
    for (auto _ : state) {
        qm::bench::SilentUi ui;
        qm::NullProgress progress;
        auto* app = new qm::CMainApp;
        app->datPath = path;
        const bool reset = ResetPeak();
        const long before = StatusKiB("VmRSS");
        qm::LoadDat(*app, ui, progress);
        peakMiB = reset ? static_cast<double>(StatusKiB("VmHWM") - before) / 1024 : -1;
        messages = ui.messages;
        games = app->catalog.gameCount;
        delete app;
    }
    std::filesystem::remove(path);
    state.counters["line_MiB"] = static_cast<double>(state.range(0));
    state.counters["peak_MiB"] = peakMiB;
    state.counters["refused"] = messages > 0 ? 1 : 0;
    state.counters["games"] = games;
}
BENCHMARK(LoadDatWithALongLine)
    ->Arg(64)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The comparison dialog pressed "Dif Out" at the first difference; the text view keeps
// only the size of what it was given.
class DifOutDialog : public qm::CompareUi {
public:
    qm::CompareAnswer ShowComparison(const qm::CompareWindow&) override {
        return qm::CompareAnswer::DifOut;
    }
};
class SizeViewer : public qm::FileViewerUi {
public:
    bool ShowHexView(const qm::FileView&) override { return false; }
    void ShowTextView(const std::string&, std::string_view text) override { size = text.size(); }
    size_t size = 0;
};

// "Dif Out" on two files of Arg MiB that differ in every byte.
void DifOutOnTwoLargeFiles(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    qm::CompareBuffers buffers;
    {
        std::string collection(bytes, 'A'), examined(bytes, 'B');
        buffers = qm::MakeCompareBuffers(collection, examined);
    }
    double peakMiB = 0;
    size_t textBytes = 0;
    for (auto _ : state) {
        qm::bench::SilentUi ui;
        SizeViewer viewer;
        DifOutDialog dialog;
        const bool reset = ResetPeak();
        const long before = StatusKiB("VmRSS");
        qm::RunComparison("BIG.BIN", buffers, "/c/big.zip", "/z/big.zip", ui, viewer, dialog);
        peakMiB = reset ? static_cast<double>(StatusKiB("VmHWM") - before) / 1024 : -1;
        textBytes = viewer.size;
    }
    state.counters["file_MiB"] = static_cast<double>(state.range(0));
    state.counters["peak_MiB"] = peakMiB;
    state.counters["text_MiB"] = static_cast<double>(textBytes) / (1 << 20);
}
BENCHMARK(DifOutOnTwoLargeFiles)
    ->Arg(64)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
