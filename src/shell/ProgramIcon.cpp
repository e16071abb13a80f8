// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ProgramIcon.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace qm {

namespace {

// One picture, drawn on a 32-unit grid and scaled to `size` pixels.
QPixmap DrawIcon(int size) {
    // The pixmap's pixels start uninitialised, so it is cleared to transparent first; the corners
    // outside the rounded tile then show whatever lies behind the icon.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every later coordinate stays on the 32-unit grid. At size 16 the factor is 0.5, so the
    // 30-unit tile becomes 15 pixels starting half a pixel in.
    painter.scale(size / 32.0, size / 32.0);
    painter.setBrush(QColor(0x2d, 0x52, 0xa0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    painter.setPen(QPen(QColor(0x99, 0xff, 0x99), 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(6, 5, 16, 16));
    // The handle starts on the ring: the circle's centre is (14, 13) with radius 8, and (19.5,
    // 18.5) lies 5.5 units off on each axis, about 7.8 from the centre.
    painter.drawLine(QPointF(19.5, 18.5), QPointF(26, 25));
    return pixmap;
}

} // namespace

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn on its own grid, so QIcon has a picture made for that size to choose from
    // and does not have to scale one picture.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(DrawIcon(size));
    return icon;
}

void InstallProgramIcon() {
    QApplication::setWindowIcon(ProgramIcon());
}

} // namespace qm
