// SPDX-License-Identifier: GPL-3.0-or-later
// The window with 100,000 zips: the main window (CMainDlg) shown offscreen with the
// catalogue of the collection loaded, the zip list filled ("Refresh") and every row scanned
// ("Scan" with every row selected), each until the view has caught up and painted. And the
// memory the zip list takes at its peak, rows, records and cells together: the growth of
// the peak resident size over the first listing and scan, per zip.
#include "Collections.h"

#include "app/CMainApp.h"
#include "shell/CMainDlg.h"
#include "shell/CProgressDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/JobRunner.h"
#include "shell/QtSettingsStore.h"
#include "shell/QtUi.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace qm::bench;

namespace {

constexpr int kZips = kHundredThousand;

// A field of /proc/self/status in KiB.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// From now on the peak resident size counts from the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5\n";
}

struct Window {
    QTemporaryDir home;
    qm::CMainApp app;
    std::unique_ptr<qm::QtSettingsStore> store;
    qm::QtUi ui;
    qm::CProgressDlg progress;
    std::unique_ptr<qm::CMainDlg> dialog;
    double bytesPerZip = 0;

    Window() {
        qputenv("TMPDIR", home.path().toLocal8Bit());
        store = std::make_unique<qm::QtSettingsStore>(home.path() + "/settings.ini");
        app.programFolder = QM_PROGRAM_FOLDER;
        app.settingsStore = store.get();
        dialog = std::make_unique<qm::CMainDlg>(app, ui, *store, progress);
        ui.SetParent(dialog.get());
        dialog->resize(1000, 700);
        dialog->show();
        QApplication::processEvents();
        app.datPath = CollectionDat(kZips);
        qm::LoadDat(app, ui, progress);
        app.zipFolder = Folder(kZips) + "/";
        // The first listing and scan tell the memory; later ones reuse what was freed.
        const long before = StatusKiB("VmRSS:");
        ResetPeak();
        List();
        Scan();
        bytesPerZip = static_cast<double>(StatusKiB("VmHWM:") - before) * 1024 / kZips;
    }
    void Settle() {
        // Listing and scanning run as jobs on a worker thread: done once the runner is idle.
        dialog->jobs().WaitUntilIdle();
        dialog->zipListView()->Flush();
        dialog->zipListView()->viewport()->repaint();
        QApplication::processEvents();
    }
    void List() {
        dialog->RunCommand(qm::cmd::Refresh);
        Settle();
    }
    void Scan() {
        app.zipList.SelectAll();
        dialog->RunCommand(qm::cmd::Scan);
        Settle();
    }
};

// Made at the first measure, taken apart before the application.
std::unique_ptr<Window> theWindow;
Window& TheWindow() {
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

template <typename Work> void Timed(benchmark::State& state, const std::string& name, Work&& work) {
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Passes()[name].push_back({wall, CpuSeconds() - cpu, 0, 0});
    state.SetIterationTime(wall);
}

void ListAndScan(benchmark::State& state) {
    Window& window = TheWindow();
    for (auto _ : state) {
        Timed(state, "Window_list_100000", [&] { window.List(); });
        Timed(state, "Window_scan_100000", [&] { window.Scan(); });
    }
    if (window.app.zipList.GetItemCount() != kZips)
        state.SkipWithError("not every zip was listed");
    state.counters["bytes_per_zip"] = window.bytesPerZip;
}

void Register() {
    benchmark::RegisterBenchmark("BM_Window_list_and_scan_100000", ListAndScan)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5);
}

void PrintTable() {
    if (Passes().count("Window_list_100000") == 0)
        return;
    std::printf("\n%-26s %10s %10s\n", "measure (medians)", "wall ms", "cpu ms");
    for (const char* name : {"Window_list_100000", "Window_scan_100000"})
        std::printf("%-26s %10.1f %10.1f\n", name, MedianOf(name, &Pass::wall) * 1e3,
                    MedianOf(name, &Pass::cpu) * 1e3);
    std::printf("zip list at its peak: %.0f bytes per zip (rows, records and cells; %d zips)\n",
                TheWindow().bytesPerZip, kZips);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication application(argc, argv);
    const int status = RunMeasures(argc, argv, Register, PrintTable);
    theWindow.reset();
    return status;
}
