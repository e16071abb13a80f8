// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ColourListCtrl.h"

#include "platform/ListText.h"
#include "shell/SortHeaderCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Fixture with a ColourListCtrl shown at 700x300 and a ListControl store. Each test here sets
// headings on the store and attaches the view itself, so SetUp only shows the view. Waiting for
// exposure gives the clicks and pixel grabs below a laid-out, painted header to work on.
class ColourListCtrlTest : public testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QString Cell(int row, int column) const {
        // Reads through the view's model rather than the store, so a check sees the order and text
        // the view shows after a sort or a Flush.
        return view.model()->index(row, column).data().toString();
    }

    // The Filename column of every row as the view shows it.
    QStringList Names() const {
        QStringList names;
        // Column 1 is the first visible column. Column 0 holds the hidden colour text.
        for (int row = 0; row < view.model()->rowCount(); ++row)
            names << Cell(row, 1);
        return names;
    }

    void ClickHeading(int column) {
        QHeaderView* header = view.header();
        // Aims at the middle of the section in viewport coordinates. sectionViewportPosition
        // allows for header scrolling, so the click lands on the intended heading.
        QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // Width of the topmost line of the sort mark in the shadow colour: one pixel at the tip
    // of a triangle pointing up, its whole base for one pointing down.
    int TopShadowWidth(int column) {
        QHeaderView* header = view.header();
        // grab renders the header as painted, so the sort mark drawn by the header shows up in the
        // pixels.
        QImage image = header->grab().toImage();
        // Only pixels exactly equal to the palette's Dark colour count as part of the mark.
        QRgb shadow = header->palette().color(QPalette::Dark).rgb();
        int right = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        for (int y = 0; y < image.height(); ++y) {
            int width = 0;
            // Scans a square as wide as the header is high, ending at the section's right edge,
            // where the tests expect the mark. With a 24-pixel header and a section ending at
            // x=299, that covers x from 275 to 299.
            for (int x = right - header->height(); x <= right; ++x)
                width += image.pixel(x, y) == shadow;
            // The first row from the top that has any shadow pixel decides the result. An upward
            // triangle gives 1 there; a downward one gives its whole base.
            if (width > 0)
                return width;
        }
        // No shadow in any row means the column has no mark, which the last heading-click check
        // relies on.
        return 0;
    }

    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        // Clicks the centre of the row's column-1 cell, because column 0 is hidden and has no
        // visible rect.
        QRect rect = view.visualRect(view.model()->index(row, 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Declared before the view, so the view is destroyed first while the store it is attached to
    // still exists.
    ListControl list;
    ColourListCtrl view;
};

TEST_F(ColourListCtrlTest, ColumnsComeFromTheSpecWithTheColourColumnHidden) {
    list.SetHeadings(kZipListColumns);
    view.Attach(list);
    QHeaderView* header = view.header();
    // Seven columns: the hidden colour column and six visible ones, whose widths come from the
    // heading spec.
    ASSERT_EQ(view.model()->columnCount(), 7);
    EXPECT_TRUE(view.isColumnHidden(0));
    // Entry 0 only keeps the indexes aligned; the hidden column's width is not checked.
    const int widths[] = {0, 150, 200, 40, 30, 30, 30};
    for (int column = 1; column < 7; ++column) {
        EXPECT_FALSE(view.isColumnHidden(column));
        EXPECT_EQ(header->sectionSize(column), widths[column]) << column;
    }
    // The leading space in each heading comes from the spec and is kept.
    EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), " Filename");
    EXPECT_EQ(view.model()->headerData(4, Qt::Horizontal).toString(), " ==");
    // -1 means nothing is sorted until a heading is clicked or the store sorts.
    EXPECT_EQ(view.sortHeader()->sortColumn(), -1);

    // A width the user drags lands in the store; one the store gets shows in the view.
    header->resizeSection(2, 123);
    // Read back with no Flush in between, so a dragged width reaches the store right away.
    EXPECT_EQ(list.GetColumnWidth(2), 123);
    list.SetColumnWidth(3, 77);
    EXPECT_EQ(header->sectionSize(3), 77);
}

TEST_F(ColourListCtrlTest, EveryCellOfARowTakesTheColourOfItsColumnZero) {
    // Column 0's text is hex read as 0xBBGGRR. For example, 0xA0522D gives red 0x2d, green 0x52
    // and blue 0xa0. Text that is not hex, such as "green", gives black.
    struct Case {
        const char* text;
        QColor colour;
    } cases[] = {
        {"0x0000ff", QColor(255, 0, 0)},        {"0x009900", QColor(0, 0x99, 0)},
        {"0xA0522D", QColor(0x2d, 0x52, 0xa0)}, {"0x779900", QColor(0, 0x99, 0x77)},
        {"0x000000", QColor(0, 0, 0)},          {"green", QColor(0, 0, 0)},
    };
    list.SetHeadings(kFileListColumns);
    view.Attach(list);
    // Each row has the colour text plus five shown fields, which the check loop covers as columns
    // 1 to 5.
    for (const auto& c : cases)
        list.AddItem({c.text, "name", "type", "12", "1996-12-24", "0badf00d"});
    // Flush brings the store's new rows into the model before they are counted.
    view.Flush();
    ASSERT_EQ(view.model()->rowCount(), int(std::size(cases)));
    for (int row = 0; row < int(std::size(cases)); ++row)
        for (int column = 1; column < 6; ++column) {
            QModelIndex cell = view.model()->index(row, column);
            // Each visible cell carries the row's colour in its foreground brush, not only column
            // 0.
            EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QBrush>().color(), cases[row].colour)
                << cases[row].text << " column " << column;
        }
}

TEST_F(ColourListCtrlTest, HeadingClicksSortByNumberOrTextAndMarkTheHeading) {
    list.SetHeadings(kZipListColumns);
    view.Attach(list);
    // Column 3 holds numbers whose text order differs from their numeric order: "100" < "85" < "9"
    // as text, but 9 < 85 < 100 as numbers. The result shows which compare was used.
    list.AddItem({"0x0", "b", "", "100"});
    list.AddItem({"0x0", "ab", "", "85"});
    list.AddItem({"0x0", "Ab", "", "9"});
    view.Flush();
    SortHeaderCtrl* header = view.sortHeader();
    // A downward triangle's top line is expected to be at least half the header height wide.
    int quarter = header->height() / 4;

    // The first click on a heading sorts it ascending.
    ClickHeading(3);
    EXPECT_EQ(Names(), (QStringList{"Ab", "ab", "b"})); // 9, 85, 100
    EXPECT_EQ(header->sortColumn(), 3);
    EXPECT_TRUE(header->sortAscending());
    EXPECT_EQ(TopShadowWidth(3), 1); // pointing up

    // A second click on the same heading reverses the order and turns the mark over.
    ClickHeading(3);
    EXPECT_EQ(Names(), (QStringList{"b", "ab", "Ab"}));
    EXPECT_FALSE(header->sortAscending());
    EXPECT_GE(TopShadowWidth(3), 2 * quarter); // pointing down

    // Clicking another heading starts ascending again. "ab" ends up before "Ab", which plain byte
    // order would not give.
    ClickHeading(1);
    EXPECT_EQ(Names(), (QStringList{"ab", "Ab", "b"}));
    EXPECT_EQ(header->sortColumn(), 1);
    EXPECT_TRUE(header->sortAscending());
    EXPECT_EQ(TopShadowWidth(3), 0); // the mark left column 3
    // A sort made by a click is also recorded in the store.
    EXPECT_EQ(list.GetSortColumn(), 1);
}

// A heading row with one heading of `width` pixels, sorted by it or not; its pixels.
QImage HeadingPixels(ColourListCtrl& view, const char* name, int width, bool sorted) {
    // A local store gives each picture its own heading. Detach before returning, because this
    // store is destroyed when the function returns.
    ListControl list;
    // Spec entries are "name,width" separated by semicolons. Here: the hidden colour column, the
    // measured heading as column 1, and a column after it.
    list.SetHeadings(std::string("Color,0;") + name + "," + std::to_string(width) + "; x,50");
    if (sorted)
        list.SortItems(1, true);
    view.Attach(list);
    QHeaderView* header = view.header();
    // Crops to column 1's section, in header coordinates.
    QImage image = header->grab().toImage().copy(header->sectionViewportPosition(1), 0,
                                                 header->sectionSize(1), header->height());
    view.Detach();
    return image;
}

// The columns where two pictures of the same size differ: first and last, or {-1, -1}.
std::pair<int, int> DifferingColumns(const QImage& a, const QImage& b) {
    std::pair<int, int> range{-1, -1};
    // Goes column by column from the left. The first differing pixel in a column records that
    // column and skips to the next, so first ends leftmost and second ends rightmost. The width is
    // taken from a, so b must be at least as large.
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                range = {range.first < 0 ? x : range.first, x};
                break;
            }
    return range;
}

TEST_F(ColourListCtrlTest, SortMarkNeverCoversTheHeadingText) {
    list.SetHeadings(kZipListColumns);
    view.Attach(list);
    const int height = view.header()->height();
    ASSERT_GT(height, 0);
    // Pixel width of " Score" in the header's font.
    const int full = QFontMetrics(view.header()->font()).horizontalAdvance(" Score");
    // As wide as the text, the heading cannot hold it beside the mark; wider, it can.
    for (int width : {full, full + 2 * height}) {
        // Text against blank, both marked, differs only where the text is. Blank marked against
        // blank unmarked differs only where the mark is.
        QImage text = HeadingPixels(view, " Score", width, true);
        QImage blank = HeadingPixels(view, " ", width, true);
        QImage unmarked = HeadingPixels(view, " ", width, false);
        auto [textLeft, textRight] = DifferingColumns(text, blank);
        auto [markLeft, markRight] = DifferingColumns(blank, unmarked);
        ASSERT_GE(textLeft, 0) << width;
        ASSERT_GE(markLeft, 0) << width;
        // At least one clear pixel column must lie between the text's last column and the mark's
        // first.
        EXPECT_LT(textRight + 1, markLeft) << width;
        // The mark stays inside the section.
        EXPECT_LT(markRight, width) << width;
    }
}

TEST_F(ColourListCtrlTest, SortHeadingTextIsShortenedWithAnEllipsisForTheMark) {
    list.SetHeadings(kZipListColumns);
    view.Attach(list);
    SortHeaderCtrl* header = view.sortHeader();
    // Empty while no column is sorted.
    EXPECT_EQ(header->SortHeadingText(), "");
    // A sort set through the store, with no click, also gives the header a sort heading.
    list.SortItems(3, false);
    QFontMetrics metrics(header->font());
    const int full = metrics.horizontalAdvance(" Score");
    const int roomy = full + 2 * header->height();
    struct Case {
        int width;
        bool whole;
    } cases[] = {{roomy, true}, {full + header->height() / 2, false}, {full, false}};
    for (const Case& c : cases) {
        header->resizeSection(3, c.width);
        QString text = header->SortHeadingText();
        if (c.whole) {
            EXPECT_EQ(text, " Score") << c.width;
        } else {
            // QChar 0x2026 is the ellipsis. The shortened text must also be narrower than the full
            // heading.
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.width << " " << text.toStdString();
            EXPECT_LT(metrics.horizontalAdvance(text), full) << c.width;
        }
    }
}

TEST_F(ColourListCtrlTest, SelectionIsTheSameInViewAndStore) {
    list.SetHeadings(kDatListColumns);
    view.Attach(list);
    // Added in reverse order, so sorting by name moves every row.
    for (const char* name : {"d", "c", "b", "a"})
        list.AddItem({"0x000000", name, "1"});
    view.Flush();
    QItemSelectionModel* selection = view.selectionModel();

    // A plain click selects row 1 alone.
    ClickRow(1);
    // Ctrl adds row 3 to the selection instead of replacing it.
    ClickRow(3, Qt::ControlModifier);
    // Clicks reach the store without a Flush.
    EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 3}));

    // The selection follows its rows through a sort.
    ClickHeading(1);
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c", "d"}));
    // Before the sort, rows 1 ("c") and 3 ("a") were selected. Sorting by name puts "a" at 0 and
    // "c" at 2, so the selection moves with them to rows 0 and 2.
    EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(selection->isRowSelected(0) && selection->isRowSelected(2));
    EXPECT_FALSE(selection->isRowSelected(1) || selection->isRowSelected(3));

    // What a command selects shows in the view.
    list.ClearSelection();
    list.SetSelected(3, true);
    // Flush passes the selection set in the store on to the view's selection model.
    view.Flush();
    EXPECT_EQ(selection->selectedRows().size(), 1);
    EXPECT_TRUE(selection->isRowSelected(3));

    // Visible without the focus, too.
    EXPECT_EQ(view.palette().color(QPalette::Inactive, QPalette::Highlight),
              view.palette().color(QPalette::Active, QPalette::Highlight));
}

TEST_F(ColourListCtrlTest, FollowsRowsAddedChangedAndRemoved) {
    list.SetHeadings(kDatListColumns);
    view.Attach(list);
    for (int i = 0; i < 300; ++i)
        list.AddItem({"0x000000", "game" + std::to_string(i), std::to_string(i)});
    // The last row is selected, so each batch of deletions at the top shifts its index down.
    list.SetSelected(299, true);
    view.Flush();
    ASSERT_EQ(view.model()->rowCount(), 300);

    // A few removals one at a time, then many, which the view takes as one reset.
    for (int batch : {3, 200}) {
        int before = list.GetItemCount();
        for (int i = 0; i < batch; ++i)
            list.DeleteItem(0);
        list.SetItemText(0, 2, "changed");
        list.AddItem({"0x0000ff", "new", "1"});
        view.Flush();
        // The first pass leaves 300 - 3 + 1 = 298 rows. The second leaves 298 - 200 + 1 = 99.
        ASSERT_EQ(view.model()->rowCount(), before - batch + 1);
        // Row 0 is whatever row the deletions moved to the top, so the expected name comes from
        // the store.
        EXPECT_EQ(Cell(0, 1), QString::fromStdString(list.GetItemText(0, 1)));
        EXPECT_EQ(Cell(0, 2), "changed");
        EXPECT_EQ(Cell(view.model()->rowCount() - 1, 1), "new");
        // The selected row, shifted by the deletions, is still the one the view selects, and it is
        // the only one.
        EXPECT_TRUE(view.selectionModel()->isRowSelected(list.GetNextSelected()));
        EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    }

    list.DeleteAllItems();
    view.Flush();
    EXPECT_EQ(view.model()->rowCount(), 0);
}

// The row colours are for a white list: a dark desktop palette leaves the list white with
// black text, before and after the palette changes under a running window.
TEST(ColourListCtrlPaletteTest, DarkPaletteKeepsTheListWhite) {
    // Kept so the application palette can be restored, since it is shared with the later tests.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));

    // Created before the palette changes, to check that an existing list also follows the change.
    ColourListCtrl light;
    // With the starting palette the list keeps the application's Base colour, so white is not
    // forced in every case.
    EXPECT_EQ(light.palette().color(QPalette::Base), original.color(QPalette::Base));

    // The dark palette is set before the second list is created, so that list starts under it.
    QApplication::setPalette(dark);
    ColourListCtrl view;
    // Delivers the palette-change events, which the list created earlier only sees here.
    QCoreApplication::processEvents();
    for (const ColourListCtrl* list : {&view, &light}) {
        EXPECT_EQ(list->palette().color(QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(list->palette().color(QPalette::Text), QColor(Qt::black));
    }
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    // Once the original palette is back, the list takes its Base colour again.
    EXPECT_EQ(view.palette().color(QPalette::Base), original.color(QPalette::Base));
}

} // namespace
} // namespace qm::test
