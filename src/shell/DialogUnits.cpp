// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

namespace qm {

namespace {

// The average character width of 8-point MS Sans Serif at 96 dpi, as the dialog manager
// measures it: the font every pixel width of the original layout was chosen for.
constexpr int kClassicBaseX = 6;

} // namespace

DialogUnits::DialogUnits() : DialogUnits(QApplication::font()) {}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    // The average width over both alphabets, rounded, as the dialog manager measures it.
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX_ = std::max(1, (width / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const {
    return (units * baseX_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    return (units * baseY_ + 4) / 8;
}

int DialogUnits::ClassicPixelsX(int pixels) const {
    return (pixels * baseX_ + kClassicBaseX / 2) / kClassicBaseX;
}

QSize DialogUnits::Size(int width, int height) const {
    return {X(width), Y(height)};
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
}

} // namespace qm
