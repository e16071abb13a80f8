// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CProgressDlg.h"

#include "shell/DialogUnits.h"
#include "shell/QtText.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QWindow>

namespace qm {

namespace {

// Painting costs far more than a scan step; a few frames a second keep the text current.
constexpr qint64 kPaintIntervalMs = 25;
// How long Show waits for the window manager to map the window. The command starts after
// it either way, so a window manager that never maps it costs this once.
constexpr qint64 kExposeWaitMs = 1000;

} // namespace

CProgressDlg::CProgressDlg()
    : QDialog(nullptr), first_(new QLabel(this)), second_(new QLabel(this)),
      stop_(new QPushButton(QStringLiteral("STOP"), this)) {
    setWindowTitle(QStringLiteral("Progress..."));
    DialogUnits units(font());
    setFixedSize(units.Size(266, 68));
    stop_->setObjectName(QStringLiteral("1"));
    stop_->setGeometry(units.Rect(7, 7, 50, 14));
    // Enter never stops anything; a click or Escape does.
    stop_->setAutoDefault(false);
    stop_->setDefault(false);
    stop_->hide();
    connect(stop_, &QPushButton::clicked, this, &CProgressDlg::PressStop);
    first_->setObjectName(QStringLiteral("2003"));
    first_->setGeometry(units.Rect(7, 21, 258, 8));
    first_->setTextFormat(Qt::PlainText);
    first_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    second_->setObjectName(QStringLiteral("2004"));
    second_->setGeometry(units.Rect(7, 33, 258, 34));
    second_->setTextFormat(Qt::PlainText);
    second_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    second_->setWordWrap(true);
}

void CProgressDlg::Show(const std::string& line1, const std::string& line2) {
    line1_ = line1;
    line2_ = line2;
    first_->setText(ToDisplayText(line1));
    second_->setText(ToDisplayText(line2));
    if (!isVisible())
        StayAboveActiveWindow();
    // A job's window leaves the keyboard where it is: under X a window that took it and
    // was hidden again left the main window deaf to its keys. Escape there stops the job.
    setAttribute(Qt::WA_ShowWithoutActivating, static_cast<bool>(onStop_));
    show();
    raise();
    // A job's window is painted by the event loop, which runs.
    if (onStop_)
        return;
    activateWindow();
    WaitUntilExposed();
    Paint();
}

void CProgressDlg::SetText(const std::string& line1, const std::string& line2) {
    bool newPhase = line1 != line1_;
    line1_ = line1;
    line2_ = line2;
    first_->setText(ToDisplayText(line1));
    second_->setText(ToDisplayText(line2));
    if (isVisible() && !onStop_ &&
        (newPhase || !sincePaint_.isValid() || sincePaint_.elapsed() >= kPaintIntervalMs))
        Paint();
}

void CProgressDlg::Close() {
    hide();
}

void CProgressDlg::OfferStop(std::function<void()> onStop) {
    onStop_ = std::move(onStop);
    stop_->setText(QStringLiteral("STOP"));
    stop_->setEnabled(true);
    stop_->setVisible(static_cast<bool>(onStop_));
}

void CProgressDlg::PressStop() {
    if (!onStop_ || !stop_->isEnabled())
        return;
    // Once is enough; the job ends at its next zip.
    stop_->setEnabled(false);
    stop_->setText(QStringLiteral("Stopping..."));
    onStop_();
}

void CProgressDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && onStop_) {
        event->accept();
        PressStop();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProgressDlg::StayAboveActiveWindow() {
    // It has no owner, yet it must not open behind the window the command runs from (a
    // modal dialog, say): window managers keep a window above the one it is transient for,
    // where a mere raise() may be refused.
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    if (active == this)
        active = nullptr;
    winId(); // makes the window handle
    windowHandle()->setTransientParent(active ? active->window()->windowHandle() : nullptr);
}

bool CProgressDlg::IsExposed() const {
    QWindow* window = windowHandle();
    return window && window->isExposed();
}

void CProgressDlg::WaitUntilExposed() {
    // A window manager maps a new window some time after show(); what is painted before
    // that is lost, and the command that follows gives the event loop no second chance.
    QDeadlineTimer deadline(kExposeWaitMs);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (isVisible() && !IsExposed() && !deadline.hasExpired()) {
        QThread::msleep(5);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void CProgressDlg::Paint() {
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint_.start();
}

} // namespace qm
