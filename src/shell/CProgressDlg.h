#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The two-line progress window shown while a long command runs on the GUI thread.
// The command owns one CProgressDlg for its duration:
//
//     CProgressDlg progress;
//     progress.Show("Scanning files, hang on...", "");
//     for (...) progress.SetText("Scanning files, hang on...", name);
//     progress.Close();   // or let it go out of scope
//
// A command on the window's thread cannot be stopped: it keeps the event loop busy, so
// SetText paints the new texts itself and lets only paint and window-system events
// through (no user input). A job on a worker thread offers STOP (OfferStop): then the
// event loop runs, the button and Escape ask the job to stop, and nothing is painted by
// hand.
#include "platform/Progress.h"

#include <QDialog>
#include <QElapsedTimer>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace qm {

class CProgressDlg : public QDialog, public Progress {
    Q_OBJECT
public:
    // A window of its own, with no owner.
    CProgressDlg();

    // Shows the window and returns once it is painted with both lines, or after a bounded
    // wait for a window manager that does not map it.
    void Show(const std::string& line1, const std::string& line2) override;
    // Replaces both lines. While only the second line changes, the window is painted at
    // most every few milliseconds; the texts themselves are always current.
    void SetText(const std::string& line1, const std::string& line2) override;
    // Hides the window; a later Show brings it back.
    void Close() override;
    // Shows STOP while `onStop` is set; pressing it (or Escape) calls it once.
    void OfferStop(std::function<void()> onStop) override;

    const std::string& line1() const { return line1_; }
    const std::string& line2() const { return line2_; }
    QLabel* firstLineLabel() const { return first_; }   // "2003"
    QLabel* secondLineLabel() const { return second_; } // "2004"
    QPushButton* stopButton() const { return stop_; }   // "1"

protected:
    // Enter does nothing; Escape stops a job that can be stopped and otherwise, as the
    // close box, only hides the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PressStop();
    void StayAboveActiveWindow();
    bool IsExposed() const;
    void WaitUntilExposed();
    void Paint();

    QLabel* first_;
    QLabel* second_;
    QPushButton* stop_;
    std::function<void()> onStop_;
    std::string line1_;
    std::string line2_;
    QElapsedTimer sincePaint_;
};

} // namespace qm
