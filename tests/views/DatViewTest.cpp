// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/DatView.h"

#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/ViewsFixture.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using Row = std::vector<std::string>;

// Tests of the DAT view, run on a catalogue of five games built in the constructor: one has no
// name and one holds a file with the marker date. The tests fill the game list, switch the view on
// and off with ToggleDatView, and check which game row it selects for the selected zip and which
// file rows ShowGameFiles writes. Rows flattens a list control into its cell texts so whole lists
// compare at once.
class DatViewTest : public ::testing::Test, public ViewsApp {
protected:
    // The order of adding is not alphabetical, so the sorted view shows that FillDatView sorts for
    // itself.
    DatViewTest() {
        AddGame(app.catalog, "Zeta.zip", {{"Z.DAT", "z"}});
        // A game with an empty name, which the filled list leaves out: five games become four
        // rows.
        AddGame(app.catalog, "", {{"NONAME.DAT", "n"}});
        AddGame(app.catalog, "alpha.zip", {{"A1.DAT", "a1"}, {"A2.DAT", "a2"}});
        // A file with DatMarkerDate marks its game, which then gets a colour of its own in the
        // first column.
        std::vector<TestFile> marked = {{"M.DAT", "m"}, {"LAST.DAT", "l", DatMarkerDate}};
        AddGame(app.catalog, "Marked.zip", marked);
        AddGame(app.catalog, "sub.zip", {{"S.DAT", "s"}});
    }
    std::vector<Row> Rows(const ListControl& list) const {
        std::vector<Row> rows;
        for (int r = 0; r < list.GetItemCount(); ++r)
            rows.push_back(RowTexts(list, r));
        return rows;
    }
    // AddScannedRow returns the new row's index, which is then selected as the current zip.
    void SelectZipRow(const std::string& filename, const std::string& newFilename) {
        app.zipList.SetSelected(AddScannedRow(app, filename, newFilename), true);
    }
};

TEST_F(DatViewTest, FillListsNamedGamesSortedByName) {
    FillDatView(app);
    // The order ignores case: "Marked" comes between "alpha" and "sub", and "Zeta" comes last.
    EXPECT_EQ(Rows(app.datList), (std::vector<Row>{{"0x000000", "alpha.zip", "2"},
                                                   {"0x042690", "Marked.zip", "2"},
                                                   {"0x000000", "sub.zip", "1"},
                                                   {"0x000000", "Zeta.zip", "1"}}));
    EXPECT_TRUE(app.datViewFilled);
}

TEST_F(DatViewTest, SwitchingOnWithoutASelectedZipSelectsNothing) {
    app.fileList.AddItem({"0x000000", "OLD", "TXT", "1", "", "1"});
    app.datList.AddItem({"0x000000", "stale.zip", "1"});
    app.datList.SetSelected(0, true);

    // The stale selection and the old file rows are both dropped, so no game is found and -1 comes
    // back.
    EXPECT_EQ(ToggleDatView(app), -1);
    EXPECT_TRUE(app.datViewOn);
    EXPECT_EQ(app.datList.GetItemCount(), 4); // filled anew
    EXPECT_EQ(app.datList.GetSelectedCount(), 0);
    EXPECT_EQ(app.fileList.GetItemCount(), 0);

    // Switching off clears the file list as well.
    app.fileList.AddItem({"0x000000", "OLD", "TXT", "1", "", "1"});
    EXPECT_EQ(ToggleDatView(app), -1);
    EXPECT_FALSE(app.datViewOn);
    EXPECT_EQ(app.fileList.GetItemCount(), 0);
}

TEST_F(DatViewTest, SwitchingOnFindsTheSelectedZipsGame) {
    struct Case {
        std::string filename, newFilename;
        int row; // in the sorted DAT view; -1 none
    };
    const Case cases[] = {
        {"x.zip", "Marked.zip", 1},
        {"Zeta.zip", "perfect!", 3},
        {"sub.zip", "no good matches", 2}, // found only because a game has that very name
        {"x.zip", "no good matches", -1},
        {"sub/Zeta.zip", "perfect!", -1}, // the sub-folder stays in the name searched
    };
    for (const Case& c : cases) {
        app.zipList.DeleteAllItems();
        // Resetting the flag makes each ToggleDatView switch the view on, not off.
        app.datViewOn = false;
        SelectZipRow(c.filename, c.newFilename);
        // A new file name other than the two status texts is the game searched for; otherwise the
        // zip's own file name is.
        EXPECT_EQ(ToggleDatView(app), c.row) << c.filename << " " << c.newFilename;
        if (c.row >= 0) {
            EXPECT_EQ(app.datList.GetSelectedRows(), std::vector<int>{c.row});
            EXPECT_GT(app.fileList.GetItemCount(), 0);
        } else {
            EXPECT_EQ(app.datList.GetSelectedCount(), 0);
            EXPECT_EQ(app.fileList.GetItemCount(), 0);
        }
    }
}

TEST_F(DatViewTest, GameFilesAreBlackWithShortCrcs) {
    // A content whose CRC has leading zero digits.
    std::string small;
    // This tries "small0", "small1" and so on, and stops at the first whose CRC is below
    // 0x10000000, so its hex text has fewer than eight digits.
    for (int i = 0; small.empty(); ++i)
        if (CrcOf("small" + std::to_string(i)) < 0x10000000)
            small = "small" + std::to_string(i);
    const std::string big = "big";
    ASSERT_GE(CrcOf(big), 0x10000000u);
    AddGame(app.catalog, "Crc.zip", {{"DOCS\\SMALL.TXT", small}, {"BIG", big, DatMarkerDate}});

    SelectZipRow("Crc.zip", "perfect!");
    ToggleDatView(app);
    // Names split at the last dot into name and extension; "BIG" has none. Files without the
    // marker show the default date.
    EXPECT_EQ(Rows(app.fileList),
              (std::vector<Row>{{"0x000000", "DOCS\\SMALL", "TXT", std::to_string(small.size()),
                                 "2001/01/15 12:00:00", StrFormat("%x", CrcOf(small))},
                                {"0x000000", "BIG", "", "3", "1996/12/24 23:32:00",
                                 StrFormat("%x", CrcOf(big))}}));
    // The CRC column is not padded with leading zeros.
    EXPECT_LT(StrFormat("%x", CrcOf(small)).size(), 8u);
    // The marked game is dark red here.
    EXPECT_EQ(app.datList.GetItemText(app.datList.GetNextSelected(), 0), "0x042690");
}

TEST_F(DatViewTest, ShowGameFilesShowsTheFirstSelectedGame) {
    FillDatView(app);
    app.fileList.AddItem({"0x000000", "OLD", "TXT", "1", "", "1"});
    ShowGameFiles(app); // nothing selected: nothing changes
    EXPECT_EQ(app.fileList.GetItemCount(), 1);

    app.datList.SetSelected(0, true); // alpha.zip
    app.datList.SetSelected(3, true);
    // Rows 0 and 3 are both selected, but only alpha.zip's files are shown.
    ShowGameFiles(app);
    EXPECT_EQ(
        Rows(app.fileList),
        (std::vector<Row>{
            {"0x000000", "A1", "DAT", "2", "2001/01/15 12:00:00", StrFormat("%x", CrcOf("a1"))},
            {"0x000000", "A2", "DAT", "2", "2001/01/15 12:00:00", StrFormat("%x", CrcOf("a2"))}}));
    EXPECT_TRUE(app.zipEntries.empty()); // the current zip is not touched
}

TEST_F(DatViewTest, ListIsFilledOncePerCatalogue) {
    // The first switch fills the list and sets datViewFilled; the sort then mimics a user's
    // choice.
    ToggleDatView(app);
    app.datList.SortItems(2, false); // the user sorts by count
    const std::vector<Row> sorted = Rows(app.datList);
    ToggleDatView(app);
    ToggleDatView(app);
    EXPECT_EQ(Rows(app.datList), sorted);

    // A new catalogue clears the flag; the next switch fills the list again.
    ToggleDatView(app);
    AddGame(app.catalog, "beta.zip", {{"B.DAT", "b"}});
    // Clearing the flag is what a new catalogue does; without it, beta.zip would never appear.
    app.datViewFilled = false;
    ToggleDatView(app);
    // Refilling sorts by name again, so beta.zip falls right after alpha.zip.
    EXPECT_EQ(app.datList.GetItemText(1, 1), "beta.zip");
}

} // namespace
} // namespace qm::test
