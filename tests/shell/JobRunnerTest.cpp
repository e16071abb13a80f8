// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/JobRunner.h"
#include "shell/ModalHelper.h"

#include "platform/Progress.h"
#include "support/FakeUi.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace qm::test {
namespace {

// A FakeUi that notes whether each call came on the window's thread.
class ThreadNotingUi : public FakeUi {
public:
    Answer Ask(const Question& question) override {
        onWindowThread.push_back(QThread::currentThread() == qApp->thread());
        return FakeUi::Ask(question);
    }
    void ShowMessage(MessageIcon icon, const std::string& text) override {
        onWindowThread.push_back(QThread::currentThread() == qApp->thread());
        FakeUi::ShowMessage(icon, text);
    }
    std::vector<bool> onWindowThread;
};

// The worker's question waits for the window's thread, which first applies what the job
// posted before it, then asks, then hands the answer back; finish comes after every step.
TEST(JobRunnerTest, QuestionsAreAskedOnTheWindowsThreadAfterWhatCameBefore) {
    ThreadNotingUi ui;
    FakeProgress progress;
    JobRunner runner(ui, progress);
    std::vector<std::string> order; // the window's thread only
    Answer answer = Answer::No;
    ui.answers = {Answer::YesToAll};
    ASSERT_TRUE(runner.Start(
        "Working...",
        [&](JobRunner::Context& job) {
            job.Post([&] { order.push_back("first step"); });
            answer = job.ui.Ask({"a.zip\r\nLose them?", true, true});
            job.Post([&] { order.push_back("second step"); });
            job.ui.ShowMessage(MessageIcon::Warning, "after");
        },
        [&] { order.push_back("finish"); }));
    EXPECT_TRUE(runner.Busy());
    EXPECT_FALSE(runner.Start("Another", [](JobRunner::Context&) {}));
    runner.WaitUntilIdle();

    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(answer, Answer::YesToAll);
    EXPECT_EQ(order, (std::vector<std::string>{"first step", "second step", "finish"}));
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Question, "a.zip\r\nLose them?", true, true},
                          {RecordedMessage::Warning, "after"}}));
    EXPECT_EQ(ui.onWindowThread, (std::vector<bool>{true, true}));
}

// STOP in the progress window reaches the job, which ends; finish runs all the same and
// the window no longer offers STOP.
TEST(JobRunnerTest, StopInTheProgressWindowEndsTheJob) {
    FakeUi ui;
    FakeProgress progress;
    JobRunner runner(ui, progress);
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    bool finished = false;
    ASSERT_TRUE(runner.Start(
        "Working...",
        [&](JobRunner::Context& job) {
            job.progress.Show("Working...", "");
            started = true;
            // Waits for the stop; a job that never sees it fails the test below.
            QDeadlineTimer deadline(10000);
            while (!job.stop.Requested() && !deadline.hasExpired())
                std::this_thread::yield();
            sawStop = job.stop.Requested();
            job.progress.Close();
        },
        [&] { finished = true; }));
    ASSERT_TRUE(Await([&] { return started && progress.open; }));
    ASSERT_TRUE(progress.onStop);
    progress.PressStop();
    runner.WaitUntilIdle();
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(progress.open);
    EXPECT_FALSE(progress.onStop);
    EXPECT_EQ(progress.texts.front(), (std::pair<std::string, std::string>{"Working...", ""}));
    // The next job starts unstopped.
    bool stoppedAtStart = true;
    runner.Start("Again", [&](JobRunner::Context& job) { stoppedAtStart = job.stop.Requested(); });
    runner.WaitUntilIdle();
    EXPECT_FALSE(stoppedAtStart);
}

// What the job shows is shown as it was shown, even when it is over before the window's
// thread looks; a job that shows nothing gets a window with its title once it runs long.
TEST(JobRunnerTest, TheProgressWindowFollowsTheJob) {
    FakeUi ui;
    FakeProgress progress;
    JobRunner runner(ui, progress);
    runner.Start("Scanning", [](JobRunner::Context& job) {
        job.progress.Show("Scanning files, hang on...", "");
        job.progress.SetText("Scanning files...", "a.zip");
        job.progress.Close();
    });
    runner.WaitUntilIdle();
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(),
              (std::pair<std::string, std::string>{"Scanning files, hang on...", ""}));
    EXPECT_FALSE(progress.open);

    progress.texts.clear();
    std::atomic<bool> release{false};
    runner.Start("Listing zips...", [&](JobRunner::Context&) {
        QDeadlineTimer deadline(10000);
        while (!release && !deadline.hasExpired())
            std::this_thread::yield();
    });
    EXPECT_TRUE(Await([&] { return progress.open; }));
    release = true;
    runner.WaitUntilIdle();
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.front(), (std::pair<std::string, std::string>{"Listing zips...", ""}));
    EXPECT_FALSE(progress.open);
}

TEST(JobRunnerTest, AnErrorInAJobIsShownAndTheJobEnds) {
    FakeUi ui;
    FakeProgress progress;
    JobRunner runner(ui, progress);
    bool finished = false;
    runner.Start(
        "Working...", [](JobRunner::Context&) { throw std::runtime_error("no room"); },
        [&] { finished = true; });
    runner.WaitUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{
                  {RecordedMessage::Error, "quillmark: stopped by an unexpected error: no room"}}));
}

// A runner that goes while its job waits for an answer: the job is stopped, its question
// answered No without being shown, and nothing of it is applied any more.
TEST(JobRunnerTest, GoingWhileTheJobAsksAnswersNo) {
    FakeUi ui;
    FakeProgress progress;
    auto runner = std::make_unique<JobRunner>(ui, progress);
    std::atomic<int> answer{-1};
    std::atomic<bool> stopped{false};
    bool applied = false;
    bool finished = false;
    ui.yesNoAnswers = {true};
    runner->Start(
        "Working...",
        [&](JobRunner::Context& job) {
            answer = job.ui.AskYesNo("Go on?") ? 1 : 0;
            stopped = job.stop.Requested();
            job.Post([&] { applied = true; });
        },
        [&] { finished = true; });
    runner.reset();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_FALSE(applied);
    EXPECT_FALSE(finished);
}

} // namespace
} // namespace qm::test
