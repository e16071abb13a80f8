// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CProgressDlg.h"

#include "ModalHelper.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The window stays hidden until Show.
TEST(CProgressDlgTest, ShowsTwoLinesAndKeepsTheLastOnes) {
    CProgressDlg progress;
    EXPECT_FALSE(progress.isVisible());
    progress.Show("Scanning files, hang on...", "");
    // The test waits for the window to be exposed before checking what is visible.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    EXPECT_EQ(progress.windowTitle(), "Progress...");
    // STOP only shows while a job offers it.
    EXPECT_FALSE(progress.stopButton()->isVisible());
    EXPECT_EQ(progress.firstLineLabel()->text(), "Scanning files, hang on...");
    EXPECT_EQ(progress.secondLineLabel()->text(), "");

    // Only the last of many updates is kept, both in the label and in line2().
    for (int i = 0; i < 200; ++i)
        progress.SetText("Scanning files, hang on...", "game" + std::to_string(i) + ".zip");
    EXPECT_EQ(progress.firstLineLabel()->text(), "Scanning files, hang on...");
    EXPECT_EQ(progress.secondLineLabel()->text(), "game199.zip");
    EXPECT_EQ(progress.line2(), "game199.zip");

    // The label shows a CR LF in the second line as a bare line feed.
    progress.SetText("Cleaning up...", "a\r\nb");
    EXPECT_EQ(progress.firstLineLabel()->text(), "Cleaning up...");
    EXPECT_EQ(progress.secondLineLabel()->text(), "a\nb");
    progress.Close();
    EXPECT_FALSE(progress.isVisible());
}

TEST(CProgressDlgTest, EnterDoesNothingAndTheCloseBoxOnlyHides) {
    CProgressDlg progress;
    progress.Show("Loading .dat file...", "");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    // Neither Return nor the keypad Enter dismisses the window.
    QTest::keyClick(&progress, Qt::Key_Return);
    QTest::keyClick(&progress, Qt::Key_Enter);
    EXPECT_TRUE(progress.isVisible());

    // The close box hides the window only. Later SetText calls still update the label but do not
    // show the window again.
    progress.close();
    EXPECT_FALSE(progress.isVisible());
    progress.SetText("Loading .dat file...", "still going");
    EXPECT_EQ(progress.secondLineLabel()->text(), "still going");
    EXPECT_FALSE(progress.isVisible());
}

TEST(CProgressDlgTest, OpensAboveTheDialogTheCommandRunsFrom) {
    CProgressDlg progress;
    QDialog dialog;
    QWindow* above = nullptr;
    QWindow* dialogWindow = nullptr;
    // This runs inside dialog.exec(), so the dialog is the active modal window when Show is
    // called.
    WhenModal([&](QWidget* modal) {
        dialogWindow = modal->windowHandle();
        progress.Show("Loading .dat file...", "");
        above = progress.windowHandle()->transientParent();
        progress.Close();
    });
    dialog.exec();
    ASSERT_NE(dialogWindow, nullptr);
    // The progress window's transient parent is the modal dialog's window, which keeps it above
    // that dialog.
    EXPECT_EQ(above, dialogWindow);
}

} // namespace
} // namespace qm::test
