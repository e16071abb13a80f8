// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/SortHeaderCtrl.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace qm {

SortHeaderCtrl::SortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // The style's own indicator is never drawn; the click still reaches the list.
    setSortIndicatorShown(false);
    // Clickable sections still report clicks, so the list can change its sort even though this
    // header draws the mark itself.
    setSectionsClickable(true);
}

void SortHeaderCtrl::SetSortMark(int column, bool ascending) {
    // An unchanged mark causes no repaint.
    if (column == sortColumn_ && ascending == sortAscending_)
        return;
    sortColumn_ = column;
    sortAscending_ = ascending;
    // The whole viewport is repainted because both the old and the new sort column change.
    viewport()->update();
}

void SortHeaderCtrl::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Clearing the indicator for every section means the base paintSection, used for the other
    // columns, draws no arrow either.
    option->sortIndicator = QStyleOptionHeader::None;
}

QRect SortHeaderCtrl::SortTextRect(const QRect& section) {
    // Inset by a quarter of the height on both sides, and three quarters more on the right
    // where the mark goes.
    const int height = section.height();
    // For a section 100 wide and 20 high, the left inset is 5 and the right inset is 5 + 15 = 20,
    // leaving 75 pixels for text.
    return section.adjusted(height / 4, 0, -(height / 4 + height * 3 / 4), 0);
}

QString SortHeaderCtrl::HeadingText(int logicalIndex, const QRect& section) const {
    QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // A section narrower than its insets gives a negative width, so it is clamped to 0 and the
    // text elides to nothing.
    return fontMetrics().elidedText(text, Qt::ElideRight,
                                    std::max(0, SortTextRect(section).width()));
}

QString SortHeaderCtrl::SortHeadingText() const {
    // No sort column, no model, or a column beyond the header's count gives an empty text.
    if (sortColumn_ < 0 || !model() || sortColumn_ >= count())
        return {};
    // Only the section's size matters to SortTextRect, so a rectangle at the origin measures the
    // same text as the painted one.
    return HeadingText(sortColumn_, QRect(0, 0, sectionSize(sortColumn_), height()));
}

void SortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // Other columns and empty rectangles use the standard painting.
    if (logicalIndex != sortColumn_ || !rect.isValid()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    // CE_HeaderSection draws only the background and frame. The label and mark are drawn below, in
    // the narrowed text rectangle.
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    const int quarter = rect.height() / 4;
    // A pressed heading moves its text and mark, as a pressed button does.
    const QPoint shift = (option.state & QStyle::State_Sunken) ? QPoint(1, 2) : QPoint(0, 0);

    // Only the heading's horizontal alignment is kept; vertical centring is always used.
    const Qt::Alignment horizontal = option.textAlignment & Qt::AlignHorizontal_Mask;
    painter->save();
    painter->setFont(font());
    style()->drawItemText(painter, SortTextRect(rect).translated(shift),
                          horizontal | Qt::AlignVCenter | Qt::TextSingleLine, option.palette,
                          isEnabled(), HeadingText(logicalIndex, rect), QPalette::ButtonText);
    painter->restore();

    // The triangle: half the heading tall, two quarters wide, a quarter from the right.
    const int right = rect.right() - quarter + shift.x();
    const int left = right - 2 * quarter;
    const int middle = (left + right) / 2;
    const int top = rect.top() + quarter + shift.y();
    const int bottom = rect.bottom() - quarter + shift.y();
    const QPen light(palette().color(QPalette::Light), 1);
    const QPen shadow(palette().color(QPalette::Dark), 1);
    painter->save();
    // Antialiasing is turned off so the one-pixel lines stay sharp.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Ascending points up, with the left edge in shadow and the right edge and base in light.
    // Descending points down, with its top and left edge in shadow and the right edge in light,
    // giving the raised look.
    if (sortAscending_) {
        painter->setPen(shadow);
        painter->drawLine(left, bottom, middle, top);
        painter->setPen(light);
        painter->drawLine(middle, top, right, bottom);
        painter->drawLine(right, bottom, left, bottom);
    } else {
        painter->setPen(shadow);
        painter->drawLine(right, top, left, top);
        painter->drawLine(left, top, middle, bottom);
        painter->setPen(light);
        painter->drawLine(middle, bottom, right, top);
    }
    painter->restore();
}

} // namespace qm
