#pragma once
// The two-line progress window shown while a long command runs on the GUI thread.
// The command owns one CProgressDlg for its duration:
//
//     CProgressDlg progress;
//     progress.Show("Scanning files, hang on...", "");
//     for (...) progress.SetText("Scanning files, hang on...", name);
//     progress.Close();   // or let it go out of scope
//
// It offers no way to stop the command. Since the command keeps the event loop busy,
// SetText paints the new texts itself and lets only paint and window-system events
// through (no user input), so nothing the user does reaches the window meanwhile.
#include "platform/Progress.h"

#include <QDialog>
#include <QElapsedTimer>

#include <string>

class QLabel;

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

    const std::string& line1() const { return line1_; }
    const std::string& line2() const { return line2_; }
    QLabel* firstLineLabel() const { return first_; }   // "2003"
    QLabel* secondLineLabel() const { return second_; } // "2004"

protected:
    // Enter does nothing; Escape and the close box only hide the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StayAboveActiveWindow();
    bool IsExposed() const;
    void WaitUntilExposed();
    void Paint();

    QLabel* first_;
    QLabel* second_;
    std::string line1_;
    std::string line2_;
    QElapsedTimer sincePaint_;
};

} // namespace qm
