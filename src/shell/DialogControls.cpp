// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DialogControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace qm {

// The id becomes the object name as text, so the button can be found by that number. With
// autoDefault off, it never becomes the dialog's default button.
QPushButton* MakeButton(QWidget* parent, int id, const char* text, const QRect& rect) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    button->setGeometry(rect);
    return button;
}

// Only the width and height grow, never the position. For example, a row 13 px tall with a 16 px
// indicator becomes 16 px tall.
QCheckBox* MakeCheckBox(QWidget* parent, int id, const char* text, const QRect& rect) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::number(id));
    // The designed height, unless the mark needs more: boxes stacked a row apart must not
    // overlap.
    int markHeight = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
    box->setGeometry(rect.x(), rect.y(), std::max(rect.width(), box->sizeHint().width()),
                     std::max(rect.height(), markHeight));
    return box;
}

// Id 0 leaves the object name unset. The width is kept as designed, and only the height grows to
// the text's size hint.
QLabel* MakeLabel(QWidget* parent, int id, const char* text, const QRect& rect) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (id != 0)
        label->setObjectName(QString::number(id));
    label->setGeometry(rect.x(), rect.y(), rect.width(),
                       std::max(rect.height(), label->sizeHint().height()));
    return label;
}

// Unlike the others, the edit box takes the rectangle exactly as given.
QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& rect) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(rect);
    return edit;
}

} // namespace qm
