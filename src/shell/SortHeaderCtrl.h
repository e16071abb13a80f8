#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The heading row of a ColourListCtrl. It draws its own sort mark, a small etched
// triangle at the right of the sort column's heading that points up for an ascending
// sort and down for a descending one, whatever the widget style would draw. The heading
// text of that column gives way to the mark: it is shortened with an ellipsis.
#include <QHeaderView>

namespace qm {

class SortHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit SortHeaderCtrl(QWidget* parent = nullptr);

    // Marks `column` (-1: none) and repaints the heading row.
    void SetSortMark(int column, bool ascending);
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }

    // The sort column's heading text as drawn at its present width: what fits beside the
    // mark, with an ellipsis when the whole text does not. Empty without a sort column.
    QString SortHeadingText() const;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // Where the sort column's text goes in a heading at `section`.
    static QRect SortTextRect(const QRect& section);
    QString HeadingText(int logicalIndex, const QRect& section) const;

    int sortColumn_ = -1;
    bool sortAscending_ = true;
};

} // namespace qm
