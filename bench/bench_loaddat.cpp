// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a catalogue of 20,000 games with 500,000 file records (25 per game), in each form:
// Quillmark's text, the XML datafile (without hashes, and with MD5 and SHA-1 for every
// file) and the other bracketed dialect. And, in Quillmark's text, 76,924 games of 6 or 7
// records (6.5 on average, as a collection of small games has), its memory measured in a
// process of its own.
#include "SilentUi.h"
#include "app/CMainApp.h"
#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/HugePieces.h"
#include "views/DatView.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Games = 20000;
constexpr int FilesPerGame = 25;

// The records of game g.
int TwentyFive(int) {
    return FilesPerGame;
}
int SixOrSeven(int game) {
    return 6 + game % 2;
}
constexpr int SmallGames = 76924;

// Writes the DAT the way the builder does, with CR LF line ends, folders in some names and
// one CRC in twenty shared with another game.
std::string WriteDat(int games = Games, int (*filesOf)(int) = TwentyFive) {
    std::string path =
        std::filesystem::temp_directory_path() /
        ("qm-bench-" + std::to_string(::getpid()) + "-" + std::to_string(games) + ".dat");
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fputs("Quillmark (\r\n\tName:Bench\r\n\tDescription: Synthetic\r\n\tVersion: 1\r\n"
               "\tDate: 2024\r\n\tAuthor: bench\r\n\tHomepage: none\r\n\tComment: none\r\n)\r\n",
               out);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int g = 0; g < games; ++g) {
        std::fprintf(out, "\r\ngame (\r\n\tname \"Example Game %05d (19%02d)(Publisher).zip\"\r\n",
                     g, 80 + g % 20);
        for (int f = 0; f < filesOf(g); ++f) {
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

enum Form { TextForm, XmlForm, XmlHashesForm, CmproForm, FormCount };
const char* const FormNames[] = {"text", "xml", "xml_hashes", "cmpro"};

// The text DAT in another form, written once from the catalogue it loads as.
std::string WriteForm(const std::string& textPath, Form form) {
    if (textPath.empty())
        return {};
    qm::DatCatalog catalog;
    if (!qm::ReadDatFile(catalog, textPath))
        return {};
    const qm::DatFormat format = form == CmproForm ? qm::DatFormat::Cmpro : qm::DatFormat::Xml;
    std::string text = qm::DatOpeningText(format, catalog.header);
    uint32_t number = 0;
    std::vector<std::array<uint8_t, qm::Md5Size>> md5;
    std::vector<std::array<uint8_t, qm::Sha1Size>> sha1;
    for (const auto& [index, game] : catalog.games) {
        std::vector<qm::DatRecordOut> records = qm::RecordsOfGame(catalog, game);
        if (form == XmlHashesForm) {
            // Every record's own hashes: no two alike, as in a real catalogue.
            md5.resize(records.size());
            sha1.resize(records.size());
            for (size_t r = 0; r < records.size(); ++r) {
                ++number;
                for (size_t i = 0; i < qm::Sha1Size; ++i)
                    sha1[r][i] = static_cast<uint8_t>((number * 2654435761u >> (i % 4 * 8)) ^ i);
                for (size_t i = 0; i < qm::Md5Size; ++i)
                    md5[r][i] = static_cast<uint8_t>((number * 40503u >> (i % 2 * 8)) ^ i);
                records[r].md5 = md5[r].data();
                records[r].sha1 = sha1[r].data();
            }
        }
        text += qm::DatGameText(format, game.name, records);
    }
    text += qm::DatClosingText(format);
    std::string path = textPath + "." + FormNames[form];
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return path;
}

// Made once for all repetitions and removed at exit; with QM_BENCH_KEEP_DATS set they are
// kept (and taken again by the next run), so that a run of one form alone measures the
// peak resident size of its load, not of the writing.
const std::string& DatPath(Form form = TextForm) {
    static struct Files {
        std::string paths[FormCount];
        bool keep = std::getenv("QM_BENCH_KEEP_DATS") != nullptr;
        Files() {
            const std::string kept =
                (std::filesystem::temp_directory_path() / "qm-bench-loaddat.dat").string();
            if (keep && std::filesystem::exists(kept + ".cmpro")) {
                paths[TextForm] = kept;
                for (Form form : {XmlForm, XmlHashesForm, CmproForm})
                    paths[form] = kept + "." + FormNames[form];
                return;
            }
            paths[TextForm] = WriteDat();
            if (keep && !paths[TextForm].empty()) {
                std::filesystem::rename(paths[TextForm], kept);
                paths[TextForm] = kept;
            }
            for (Form form : {XmlForm, XmlHashesForm, CmproForm})
                paths[form] = WriteForm(paths[TextForm], form);
        }
        ~Files() {
            for (const std::string& path : paths)
                if (!path.empty() && !keep)
                    std::filesystem::remove(path);
        }
    } files;
    return files.paths[form];
}

// Memory of the first load of each form in the process: growth of the peak resident size,
// and the heap the finished catalogue holds (its records and names in huge pages too).
double firstPeakDeltaMiB[FormCount] = {-1, -1, -1, -1};

size_t HeapBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd + qm::HugePieces::BytesHeld();
}

double firstHeapMiB[FormCount] = {-1, -1, -1, -1};

void BM_LoadDat(benchmark::State& state) {
    const Form form = static_cast<Form>(state.range(0));
    state.SetLabel(FormNames[form]);
    const std::string& path = DatPath(form);
    if (path.empty()) {
        state.SkipWithError("cannot write the DAT file");
        return;
    }
    long fileBytes = static_cast<long>(std::filesystem::file_size(path));
    qm::bench::SilentUi ui;
    qm::NullProgress progress;
    int games = 0, files = 0;
    for (auto _ : state) {
        // The catalogue lives as long as the application; its set-up and teardown are not
        // timed.
        state.PauseTiming();
        bool first = firstHeapMiB[form] < 0;
        long rssBefore = first ? MaxRssKiB() : 0;
        size_t heapBefore = first ? HeapBytes() : 0;
        auto* app = new qm::CMainApp;
        app->datPath = path;
        state.ResumeTiming();
        qm::LoadDat(*app, ui, progress);
        state.PauseTiming();
        games = app->catalog.gameCount;
        files = app->catalog.fileCount;
        if (first) {
            firstHeapMiB[form] = static_cast<double>(HeapBytes() - heapBefore) / (1 << 20);
            firstPeakDeltaMiB[form] = static_cast<double>(MaxRssKiB() - rssBefore) / 1024;
        }
        delete app;
        state.ResumeTiming();
    }
    state.counters["games"] = games;
    state.counters["records"] = files;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["peak_rss_delta_MiB"] = firstPeakDeltaMiB[form];
    state.counters["catalogue_heap_MiB"] = firstHeapMiB[form];
    state.counters["bytes_per_record"] = files > 0 ? firstHeapMiB[form] * (1 << 20) / files : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
    if (ui.messages != 0 || games != Games || files != Games * FilesPerGame)
        state.SkipWithError("the catalogue did not load completely");
}
// Each form in a process of its own keeps the peak resident size of one from the others:
// --benchmark_filter=BM_LoadDat/1 and so on.
BENCHMARK(BM_LoadDat)
    ->DenseRange(TextForm, CmproForm)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    long value = 0;
    char line[256];
    const size_t length = std::strlen(field);
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0)
            value = std::atol(line + length);
    if (status)
        std::fclose(status);
    return value;
}

// CPU time of this process, in milliseconds.
double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What one load takes in a process of its own (a fresh image of this program, so that
// nothing another load freed is used again): the growth of the peak resident size in
// bytes, and the load's wall and CPU time in milliseconds, as a program that loads its
// catalogue once meets them. The timed loads of the benchmark itself run one after another
// in one process, where how much of the memory the last catalogue freed the allocator kept
// for the next decides how many pages are touched for the first time.
struct FirstLoad {
    double peakBytes = 0, wallMs = 0, cpuMs = 0;
};

constexpr const char* kPeakOf = "--peak-of";

// The fresh process: loads `path` and writes what it measured to `fd`.
int MeasureOneLoad(const std::string& path, int fd) {
    FILE* reset = std::fopen("/proc/self/clear_refs", "w"); // the peak counts from here
    if (reset) {
        std::fputs("5\n", reset);
        std::fclose(reset);
    }
    const long before = StatusKiB("VmRSS:");
    qm::bench::SilentUi ui;
    qm::NullProgress progress;
    qm::CMainApp app;
    app.datPath = path;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuMs();
    qm::LoadDat(app, ui, progress);
    const double cpu = CpuMs() - cpuStart;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double measured[4] = {static_cast<double>(StatusKiB("VmHWM:") - before) * 1024,
                                static_cast<double>(app.catalog.fileCount), wall, cpu};
    return write(fd, measured, sizeof measured) == sizeof measured ? 0 : 1;
}

FirstLoad PeakOfLoad(const std::string& path, int& records) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // A forked copy would reuse the memory this process freed: start afresh.
        close(channel[0]);
        const std::string fd = std::to_string(channel[1]);
        execl("/proc/self/exe", "bench_loaddat", kPeakOf, path.c_str(), fd.c_str(), nullptr);
        _exit(1);
    }
    close(channel[1]);
    double measured[4] = {0, 0, 0, 0};
    if (pid > 0) {
        if (read(channel[0], measured, sizeof measured) != sizeof measured)
            measured[0] = measured[1] = measured[2] = measured[3] = 0;
        waitpid(pid, nullptr, 0);
    }
    close(channel[0]);
    records = static_cast<int>(measured[1]);
    return {measured[0], measured[2], measured[3]};
}

void BM_LoadDatSmallGames(benchmark::State& state) {
    static struct File {
        std::string path = WriteDat(SmallGames, SixOrSeven);
        ~File() {
            if (!path.empty())
                std::filesystem::remove(path);
        }
    } file;
    if (file.path.empty()) {
        state.SkipWithError("cannot write the DAT file");
        return;
    }
    static int records = 0;
    static const FirstLoad first = PeakOfLoad(file.path, records);
    const double peak = first.peakBytes;
    qm::bench::SilentUi ui;
    qm::NullProgress progress;
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* app = new qm::CMainApp;
        app->datPath = file.path;
        state.ResumeTiming();
        qm::LoadDat(*app, ui, progress);
        state.PauseTiming();
        files = app->catalog.fileCount;
        delete app;
        state.ResumeTiming();
    }
    state.counters["records"] = files;
    state.counters["peak_rss_delta_MiB"] = peak / (1 << 20);
    state.counters["peak_bytes_per_record"] = records > 0 ? peak / records : 0;
    state.counters["own_process_ms"] = first.wallMs;
    state.counters["own_process_cpu_ms"] = first.cpuMs;
    int expected = 0;
    for (int g = 0; g < SmallGames; ++g)
        expected += SixOrSeven(g);
    if (ui.messages != 0 || files != expected || records != expected)
        state.SkipWithError("the catalogue did not load completely");
}
BENCHMARK(BM_LoadDatSmallGames)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kPeakOf) == 0)
        return MeasureOneLoad(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
