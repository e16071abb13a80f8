#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The controls of the fixed dialog layouts, each placed at its rectangle in pixels (see
// DialogUnits) and named after its control id, so that tests find it by that number.
#include <QRect>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qm {

// A push button that is not the default one; Enter does not press it.
QPushButton* MakeButton(QWidget* parent, int id, const char* text, const QRect& rect);

// A check box at least as tall as its mark, and as wide as its text needs.
QCheckBox* MakeCheckBox(QWidget* parent, int id, const char* text, const QRect& rect);

// A label (id 0: no name) at least as tall as one line of its text.
QLabel* MakeLabel(QWidget* parent, int id, const char* text, const QRect& rect);

// A one-line edit box.
QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& rect);

} // namespace qm
