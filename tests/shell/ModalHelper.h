#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Drives modal dialogs from inside their own event loop, and waits on the event loop.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace qm::test {

// Runs the event loop until `done` holds; false when it did not within ten seconds.
template <typename Done> bool Await(Done done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Calls `handle` with the next modal widget that opens. Whatever `handle` leaves open is
// rejected afterwards, so a failed check never hangs the test program.
inline void WhenModal(std::function<void(QWidget*)> handle) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, handle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && ++*tries < 2000)
            return;
        timer->stop();
        timer->deleteLater();
        if (!modal)
            return;
        handle(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

// Calls `handle` with the next popup menu that opens. A menu that `handle` leaves open is
// closed afterwards.
inline void WhenPopup(std::function<void(QMenu*)> handle) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, handle] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++*tries < 2000)
            return;
        timer->stop();
        timer->deleteLater();
        if (!menu)
            return;
        handle(menu);
        if (menu->isVisible())
            menu->close();
    });
    timer->start();
}

} // namespace qm::test
