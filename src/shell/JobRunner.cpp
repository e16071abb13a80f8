// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/JobRunner.h"

#include "platform/Progress.h"
#include "platform/Ui.h"

#include <QCoreApplication>
#include <QThread>

#include <new>

namespace qm {

namespace {

// The window's thread applies what a job posted for at most this long at a time, so that
// it answers input in between.
constexpr int kApplyBudgetMs = 10;
constexpr int kTickMs = 20;

} // namespace

// The job's Ui: every call is made on the window's thread while the job waits.
class JobRunner::JobUi : public Ui {
public:
    explicit JobUi(JobRunner& runner) : runner_(runner) {}

    void ShowMessage(MessageIcon icon, const std::string& text) override {
        runner_.OnWindowThread([&] { runner_.ui_.ShowMessage(icon, text); });
    }
    bool AskYesNo(const std::string& text) override {
        bool yes = false;
        runner_.OnWindowThread([&] { yes = runner_.ui_.AskYesNo(text); });
        return yes;
    }
    Answer Ask(const Question& question) override {
        Answer answer = Answer::No;
        runner_.OnWindowThread([&] { answer = runner_.ui_.Ask(question); });
        return answer;
    }
    bool ShowMessageOfBatch(MessageIcon icon, const std::string& text) override {
        bool all = false;
        runner_.OnWindowThread([&] { all = runner_.ui_.ShowMessageOfBatch(icon, text); });
        return all;
    }
    bool BrowseForFolder(const std::string& title, std::string& path) override {
        bool chosen = false;
        runner_.OnWindowThread([&] { chosen = runner_.ui_.BrowseForFolder(title, path); });
        return chosen;
    }
    bool ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override {
        bool chosen = false;
        runner_.OnWindowThread(
            [&] { chosen = runner_.ui_.ChooseOpenFile(path, filter, title, defaultExtension); });
        return chosen;
    }
    bool ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override {
        bool chosen = false;
        runner_.OnWindowThread(
            [&] { chosen = runner_.ui_.ChooseSaveFile(path, filter, title, defaultExtension); });
        return chosen;
    }
    bool AskNewFilename(std::string& text) override {
        bool accepted = false;
        runner_.OnWindowThread([&] { accepted = runner_.ui_.AskNewFilename(text); });
        return accepted;
    }

private:
    JobRunner& runner_;
};

void JobRunner::Context::Post(std::function<void()> apply) const {
    runner.Enqueue(std::move(apply));
}

JobRunner::JobRunner(Ui& ui, Progress& progress, QObject* parent)
    : QObject(parent), ui_(ui), progress_(progress), jobUi_(std::make_unique<JobUi>(*this)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &JobRunner::Tick);
}

JobRunner::~JobRunner() {
    if (!worker_.joinable())
        return;
    // The job's questions are answered No from now on, and nothing is applied any more:
    // the window that would show it is going.
    stop_.Request();
    closing_ = true;
    finish_ = nullptr;
    // A question asked just before waits for this thread: let it through.
    while (busy_)
        WaitForEvents();
}

bool JobRunner::Start(const std::string& title, std::function<void(Context&)> compute,
                      std::function<void()> finish) {
    if (busy_)
        return false;
    busy_ = true;
    stop_.Reset();
    title_ = title;
    finish_ = std::move(finish);
    error_ = nullptr;
    windowOpen_ = false;
    ownWindow_ = false;
    shownChanges_ = 0;
    shownShows_ = 0;
    // The window opens and closes when the job says, not at the next look.
    shared_ = std::make_unique<SharedProgress>([this] {
        QMetaObject::invokeMethod(this, &JobRunner::MirrorProgress, Qt::QueuedConnection);
    });
    progress_.OfferStop([this] { RequestStop(); });
    emit busyChanged(true);
    running_.start();
    timer_.start();
    worker_ = std::thread([this, compute = std::move(compute)] {
        Context context{stop_, *jobUi_, *shared_, *this};
        try {
            compute(context);
        } catch (...) {
            error_ = std::current_exception();
        }
        QMetaObject::invokeMethod(this, &JobRunner::OnComputed, Qt::QueuedConnection);
    });
    return true;
}

void JobRunner::RequestStop() {
    if (busy_)
        stop_.Request();
}

void JobRunner::WaitUntilIdle() {
    while (busy_)
        WaitForEvents();
}

void JobRunner::WaitForEvents() {
    // Blocks until something happens (the tick comes every kTickMs while a job runs). With a
    // time limit Qt ignores WaitForMoreEvents and the loop would spin, taking a core from
    // the job.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void JobRunner::Enqueue(std::function<void()> apply) {
    std::lock_guard lock(mutex_);
    applies_.push_back(std::move(apply));
}

void JobRunner::Drain(int budgetMs) {
    // A step that opens a dialog runs the event loop, whose tick must not apply the steps
    // after it meanwhile.
    if (draining_)
        return;
    draining_ = true;
    QElapsedTimer spent;
    spent.start();
    for (;;) {
        std::function<void()> apply;
        {
            std::lock_guard lock(mutex_);
            if (applies_.empty())
                break;
            apply = std::move(applies_.front());
            applies_.pop_front();
        }
        if (!closing_)
            apply();
        if (budgetMs >= 0 && spent.elapsed() >= budgetMs)
            break;
    }
    draining_ = false;
}

void JobRunner::Tick() {
    Drain(kApplyBudgetMs);
    MirrorProgress();
    if (busy_ && !windowOpen_ && shownShows_ == 0 && running_.elapsed() >= kShowAfterMs &&
        !closing_) {
        progress_.Show(title_, "");
        windowOpen_ = true;
        ownWindow_ = true;
    }
}

void JobRunner::MirrorProgress() {
    if (!shared_ || closing_)
        return;
    const SharedProgress::State state = shared_->Read();
    if (state.shows != shownShows_) {
        // Shown again (or for the first time): as it was shown, then as it is now.
        progress_.Show(state.shownLine1, state.shownLine2);
        windowOpen_ = true;
        ownWindow_ = false;
        if (state.line1 != state.shownLine1 || state.line2 != state.shownLine2)
            progress_.SetText(state.line1, state.line2);
    } else if (windowOpen_ && !ownWindow_ && state.changes != shownChanges_) {
        // Also when it closed meanwhile: its last texts are shown before it goes.
        progress_.SetText(state.line1, state.line2);
    }
    if (!state.open && windowOpen_ && !ownWindow_) {
        progress_.Close();
        windowOpen_ = false;
    }
    shownShows_ = state.shows;
    shownChanges_ = state.changes;
}

void JobRunner::OnComputed() {
    worker_.join();
    Drain(-1);
    MirrorProgress();
    if (windowOpen_ && !closing_)
        progress_.Close();
    windowOpen_ = false;
    timer_.stop();
    if (!closing_)
        progress_.OfferStop({});
    if (error_ && !closing_) {
        std::string text = "quillmark: ";
        try {
            std::rethrow_exception(error_);
        } catch (const std::bad_alloc&) {
            text += "out of memory; stopped.";
        } catch (const std::exception& error) {
            text += "stopped by an unexpected error: ";
            text += error.what();
        } catch (...) {
            text += "stopped by an unexpected error.";
        }
        ui_.ShowError(text);
    }
    error_ = nullptr;
    busy_ = false;
    std::function<void()> finish = std::move(finish_);
    finish_ = nullptr;
    emit busyChanged(false);
    if (finish && !closing_)
        finish();
}

void JobRunner::OnWindowThread(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    if (closing_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, &call] {
            if (closing_)
                return;
            Drain(-1);
            MirrorProgress();
            call();
        },
        Qt::BlockingQueuedConnection);
}

} // namespace qm
