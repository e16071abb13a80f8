// Loading a catalogue of 20,000 games with 500,000 file records (25 per game).
#include "app/CMainApp.h"
#include "catalogue/DatReader.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "views/DatView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Games = 20000;
constexpr int FilesPerGame = 25;

class SilentUi : public qm::Ui {
public:
    void ShowMessage(qm::MessageIcon, const std::string&) override { ++messages; }
    bool AskYesNo(const std::string&) override { return false; }
    bool BrowseForFolder(const std::string&, std::string&) override { return false; }
    bool ChooseOpenFile(std::string&, const qm::FileFilter&, const std::string&,
                        const std::string&) override {
        return false;
    }
    bool ChooseSaveFile(std::string&, const qm::FileFilter&, const std::string&,
                        const std::string&) override {
        return false;
    }
    int messages = 0;
};

// Writes the DAT the way the builder does, with CR LF line ends, folders in some names and
// one CRC in twenty shared with another game.
std::string WriteDat() {
    std::string path = std::filesystem::temp_directory_path() /
                       ("qm-bench-" + std::to_string(::getpid()) + ".dat");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fputs("Quillmark (\r\n\tName:Bench\r\n\tDescription: Synthetic\r\n\tVersion: 1\r\n"
               "\tDate: 2024\r\n\tAuthor: bench\r\n\tHomepage: none\r\n\tComment: none\r\n)\r\n",
               out);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int g = 0; g < Games; ++g) {
        std::fprintf(out, "\r\ngame (\r\n\tname \"Example Game %05d (19%02d)(Publisher).zip\"\r\n",
                     g, 80 + g % 20);
        for (int f = 0; f < FilesPerGame; ++f) {
            uint32_t crc = next();
            if (f % 20 == 7 && g > 0)
                crc = static_cast<uint32_t>(g - 1) * 7919u; // the same file in another game
            std::fprintf(out,
                         "\tfile ( name %sFILE%02d.%s size %u date 19%02u/%02u/%02u %02u:%02u:%02u "
                         "crc %08x )\r\n",
                         f % 4 == 0 ? "DATA\\SOUND\\" : "", f, f % 3 ? "DAT" : "EXE",
                         next() % 2000000, 90 + next() % 10, 1 + next() % 12, 1 + next() % 28,
                         next() % 24, next() % 60, next() % 60, crc);
        }
        std::fputs(")\r\n", out);
    }
    std::fclose(out);
    return path;
}

long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Made once for all repetitions and removed at exit.
const std::string& DatPath() {
    static struct File {
        std::string path = WriteDat();
        ~File() {
            if (!path.empty())
                std::filesystem::remove(path);
        }
    } file;
    return file.path;
}

// Memory of the first load in the process: growth of the peak resident size, and the heap
// the finished catalogue holds.
double firstPeakDeltaMiB = -1, firstHeapMiB = -1;

void BM_LoadDat(benchmark::State& state) {
    const std::string& path = DatPath();
    if (path.empty()) {
        state.SkipWithError("cannot write the DAT file");
        return;
    }
    long fileBytes = static_cast<long>(std::filesystem::file_size(path));
    SilentUi ui;
    qm::NullProgress progress;
    int games = 0, files = 0;
    for (auto _ : state) {
        // The catalogue lives as long as the application; its set-up and teardown are not
        // timed.
        state.PauseTiming();
        bool first = firstHeapMiB < 0;
        long rssBefore = first ? MaxRssKiB() : 0;
        size_t heapBefore = first ? mallinfo2().uordblks : 0;
        auto* app = new qm::CMainApp;
        app->datPath = path;
        state.ResumeTiming();
        qm::LoadDat(*app, ui, progress);
        state.PauseTiming();
        games = app->catalog.gameCount;
        files = app->catalog.fileCount;
        if (first) {
            firstHeapMiB = static_cast<double>(mallinfo2().uordblks - heapBefore) / (1 << 20);
            firstPeakDeltaMiB = static_cast<double>(MaxRssKiB() - rssBefore) / 1024;
        }
        delete app;
        state.ResumeTiming();
    }
    state.counters["games"] = games;
    state.counters["records"] = files;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["peak_rss_delta_MiB"] = firstPeakDeltaMiB;
    state.counters["catalogue_heap_MiB"] = firstHeapMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
    if (ui.messages != 0 || games != Games || files != Games * FilesPerGame)
        state.SkipWithError("the catalogue did not load completely");
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

} // namespace

BENCHMARK_MAIN();
