// SPDX-License-Identifier: GPL-3.0-or-later
// The window while a job runs, with the 20,000 zips and their catalogue: the main window
// (CMainDlg, offscreen, 1000 by 700) scans every row ("Scan") and verifies them ("Verify
// contents") as jobs, the way a user starts them.
//
//   lateness  a timer posted every 10 ms on the window's thread during the job: how late
//             each one fired (p50, p99, max over every pass)
//   stop      STOP clicked in the progress window at points spread over the job: the time
//             until the job's finish step runs
//   cost      the job, from the command until its finish step ran, against the same
//             compute and apply called directly on the window's thread (no runner), the
//             passes taking turns; medians
//
// Not Google Benchmark's loop: every figure is a distribution over events inside a pass.
// Usage: bench_jobs [PASSES] (9 unless given).
#include "Collections.h"
#include "SilentUi.h"

#include "app/CMainApp.h"
#include "platform/Ui.h"
#include "shell/CMainDlg.h"
#include "shell/CProgressDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/JobRunner.h"
#include "shell/QtSettingsStore.h"
#include "views/CollectionScan.h"
#include "views/CollectionVerify.h"
#include "views/DatView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qm::bench;

namespace {

constexpr int kZips = kLargest;
constexpr int kProbeMs = 10;

// Answers nothing and shows nothing: the figures are the job's, not a message box's.

double Ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[at];
}

// A timer posted every 10 ms on the window's thread; how late each one fired.
class LatenessProbe {
public:
    explicit LatenessProbe(std::vector<double>& lateness) : lateness_(lateness) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            lateness_.push_back(std::max(0.0, Ms(posted_) - kProbeMs));
            Post();
        });
        Post();
    }

private:
    void Post() {
        posted_.start();
        timer_.start(kProbeMs);
    }
    std::vector<double>& lateness_;
    QTimer timer_;
    QElapsedTimer posted_;
};

struct Window {
    QTemporaryDir home;
    qm::CMainApp app;
    std::unique_ptr<qm::QtSettingsStore> store;
    qm::bench::SilentUi ui;
    qm::CProgressDlg progress;
    std::unique_ptr<qm::CMainDlg> dialog;

    Window() {
        qputenv("TMPDIR", home.path().toLocal8Bit());
        store = std::make_unique<qm::QtSettingsStore>(home.path() + "/settings.ini");
        app.programFolder = QM_PROGRAM_FOLDER;
        app.settingsStore = store.get();
        dialog = std::make_unique<qm::CMainDlg>(app, ui, *store, progress);
        dialog->resize(1000, 700);
        dialog->show();
        QApplication::processEvents();
        app.datPath = CollectionDat(kZips);
        qm::LoadDat(app, ui, progress);
        app.zipFolder = Folder(kZips) + "/";
        dialog->RunCommand(qm::cmd::Refresh);
        dialog->jobs().WaitUntilIdle();
        Settle();
    }
    void Settle() {
        dialog->zipListView()->Flush();
        dialog->zipListView()->viewport()->repaint();
        QApplication::processEvents();
    }
    QPushButton* StopButton() { return progress.findChild<QPushButton*>(QStringLiteral("1")); }

    // Starts the command as a job with every row selected and runs the event loop until
    // its finish step ran; with `stopAtMs`, STOP is clicked that long after the start.
    double RunJob(int command, std::vector<double>* lateness = nullptr, double stopAtMs = -1,
                  double* stopToFinishMs = nullptr) {
        app.zipList.SelectAll();
        QEventLoop loop;
        QElapsedTimer clock, sinceStop;
        bool stopped = false;
        auto connection =
            QObject::connect(&dialog->jobs(), &qm::JobRunner::busyChanged, [&](bool busy) {
                if (busy)
                    return;
                if (stopped && stopToFinishMs)
                    *stopToFinishMs = Ms(sinceStop);
                // The finish step runs after this signal.
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            });
        std::unique_ptr<LatenessProbe> probe;
        if (lateness)
            probe = std::make_unique<LatenessProbe>(*lateness);
        QTimer stopper;
        stopper.setSingleShot(true);
        stopper.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (!dialog->jobs().Busy())
                return;
            stopped = true;
            sinceStop.start();
            // What a click on STOP does.
            if (QPushButton* stop = StopButton(); stop && stop->isVisible() && stop->isEnabled())
                stop->click();
            else
                dialog->jobs().RequestStop();
        });
        // A result list of damaged zips would wait for a click.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &progress)
                modal->close();
        });
        closer.start(50);
        clock.start();
        dialog->RunCommand(command);
        if (stopAtMs >= 0)
            stopper.start(static_cast<int>(stopAtMs));
        if (dialog->jobs().Busy())
            loop.exec();
        QObject::disconnect(connection);
        probe.reset();
        const double total = Ms(clock);
        Settle();
        if (stopToFinishMs && !stopped)
            *stopToFinishMs = -1;
        return total;
    }

    // The same compute and apply as the scan job, called on this thread.
    double DirectScan() {
        app.zipList.SelectAll();
        QElapsedTimer clock;
        clock.start();
        qm::ScanInputs inputs = qm::SelectedScanInputs(app, dialog->matcher().readAheadWorkers);
        qm::ScanApplier applier(app);
        qm::ScanEnd end =
            qm::ComputeScan(inputs, app.catalog, app.ignoreList, progress, nullptr,
                            [&](qm::ScanOutcome& outcome) { applier.Apply(outcome); });
        applier.Finish(end);
        const double total = Ms(clock);
        Settle();
        return total;
    }

    // The same compute and apply as the verify job, called on this thread.
    double DirectVerify() {
        app.zipList.SelectAll();
        QElapsedTimer clock;
        clock.start();
        qm::VerifyInputs inputs = qm::SelectedVerifyInputs(app, qm::DefaultVerifyJobs());
        qm::VerifyReport report;
        report.total = inputs.zips.size();
        qm::ComputeVerify(
            inputs, progress, nullptr,
            [&](const qm::ScanItem& zip, qm::ZipVerifyResult& result) { report.Add(zip, result); });
        qm::SelectDamagedRows(app, report);
        ui.ShowMessage(qm::MessageIcon::Information, report.Summary() + ".");
        const double total = Ms(clock);
        Settle();
        return total;
    }
};

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

void PrintLateness(const char* what, const std::vector<double>& lateness) {
    std::printf("%-28s %8zu %8.1f %8.1f %8.1f\n", what, lateness.size(), Percentile(lateness, 0.5),
                Percentile(lateness, 0.99), Percentile(lateness, 1.0));
}

void PrintStops(const char* what, const std::vector<double>& stops) {
    std::printf("%-28s %8zu %8.1f %8.1f %8.1f\n", what, stops.size(), Percentile(stops, 0.5),
                Percentile(stops, 0.99), Percentile(stops, 1.0));
}

double Median(std::vector<double> values) {
    return Percentile(std::move(values), 0.5);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication application(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    WriteOrReadCollections();
    auto window = std::make_unique<Window>();
    if (window->app.zipList.GetItemCount() != kZips) {
        std::fprintf(stderr, "not every zip was listed\n");
        return 1;
    }
    std::printf("20,000 zips listed; load average %.2f at the start\n", LoadAverage());
    // One of each first, so that the zips are in the page cache and the pieces warm.
    window->RunJob(qm::cmd::Scan);
    window->RunJob(qm::cmd::VerifyContents);
    std::printf("verify says: %s\n", window->ui.last.c_str());

    std::vector<double> scanLate, verifyLate, scanJob, scanDirect, verifyJob, verifyDirect;
    for (int pass = 0; pass < passes; ++pass) {
        scanJob.push_back(window->RunJob(qm::cmd::Scan, &scanLate));
        scanDirect.push_back(window->DirectScan());
        verifyJob.push_back(window->RunJob(qm::cmd::VerifyContents, &verifyLate));
        verifyDirect.push_back(window->DirectVerify());
        std::fprintf(stderr, "pass %d: scan %.0f / %.0f ms, verify %.0f / %.0f ms\n", pass + 1,
                     scanJob.back(), scanDirect.back(), verifyJob.back(), verifyDirect.back());
    }

    // Stops spread over the first two thirds of each job, so that most land inside it.
    std::vector<double> scanStops, verifyStops;
    constexpr int kStops = 15;
    for (int i = 0; i < kStops; ++i) {
        const double fraction = 0.05 + 0.6 * i / (kStops - 1);
        // Counted only when the status line says how far the stopped job got.
        const auto stopped = [&] { return window->app.statusLine.rfind("Stopped: ", 0) == 0; };
        double took = -1;
        window->app.statusLine.clear();
        window->RunJob(qm::cmd::Scan, nullptr, fraction * Median(scanJob), &took);
        if (took >= 0 && stopped())
            scanStops.push_back(took);
        took = -1;
        window->app.statusLine.clear();
        window->RunJob(qm::cmd::VerifyContents, nullptr, fraction * Median(verifyJob), &took);
        if (took >= 0 && stopped())
            verifyStops.push_back(took);
    }

    std::printf("\n%-28s %8s %8s %8s %8s\n", "lateness of a 10 ms timer", "timers", "p50 ms",
                "p99 ms", "max ms");
    PrintLateness("during the scan job", scanLate);
    PrintLateness("during the verify job", verifyLate);
    std::printf("\n%-28s %8s %8s %8s %8s\n", "STOP to the finish step", "stops", "p50 ms", "p99 ms",
                "max ms");
    PrintStops("scan", scanStops);
    PrintStops("verify", verifyStops);
    std::printf("\n%-28s %10s %10s %8s\n", "20,000 zips (medians)", "job ms", "direct ms", "ratio");
    std::printf("%-28s %10.0f %10.0f %8.3f\n", "scan", Median(scanJob), Median(scanDirect),
                Median(scanJob) / Median(scanDirect));
    std::printf("%-28s %10.0f %10.0f %8.3f\n", "verify", Median(verifyJob), Median(verifyDirect),
                Median(verifyJob) / Median(verifyDirect));
    std::printf("\n%d passes each; load average %.2f at the end\n", passes, LoadAverage());
    window.reset();
    return 0;
}
