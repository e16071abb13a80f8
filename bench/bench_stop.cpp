// SPDX-License-Identifier: GPL-3.0-or-later
// "Fix Zipfile" as a job: how long a stop takes to end the rebuild of a zip with a 200 MB
// entry (from the request to the fix returning, the old zip whole and no work file), and
// what running the fix on a worker thread with a stop to poll costs against running it on
// the calling thread with none. Prints its figures; ignores its arguments (scripts/bench.sh
// passes Google Benchmark's to every program).
#include "SilentUi.h"
#include "app/CMainApp.h"
#include "catalogue/DatCatalog.h"
#include "maintenance/FixZips.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "views/CollectionScan.h"
#include "zip/WorkFile.h"
#include "zip/ZipWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kBigSize = 200ull << 20;
constexpr size_t kPiece = 1 << 20;
constexpr uint32_t kDate = 0x2D2A6000;

// A piece of data deflate can only shrink a little: the rebuild's slowest case.
std::vector<char> Piece(uint32_t seed) {
    std::vector<char> piece(kPiece);
    for (char& c : piece)
        c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return piece;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
    std::string folder;
    std::string original; // the zip's bytes before any run
    uint32_t crc = 0;
    bool ok = false;

    Fixture() {
        folder =
            (fs::temp_directory_path() / ("qm-bench-stop-" + std::to_string(::getpid()))).string();
        fs::create_directories(folder + "/zips");
        fs::create_directories(folder + "/packs");
        const std::string big = folder + "/BIG.DAT";
        FILE* out = std::fopen(big.c_str(), "wb");
        if (!out)
            return;
        uLong sum = crc32(0, nullptr, 0);
        for (uint64_t done = 0; done < kBigSize; done += kPiece) {
            const std::vector<char> piece = Piece(static_cast<uint32_t>(done / kPiece) + 1);
            std::fwrite(piece.data(), 1, piece.size(), out);
            sum = crc32(sum, reinterpret_cast<const Bytef*>(piece.data()),
                        static_cast<uInt>(piece.size()));
        }
        std::fclose(out);
        crc = static_cast<uint32_t>(sum);
        // The zip holds just the game's files: a fix rebuilds it all the same.
        qm::ZipWriter writer;
        ok = writer.Open(folder + "/zips/BIG.zip", folder) && writer.AddFile("BIG.DAT") &&
             writer.AddEntry("README.TXT", "read me", kDate) && writer.Close();
        fs::remove(big);
        original = ReadAll(folder + "/zips/BIG.zip");
    }
    ~Fixture() { fs::remove_all(folder); }

    void Restore() const {
        std::ofstream(folder + "/zips/BIG.zip", std::ios::binary | std::ios::trunc) << original;
    }
    bool WorkFileThere() const {
        for (const auto& e : fs::directory_iterator(folder + "/zips"))
            if (qm::IsWorkFileName(e.path().filename().string()))
                return true;
        return false;
    }
};

void SetUp(const Fixture& f, qm::CMainApp& app) {
    app.zipFolder = f.folder + "/zips/";
    app.zipList.SetHeadings(qm::kZipListColumns);
    const int index = app.catalog.gameCount;
    app.catalog.games[index].name = "BIG.zip";
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", f.crc);
    app.catalog.AddFileRecord("BIG.DAT", static_cast<int32_t>(kBigSize), kDate, crc, index, 0);
    std::snprintf(crc, sizeof crc, "%08x",
                  static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("read me"), 7)));
    app.catalog.AddFileRecord("README.TXT", 7, kDate, crc, index, 1);
    app.catalog.games[index].fileCount = 2;
    ++app.catalog.gameCount;
    app.catalog.loaded = true;
    app.zipList.SetSelected(app.zipList.AddItem({"0x000000", "BIG.zip", "", "", "", "", ""}), true);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The fix as the window runs it: the work on a worker, each step handed to this thread.
double FixOnWorker(const Fixture& f) {
    qm::CMainApp app;
    SetUp(f, app);
    qm::bench::SilentUi ui(true);
    qm::NullProgress progress;
    qm::StopRequest stop;
    const auto start = Clock::now();
    const qm::FixInputs inputs = qm::SelectedFixInputs(app, f.folder + "/packs", false);
    qm::FixApplier applier(app);
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    qm::FixEnd end;
    std::thread worker([&] {
        end = qm::ComputeFix(inputs, app.catalog, app.ignoreList, ui, progress, &stop,
                             [&](qm::FixStep& step) {
                                 std::lock_guard lock(mutex);
                                 posted.push_back([&applier, step] { applier.Apply(step); });
                             });
    });
    worker.join();
    for (auto& apply : posted)
        apply();
    applier.Finish(end);
    return Ms(Clock::now() - start);
}

double FixHere(const Fixture& f) {
    qm::CMainApp app;
    SetUp(f, app);
    qm::bench::SilentUi ui(true);
    qm::NullProgress progress;
    std::string packs = f.folder + "/packs";
    const auto start = Clock::now();
    qm::FixSelectedZips(app, packs, ui, progress, false, nullptr);
    return Ms(Clock::now() - start);
}

} // namespace

int main() {
    Fixture f;
    if (!f.ok) {
        std::fprintf(stderr, "cannot write the zip\n");
        return 1;
    }
    // STOP while the rebuild runs, at several moments after its work file appeared.
    std::printf("STOP to stopped, fix of a zip with a 200 MB entry:\n");
    std::vector<double> latencies;
    for (int delayMs : {0, 50, 200, 500, 1000, 1500, 2000, 3000}) {
        f.Restore();
        qm::CMainApp app;
        SetUp(f, app);
        qm::bench::SilentUi ui(true);
        qm::NullProgress progress;
        qm::StopRequest stop;
        std::string packs = f.folder + "/packs";
        std::vector<qm::FixOutcome> outcomes;
        std::thread worker(
            [&] { outcomes = qm::FixSelectedZips(app, packs, ui, progress, false, &stop); });
        while (!f.WorkFileThere())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const auto asked = Clock::now();
        stop.Request();
        worker.join();
        const double latency = Ms(Clock::now() - asked);
        const bool whole = outcomes.empty() && ReadAll(f.folder + "/zips/BIG.zip") == f.original &&
                           !f.WorkFileThere();
        std::printf("  stop %4d ms into the rebuild: stopped after %6.1f ms, %s\n", delayMs,
                    latency, whole ? "old zip byte for byte, no work file" : "NOT WHOLE");
        if (outcomes.empty())
            latencies.push_back(latency);
    }
    if (!latencies.empty())
        std::printf("  median %.1f ms, max %.1f ms\n", Median(latencies),
                    *std::max_element(latencies.begin(), latencies.end()));

    // The same fix, alternately on this thread (no stop) and on a worker (a stop polled).
    std::vector<double> here, worker;
    for (int run = 0; run < 5; ++run) {
        f.Restore();
        here.push_back(FixHere(f));
        f.Restore();
        worker.push_back(FixOnWorker(f));
    }
    const double h = Median(here), w = Median(worker);
    std::printf("Fix of the zip, median of 5: calling thread %.0f ms, worker %.0f ms (%+.1f %%)\n",
                h, w, 100.0 * (w - h) / h);
    return 0;
}
