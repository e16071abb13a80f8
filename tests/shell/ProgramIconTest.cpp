// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ProgramIcon.h"

#include "ModalHelper.h"
#include "shell/CProgressDlg.h"
#include "shell/QtUi.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(ProgramIconTest, WindowsShownBeforeTheMainWindowCarryTheProgramIcon) {
    InstallProgramIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // A picture, not an empty square.
    QImage image = icon.pixmap(32, 32).toImage();
    EXPECT_GT(qAlpha(image.pixel(16, 16)), 0);

    // The progress window has no owner.
    CProgressDlg progress;
    EXPECT_EQ(progress.windowIcon().cacheKey(), icon.cacheKey());

    // At start the messages have no parent window yet.
    QtUi ui;
    QIcon seen;
    WhenModal([&seen](QWidget* modal) {
        seen = modal->windowIcon();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
    });
    ui.ShowMessage(MessageIcon::Warning, "Failed to open dat file:/nowhere.dat");
    EXPECT_EQ(seen.cacheKey(), icon.cacheKey());
}

} // namespace
} // namespace qm::test
