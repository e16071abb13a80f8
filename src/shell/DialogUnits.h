#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Converts the dialog units of a window layout into pixels of a font, the way the
// classic dialog manager does: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height.
#include <QFont>
#include <QRect>
#include <QSize>

namespace qm {

class DialogUnits {
public:
    // Uses the application's default font when none is given.
    DialogUnits();
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const;
    QRect Rect(int x, int y, int width, int height) const;

    // A width given in pixels for the classic 8-point dialog font (MS Sans Serif at 96 dpi,
    // whose dialog-unit base is 6 pixels wide) in pixels of this font, so that it holds as
    // many characters here as it did there. The list columns' default widths are such.
    int ClassicPixelsX(int pixels) const;

    int baseX() const { return baseX_; } // average character width in pixels
    int baseY() const { return baseY_; } // character height in pixels

private:
    int baseX_;
    int baseY_;
};

} // namespace qm
