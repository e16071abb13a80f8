// Loading a catalogue of 500,000 file records in two shapes: 20,000 games of 25 records,
// and 76,924 games of 6 or 7 (6.5 on average, as a collection of small games has).
#include "app/CMainApp.h"
#include "catalogue/DatReader.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "views/DatView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A shape of catalogue: so many games, and the records of game g.
struct Shape {
    int games;
    int (*files)(int game);
    const char* name;
};
const Shape kShapes[] = {
    {20000, [](int) { return 25; }, "25"},
    {76924, [](int game) { return 6 + game % 2; }, "6.5"},
};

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
std::string WriteDat(const Shape& shape) {
    std::string path = std::filesystem::temp_directory_path() /
                       ("qm-bench-" + std::to_string(::getpid()) + "-" + shape.name + ".dat");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fputs("Quillmark (\r\n\tName:Bench\r\n\tDescription: Synthetic\r\n\tVersion: 1\r\n"
               "\tDate: 2024\r\n\tAuthor: bench\r\n\tHomepage: none\r\n\tComment: none\r\n)\r\n",
               out);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int g = 0; g < shape.games; ++g) {
        std::fprintf(out, "\r\ngame (\r\n\tname \"Example Game %05d (19%02d)(Publisher).zip\"\r\n",
                     g, 80 + g % 20);
        for (int f = 0; f < shape.files(g); ++f) {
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

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Made once for all repetitions and removed at exit.
const std::string& DatPath(int shape) {
    struct File {
        std::string path;
        ~File() {
            if (!path.empty())
                std::filesystem::remove(path);
        }
    };
    static File files[std::size(kShapes)];
    if (files[shape].path.empty())
        files[shape].path = WriteDat(kShapes[shape]);
    return files[shape].path;
}

// Memory of one load in a process of its own (forked, so nothing freed before is reused):
// the growth of the peak resident size, and the heap the finished catalogue holds, in bytes.
struct LoadMemory {
    double peak = 0, heap = 0;
};
LoadMemory MeasureLoadMemory(const std::string& path) {
    int channel[2];
    LoadMemory memory;
    if (pipe(channel) != 0)
        return memory;
    const pid_t pid = fork();
    if (pid == 0) {
        std::ofstream("/proc/self/clear_refs") << "5\n"; // the peak counts from here
        const long before = StatusKiB("VmRSS:");
        const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
        SilentUi ui;
        qm::NullProgress progress;
        qm::CMainApp app;
        app.datPath = path;
        qm::LoadDat(app, ui, progress);
        LoadMemory measured;
        measured.peak = static_cast<double>(StatusKiB("VmHWM:") - before) * 1024;
        measured.heap = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore);
        ssize_t written = write(channel[1], &measured, sizeof measured);
        _exit(written == sizeof measured ? 0 : 1);
    }
    close(channel[1]);
    if (pid > 0) {
        if (read(channel[0], &memory, sizeof memory) != sizeof memory)
            memory = {};
        waitpid(pid, nullptr, 0);
    }
    close(channel[0]);
    return memory;
}

void BM_LoadDat(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const std::string& path = DatPath(static_cast<int>(state.range(0)));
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
        auto* app = new qm::CMainApp;
        app->datPath = path;
        state.ResumeTiming();
        qm::LoadDat(*app, ui, progress);
        state.PauseTiming();
        games = app->catalog.gameCount;
        files = app->catalog.fileCount;
        delete app;
        state.ResumeTiming();
    }
    state.counters["games"] = games;
    state.counters["records"] = files;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    static std::map<int, LoadMemory> memory;
    if (!memory.count(static_cast<int>(state.range(0))))
        memory[static_cast<int>(state.range(0))] = MeasureLoadMemory(path);
    const LoadMemory& load = memory[static_cast<int>(state.range(0))];
    state.counters["peak_rss_delta_MiB"] = load.peak / (1 << 20);
    state.counters["catalogue_heap_MiB"] = load.heap / (1 << 20);
    state.counters["peak_bytes_per_record"] = files > 0 ? load.peak / files : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
    int expected = 0;
    for (int g = 0; g < shape.games; ++g)
        expected += shape.files(g);
    if (ui.messages != 0 || games != shape.games || files != expected)
        state.SkipWithError("the catalogue did not load completely");
}
// Argument: the shape (0: 25 records a game, 1: 6.5).
BENCHMARK(BM_LoadDat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

} // namespace

BENCHMARK_MAIN();
