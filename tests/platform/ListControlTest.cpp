// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ListControl.h"

#include <gtest/gtest.h>

#include <set>

#include <string>
#include <vector>

using namespace qm;

namespace {

// Collects one column's texts from top to bottom, to check row order after sorts and deletes.
std::vector<std::string> Column(const ListControl& list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, column));
    return texts;
}

// Logs each observer call as text, so a test can compare the whole sequence in order.
struct Recorder : ListObserver {
    std::vector<std::string> events;
    void HeadingsChanged() override { events.push_back("headings"); }
    void ColumnWidthChanged(int c) override { events.push_back("width " + std::to_string(c)); }
    void RowsReset() override { events.push_back("reset"); }
    void RowInserted(int r) override { events.push_back("insert " + std::to_string(r)); }
    void RowRemoved(int r) override { events.push_back("remove " + std::to_string(r)); }
    void CellChanged(int r, int c) override {
        events.push_back("cell " + std::to_string(r) + "," + std::to_string(c));
    }
    void SelectionChanged(int r) override { events.push_back("select " + std::to_string(r)); }
};

} // namespace

// SetHeadings appends to the existing columns instead of replacing them. Names after the first
// keep the space that follows the ';' separator.
TEST(ListControl, HeadingsAppendColumns) {
    ListControl list;
    ASSERT_TRUE(list.SetHeadings(kZipListColumns));
    ASSERT_EQ(list.GetColumnCount(), 7);
    const int widths[] = {0, 150, 200, 40, 30, 30, 30};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(list.GetColumnWidth(c), widths[c]);
    EXPECT_EQ(list.GetColumnName(2), " New Filename");
    ASSERT_TRUE(list.SetHeadings("extra,5"));
    EXPECT_EQ(list.GetColumnCount(), 8);
    EXPECT_EQ(list.GetColumnName(7), "extra");
}

TEST(ListControl, AddSetAndReadCells) {
    ListControl list;
    list.SetHeadings(kDatListColumns);
    // Column 0 holds the row's colour text. A row whose colour text is 0xffffffff is not added,
    // AddItem returns -1, and the next row still gets index 2.
    EXPECT_EQ(list.AddItem({"0x000000", "GAME", "3"}), 0);
    EXPECT_EQ(list.AddItem({"0x0000ff", "OTHER"}), 1); // missing texts are empty
    EXPECT_EQ(list.AddItem({"0xffffffff", "HIDDEN", "1"}), -1);
    // Texts beyond the column count are dropped.
    EXPECT_EQ(list.AddItem(std::vector<std::string>{"0x042690", "MARKED", "2", "dropped"}), 2);
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"GAME", "OTHER", "MARKED"}));
    EXPECT_EQ(list.GetItemText(1, 2), "");
    // GetItemColour reads column 0's text as hexadecimal.
    EXPECT_EQ(list.GetItemColour(1), 0x0000ffu);

    EXPECT_TRUE(list.SetItemText(1, 2, "7"));
    EXPECT_EQ(list.GetItemText(1, 2), "7");
    // Writes outside the existing rows or columns fail, and reads there return an empty text.
    EXPECT_FALSE(list.SetItemText(3, 1, "x"));
    EXPECT_FALSE(list.SetItemText(0, 3, "x"));
    EXPECT_FALSE(list.SetItemText(-1, 0, "x"));
    EXPECT_EQ(list.GetItemText(0, 3), "");
    EXPECT_EQ(list.GetItemText(9, 1), "");
}

// A row keeps its texts together in one block: texts of any length and any byte, each
// rewritten in turn, read back exactly, also in columns added after the rows.
TEST(ListControl, CellsOfAnyLengthAndByte) {
    const std::string texts[] = {"",
                                 "x",
                                 std::string(127, 'a'),
                                 std::string(128, 'b'),
                                 std::string(16384, 'c') + "d",
                                 std::string("nul\0inside\xff\x80", 12)};
    ListControl list;
    list.SetHeadings("Color,0; a,10; b,10");
    list.AddItem({"0x000000", texts[4], texts[5]});
    list.AddItem({"0x0000ff"});
    // A column added after the rows reads empty in those rows until it is written.
    list.SetHeadings("c,10");
    EXPECT_EQ(list.GetItemText(0, 3), "");
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column < 4; ++column)
            for (const std::string& text : texts) {
                SCOPED_TRACE(testing::Message() << row << "," << column << ": " << text.size());
                // (column % 3) + 1 is the next data column, cycling through 1, 2 and 3. It must
                // keep its text while this column's text changes length.
                const std::string before = list.GetItemText(row, (column % 3) + 1);
                ASSERT_TRUE(list.SetItemText(row, column, text));
                EXPECT_EQ(list.GetItemText(row, column), text);
                EXPECT_EQ(list.ItemText(row, column), text);
                EXPECT_EQ(list.GetItemText(row, (column % 3) + 1), before); // the others stay
                EXPECT_EQ(list.GetItemText(row, 0), row == 0 ? "0x000000" : "0x0000ff");
            }
}

TEST(ListControl, SelectionFollowsRowsThroughDeleteAndSort) {
    ListControl list;
    list.SetHeadings("Color,0; Score,40");
    for (const char* score : {"100", "85", "9", "", "12"})
        list.AddItem({"0x000000", score});
    list.SetSelected(0, true); // 100
    list.SetSelected(2, true); // 9
    list.SetSelected(4, true); // 12
    EXPECT_EQ(list.GetSelectedCount(), 3);

    // Deleting row 2 moves the selected row 4 (score 12) up to row 3.
    EXPECT_TRUE(list.DeleteItem(2));
    EXPECT_EQ(list.GetSelectedCount(), 2);
    EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{0, 3}));

    // Sorting ascending by score puts the empty text first. The selection moves with its rows: 12
    // goes to row 1 and 100 to row 3.
    list.SortItems(1, true);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"", "12", "85", "100"}));
    EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 3}));
    // GetNextSelected searches after the given row, or from the top when given none, and returns
    // -1 past the last selected row.
    EXPECT_EQ(list.GetNextSelected(), 1);
    EXPECT_EQ(list.GetNextSelected(1), 3);
    EXPECT_EQ(list.GetNextSelected(3), -1);

    list.ClearSelection();
    EXPECT_EQ(list.GetNextSelected(), -1);
    list.SelectAll();
    EXPECT_EQ(list.GetSelectedCount(), 4);
    // DeleteAllItems clears the selection as well.
    list.DeleteAllItems();
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.GetItemCount(), 0);
}

// Records about rows are kept by row id, so an id must name the same row whatever happens
// to the others, and never name a new row.
TEST(ListControl, RowIdsFollowTheirRows) {
    ListControl list;
    list.SetHeadings("Color,0; Score,40");
    std::vector<RowId> ids;
    for (const char* score : {"100", "85", "9", "12"})
        ids.push_back(list.GetItemId(list.AddItem({"0x000000", score})));
    EXPECT_EQ(std::set<RowId>(ids.begin(), ids.end()).size(), 4u);
    // An index past the last row has no id.
    EXPECT_EQ(list.GetItemId(7), kNoRow);

    // Sorting and deleting change the indexes, so each row is found again through FindItem. The
    // deleted id then finds -1.
    list.SortItems(1, true);
    list.DeleteItem(list.FindItem(ids[1])); // 85
    const std::vector<std::pair<int, std::string>> expected = {{0, "100"}, {2, "9"}, {3, "12"}};
    for (const auto& [index, score] : expected)
        EXPECT_EQ(list.GetItemText(list.FindItem(ids[index]), 1), score) << index;
    EXPECT_EQ(list.FindItem(ids[1]), -1);

    list.DeleteAllItems();
    // A row added after clearing gets an id that none of the old rows had.
    const int row = list.AddItem({"0x000000", "new"});
    for (RowId id : ids)
        EXPECT_NE(list.GetItemId(row), id);
    EXPECT_EQ(list.FindItem(ids[0]), -1);
    EXPECT_EQ(list.FindItem(list.GetItemId(row)), row);
}

TEST(ListControl, SortsNumbersAndTexts) {
    ListControl list;
    list.SetHeadings("Color,0; Score,40; name,80");
    const char* rows[][2] = {{"100", "b"}, {"85", "Ab"}, {"9", "ab"}};
    for (auto& r : rows)
        list.AddItem({"0x000000", r[0], r[1]});

    // Numeric texts sort by value (9 < 85 < 100), not character by character.
    list.SortItems(1, true);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"9", "85", "100"}));
    list.SortItems(1, false);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"100", "85", "9"}));
    // Texts first compare ignoring case; of ab and Ab, the lower-case one comes first.
    list.SortItems(2, true);
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"ab", "Ab", "b"}));
    EXPECT_EQ(list.GetSortColumn(), 2);
    EXPECT_TRUE(list.IsSortAscending());
}

TEST(ListControl, SortIsStableForEqualCells) {
    ListControl list;
    list.SetHeadings("Color,0; key,10; order,10");
    const char* rows[][2] = {{"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"b", "5"}};
    for (auto& r : rows)
        list.AddItem({"0x000000", r[0], r[1]});
    // Equal keys keep their previous order in both directions. Ascending lists the a rows 2, 4,
    // then the b rows 1, 3, 5. Descending keeps 1, 3, 5 before 2, 4 instead of reversing them.
    list.SortItems(1, true);
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"2", "4", "1", "3", "5"}));
    list.SortItems(1, false);
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"1", "3", "5", "2", "4"}));
}

TEST(ListControl, HeadingClicksToggleDirection) {
    ListControl list;
    list.SetHeadings(kFileListColumns);
    // No column is sorted at first.
    EXPECT_EQ(list.GetSortColumn(), -1);
    EXPECT_TRUE(list.IsSortAscending());
    struct Step {
        int click;
        bool ascending;
    } steps[] = {{1, true}, {1, false}, {1, true}, {3, true}, {3, false}, {1, true}};
    for (const Step& s : steps) {
        list.ClickHeading(s.click);
        EXPECT_EQ(list.GetSortColumn(), s.click);
        EXPECT_EQ(list.IsSortAscending(), s.ascending) << "click on " << s.click;
    }
}

TEST(ListControl, ObserverHearsEveryChange) {
    ListControl list;
    Recorder recorder;
    // Each sort reports headings and then reset. The hidden row and the repeated SetSelected
    // report nothing, and SelectAll reports row -1.
    list.SetObserver(&recorder);
    list.SetHeadings("Color,0; name,10");
    list.AddItem({"0x000000", "b"});
    list.AddItem({"0x000000", "a"});
    list.AddItem({"0xffffffff", "hidden"});
    list.SetItemText(0, 1, "c");
    list.SetSelected(1, true);
    list.SetSelected(1, true); // no change, no call
    list.SetColumnWidth(1, 99);
    list.SortItems(1, true);
    list.DeleteItem(0);
    list.SelectAll();
    list.DeleteAllItems();
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"headings", "insert 0", "insert 1", "cell 0,1", "select 1",
                                        "width 1", "headings", "reset", "remove 0", "select -1",
                                        "reset"}));
}
