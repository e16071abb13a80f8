#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window's long commands as jobs: the computing on a worker thread, while the
// window's thread keeps painting, answering input and applying what the job hands over.
//
//     runner.Start("Scanning files, hang on...",
//                  [&](JobRunner::Context& job) {            // worker thread
//                      ComputeScan(inputs, ..., job.progress, &job.stop,
//                                  [&](ScanOutcome& o) { job.Post([=] { apply(o); }); });
//                  },
//                  [&] { /* window's thread, after every posted step */ });
//
// One job at a time. STOP in the progress window (or Escape there) requests the stop that
// the job polls. Questions and messages of the job are shown on the window's thread while
// the job waits for the answer; everything the job posted before them is applied first,
// so the rows shown agree with the question.
#include "platform/SharedProgress.h"
#include "util/StopRequest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qm {

class Progress;
class Ui;

class JobRunner : public QObject {
    Q_OBJECT
public:
    // What a job's computation gets on the worker thread.
    struct Context {
        const StopRequest& stop;
        Ui& ui;             // asks on the window's thread and waits for the answer
        Progress& progress; // shown on the window's thread
        JobRunner& runner;
        // Runs `apply` on the window's thread, in order, after everything posted before.
        void Post(std::function<void()> apply) const;
    };

    // Questions and messages of jobs go to `ui`, their progress to `progress`: both are
    // used on the window's thread only.
    JobRunner(Ui& ui, Progress& progress, QObject* parent = nullptr);
    // Stops a running job and waits for it; its questions are answered No meanwhile.
    ~JobRunner() override;

    // Runs `compute` on a worker thread and then, on this thread, `finish` (also after a
    // stop, and after an error, which is shown). A job that shows no progress window of its
    // own gets one with `title` once it has run for a moment. False, and nothing runs,
    // while another job runs.
    bool Start(const std::string& title, std::function<void(Context&)> compute,
               std::function<void()> finish = {});

    bool Busy() const { return busy_; }
    void RequestStop();
    bool StopRequested() const { return stop_.Requested(); }
    // Runs the event loop until no job runs.
    void WaitUntilIdle();

    // How long a job runs before it gets a progress window of its own.
    static constexpr int kShowAfterMs = 400;

signals:
    // A job started (true) or ended (false), after its finish step.
    void busyChanged(bool busy);

private:
    class JobUi;
    void Enqueue(std::function<void()> apply);
    // Applies what the job posted: for at most `budgetMs` (everything with -1).
    void Drain(int budgetMs);
    void Tick();
    static void WaitForEvents();
    void MirrorProgress();
    void OnComputed();
    // Runs `call` on the window's thread while the worker waits; there at once.
    void OnWindowThread(const std::function<void()>& call);

    Ui& ui_;
    Progress& progress_;
    std::unique_ptr<JobUi> jobUi_;
    std::unique_ptr<SharedProgress> shared_;
    StopRequest stop_;
    std::thread worker_;
    std::mutex mutex_;
    std::deque<std::function<void()>> applies_;
    bool busy_ = false;
    bool draining_ = false;
    std::atomic<bool> closing_{false};
    QTimer timer_;
    QElapsedTimer running_;
    std::string title_;
    std::function<void()> finish_;
    std::exception_ptr error_;
    // What the window shows of the shared progress.
    bool windowOpen_ = false;
    bool ownWindow_ = false; // opened by the runner for a job that shows none
    uint64_t shownChanges_ = 0;
    uint64_t shownShows_ = 0;
};

} // namespace qm
