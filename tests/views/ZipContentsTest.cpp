// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ZipContents.h"

#include "support/FakeUi.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/ViewsFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace qm::test {
namespace {

using Row = std::vector<std::string>;

// The date text the file list shows for TestFile's default dosDateTime. Every zip made with
// MakeZip in this file keeps that default.
constexpr const char* kDate = "2001/01/15 12:00:00";

// The CRC as the file list's CRC column shows it: eight lowercase hex digits.
std::string Crc(const std::string& content) {
    return StrFormat("%08x", CrcOf(content));
}

// Deriving from ViewsApp gives each test its own temporary folder, app and matcher, used here
// directly as members.
class ZipContentsTest : public ::testing::Test, public ViewsApp {
protected:
    // A zip row as the scan leaves it, selected.
    void SelectZipRow(const std::string& filename, const std::string& newFilename) {
        // The list is cleared first so the added row is always row 0 and the only row selected.
        // Later checks read GetItemText(0, ...) on that basis.
        app.zipList.DeleteAllItems();
        app.zipList.SetSelected(AddScannedRow(app, filename, newFilename), true);
    }
    std::vector<Row> FileRows() const {
        std::vector<Row> rows;
        for (int r = 0; r < app.fileList.GetItemCount(); ++r)
            rows.push_back(RowTexts(app.fileList, r));
        return rows;
    }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (int r = 0; r < app.fileList.GetItemCount(); ++r)
            names.push_back(app.fileList.GetItemText(r, kFileName));
        return names;
    }
    // Finds a file row by its name cell and returns the first match, or -1 if there is none. This
    // keeps the tests independent of row order after rows are hidden or sorted.
    int RowNamed(const std::string& name) const {
        for (int r = 0; r < app.fileList.GetItemCount(); ++r)
            if (app.fileList.GetItemText(r, kFileName) == name)
                return r;
        return -1;
    }
    // The selection is cleared first so ShowFileInfo sees exactly one selected row. ASSERT_GE
    // inside a void helper only leaves the helper; the test itself goes on.
    void SelectFileRow(const std::string& name) {
        app.fileList.ClearSelection();
        const int row = RowNamed(name);
        ASSERT_GE(row, 0) << name;
        app.fileList.SetSelected(row, true);
    }

    // A game and a zip that give one row of every kind.
    void MakeMixedZip() {
        // How each file becomes a row kind: P.DAT matches by name and CRC, WRONG.DAT holds C.DAT's
        // content, and N.DAT has the right name but changed content. O2.DAT holds the content of
        // Other.zip's O.DAT, FILE_ID.DIZ is ignored, JUNK.BIN is unknown, M.DAT is missing, and
        // README.TXT is missing but ignored.
        AddGame(app.catalog, "Game.zip",
                {{"P.DAT", "p"},
                 {"C.DAT", "c"},
                 {"N.DAT", "n"},
                 {"M.DAT", "m"},
                 {"README.TXT", "readme"}});
        AddGame(app.catalog, "Other.zip", {{"O.DAT", "o"}});
        // Both ignore entries match by name and extension with any CRC. One covers FILE_ID.DIZ
        // inside the zip; the other covers README.TXT, which is missing from the zip.
        app.ignoreList.entries.push_back({"file_id", "diz", IgnoreAnyCrc});
        app.ignoreList.entries.push_back({"readme", "txt", IgnoreAnyCrc});
        MakeZip(ZipPath("mixed.zip"), {{"P.DAT", "p"},
                                       {"WRONG.DAT", "c"},
                                       {"N.DAT", "changed"},
                                       {"O2.DAT", "o"},
                                       {"FILE_ID.DIZ", "diz"},
                                       {"JUNK.BIN", "junk"}});
        SelectZipRow("mixed.zip", "Game.zip");
    }

    FakeUi ui;
};

TEST_F(ZipContentsTest, EveryKindOfRowInItsColour) {
    MakeMixedZip();
    OpenZipContents(app, matcher, ui);

    // The six zip entries come first in zip order, followed by the two rows for files missing from
    // the zip. The size cells are byte lengths, for example 7 for "changed" and 6 for "readme".
    EXPECT_EQ(FileRows(), (std::vector<Row>{
                              {"0x009900", "P", "DAT", "1", kDate, Crc("p")},
                              {"0x009999", "WRONG", "DAT", "1", kDate, Crc("c")},
                              {"0x006699", "N", "DAT", "7", kDate, Crc("changed")},
                              {"0xff00ff", "O2", "DAT", "1", kDate, Crc("o")},
                              {"0x999999", "FILE_ID", "DIZ", "3", kDate, Crc("diz")},
                              {"0x000000", "JUNK", "BIN", "4", kDate, Crc("junk")},
                              {"0x0000ff", "M", "DAT", "1", kDate, Crc("m")},
                              {"0x9999ff", "README", "TXT", "6", kDate, Crc("readme")},
                          }));
    EXPECT_TRUE(ui.log.empty());
    // The status line counts the zip's 6 entries, not the 8 rows shown.
    EXPECT_EQ(app.statusLine, "mixed.zip - 6 file(s)");
    EXPECT_EQ(app.currentZipName, "mixed.zip");
    EXPECT_FALSE(app.oneFolderWarning);
}

TEST_F(ZipContentsTest, HideBoxesLeaveOutTheirRows) {
    struct Case {
        bool crc, missing, unknown;
        std::vector<std::string> names;
    };
    // hideMatchingCrcs drops P and WRONG, whose CRCs belong to the game, and hideMissing drops M
    // and README. hideUnknown drops only JUNK. With all three set, N, O2 and FILE_ID remain.
    const Case cases[] = {
        {false, false, false, {"P", "WRONG", "N", "O2", "FILE_ID", "JUNK", "M", "README"}},
        {true, false, false, {"N", "O2", "FILE_ID", "JUNK", "M", "README"}},
        {false, true, false, {"P", "WRONG", "N", "O2", "FILE_ID", "JUNK"}},
        {false, false, true, {"P", "WRONG", "N", "O2", "FILE_ID", "M", "README"}},
        {true, true, true, {"N", "O2", "FILE_ID"}},
    };
    MakeMixedZip();
    // The same app is reused for every case, so each OpenZipContents must rebuild the list from
    // scratch using the current flags.
    for (const Case& c : cases) {
        app.hideMatchingCrcs = c.crc;
        app.hideMissing = c.missing;
        app.hideUnknown = c.unknown;
        OpenZipContents(app, matcher, ui);
        EXPECT_EQ(FileNames(), c.names) << c.crc << c.missing << c.unknown;
    }
}

// A row that was never scanned has no game, so there are no missing-file rows: only the 6 entries
// are listed.
TEST_F(ZipContentsTest, NeverScannedRowShowsEveryEntryBlack) {
    MakeMixedZip();
    SelectZipRow("mixed.zip", "");
    OpenZipContents(app, matcher, ui);
    ASSERT_EQ(app.fileList.GetItemCount(), 6);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(app.fileList.GetItemText(r, kFileColour), "0x000000");

    // A game name the catalogue does not know is shown the same way.
    SelectZipRow("mixed.zip", "Gone.zip");
    OpenZipContents(app, matcher, ui);
    ASSERT_EQ(app.fileList.GetItemCount(), 6);
    // Row 3 is O2.DAT, which pairs with Other.zip by CRC when a game is known. With an unknown
    // game name it still gets the same 0x000000 as an unscanned row.
    EXPECT_EQ(app.fileList.GetItemText(3, kFileColour), "0x000000");
}

// "perfect!" names no game, so the game is found by the zip's file name with its "sub/" folder
// dropped.
TEST_F(ZipContentsTest, PerfectRowPairsWithTheGameNamedLikeTheZip) {
    AddGame(app.catalog, "Game.zip", {{"A.DAT", "a"}, {"B.DAT", "b"}});
    MakeZip(ZipPath("sub/Game.zip"), {{"A.DAT", "a"}, {"B.DAT", "b"}});
    SelectZipRow("sub/Game.zip", "perfect!");
    OpenZipContents(app, matcher, ui);
    EXPECT_EQ(FileRows(), (std::vector<Row>{{"0x009900", "A", "DAT", "1", kDate, Crc("a")},
                                            {"0x009900", "B", "DAT", "1", kDate, Crc("b")}}));
}

TEST_F(ZipContentsTest, BuriedFolderGetsTheWarningRowFirst) {
    AddGame(app.catalog, "Game.zip", {{"README.TXT", "r"}, {"PLAY.EXE", "e"}});
    MakeZip(ZipPath("buried.zip"), {{"GAME\\README.TXT", "r"}, {"GAME\\PLAY.EXE", "e"}});
    SelectZipRow("buried.zip", "Game.zip");
    OpenZipContents(app, matcher, ui);
    EXPECT_EQ(
        FileRows(),
        (std::vector<Row>{{"0x042690", "Warning, all files inside folder", "GAME\\", "", "", ""},
                          {"0x009900", "GAME\\README", "TXT", "1", kDate, Crc("r")},
                          {"0x009900", "GAME\\PLAY", "EXE", "1", kDate, Crc("e")}}));
    EXPECT_TRUE(app.oneFolderWarning);

    // Without a game and with "unknown" hidden only the warning row is left.
    app.hideUnknown = true;
    // "no good matches" has no game, so both entries count as unknown and are hidden. The warning
    // row is not subject to the hide flags and stays.
    SelectZipRow("buried.zip", "no good matches");
    OpenZipContents(app, matcher, ui);
    EXPECT_EQ(FileNames(), std::vector<std::string>{"Warning, all files inside folder"});
}

// A folder is returned only when every name begins with it, with the same letter case. An explicit
// folder entry or deeper subfolders still count, but one root-level file or a case difference
// gives "". For SUB\DEEP\A.TXT and SUB\B.TXT only the top folder, SUB\, is returned.
TEST_F(ZipContentsTest, FindBuriedFolderComparesLetterCase) {
    struct Case {
        std::vector<std::string> names;
        std::string folder;
    };
    const Case cases[] = {
        {{"GAME\\A.TXT", "GAME\\B.TXT"}, "GAME\\"},
        {{"GAME\\", "GAME\\A.TXT", "GAME\\SUB\\B.TXT"}, "GAME\\"},
        {{"GAME\\A.TXT", "Game\\B.TXT"}, ""},
        {{"GAME\\A.TXT", "B.TXT"}, ""},
        {{"A.TXT", "GAME\\B.TXT"}, ""},
        {{"SUB\\DEEP\\A.TXT", "SUB\\B.TXT"}, "SUB\\"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<TestFile> files;
        for (const auto& name : c.names)
            files.push_back({name, name.back() == '\\' ? "" : "x"});
        const std::string path = ZipPath("case" + std::to_string(n++) + ".zip");
        MakeZip(path, files);
        EXPECT_EQ(FindBuriedFolder(path), c.folder) << c.names[0] << " " << c.names[1];
    }
    // A zip that does not exist gives "", the same as having no buried folder.
    EXPECT_EQ(FindBuriedFolder(ZipPath("missing.zip")), "");
}

// Before asking, the rows are first hidden and then reopened and sorted by CRC. Each message must
// therefore come from the record behind the selected row, not from the row's position.
TEST_F(ZipContentsTest, FileInfoExplainsTheSelectedRow) {
    struct Case {
        const char* row;
        const char* message;
    };
    const Case cases[] = {
        {"P", "CRC and filename match target DAT file"},
        {"WRONG", "This filename is incorrect according to the DAT file.\r\nShould be:C.DAT"},
        {"N", "CRC mismatch for this file. Filename is correct."},
        {"FILE_ID", "This type of file is in your ignore list."},
        {"JUNK", "The CRC of this file is not in the DAT.\r\nUnknown file"},
        {"M", "This zip is missing this file."},
        {"README", "According to the DAT, this file is missing from the scanned zip, but it's in "
                   "your ignore list so we don't really care."},
    };
    MakeMixedZip();
    app.hideMatchingCrcs = true; // rows above the others are hidden ...
    OpenZipContents(app, matcher, ui);
    app.hideMatchingCrcs = false;
    OpenZipContents(app, matcher, ui);
    app.fileList.SortItems(kFileCrc, false); // ... or the rows are sorted
    for (const Case& c : cases) {
        ui.log.clear();
        SelectFileRow(c.row);
        ShowFileInfo(app, matcher, ui);
        // Each row gives exactly one Information message, with no question attached.
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Information, c.message}}))
            << c.row;
    }
}

// O2.DAT belongs to Other.zip, so asking about it offers a switch. "No" leaves the row's game and
// the 8 rows as they were; "yes" rewrites the New Filename and reopens the contents against
// Other.zip.
TEST_F(ZipContentsTest, FileOfAnotherGameOffersToSwitch) {
    MakeMixedZip();
    OpenZipContents(app, matcher, ui);
    const std::string question =
        "This file is found in different zip in the DAT:\r\nOther.zip\r\nSwitch to this zip?";

    SelectFileRow("O2");
    // One queued answer for the one question asked.
    ui.yesNoAnswers = {false};
    ShowFileInfo(app, matcher, ui);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Question, question}}));
    EXPECT_EQ(app.zipList.GetItemText(0, kZipNewFilename), "Game.zip");
    EXPECT_EQ(app.fileList.GetItemCount(), 8);

    ui.log.clear();
    ui.yesNoAnswers = {true};
    ShowFileInfo(app, matcher, ui);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Question, question}}));
    EXPECT_EQ(app.zipList.GetItemText(0, kZipNewFilename), "Other.zip");
    // Now shown against Other.zip: its file pairs by CRC, the rest is black.
    EXPECT_EQ(app.fileList.GetItemText(RowNamed("O2"), kFileColour), "0x009999");
    EXPECT_EQ(app.fileList.GetItemText(RowNamed("P"), kFileColour), "0xff00ff");
    EXPECT_EQ(app.fileList.GetItemText(RowNamed("JUNK"), kFileColour), "0x000000");
}

TEST_F(ZipContentsTest, SecondCopyOfAFileShowsItsOwnGameAsTarget) {
    AddGame(app.catalog, "Game.zip", {{"A.DAT", "a"}});
    MakeZip(ZipPath("copies.zip"), {{"A.DAT", "a"}, {"COPY.DAT", "a"}});
    SelectZipRow("copies.zip", "Game.zip");
    OpenZipContents(app, matcher, ui);
    // Both entries hold "a". A.DAT takes the game's only A.DAT, so COPY.DAT cannot pair with it
    // again and gets the other-game code, and its question names Game.zip, the current game
    // itself.
    EXPECT_EQ(app.fileList.GetItemText(0, kFileColour), "0x009900");
    EXPECT_EQ(app.fileList.GetItemText(1, kFileColour), "0xff00ff");
    app.fileList.SetSelected(1, true);
    ShowFileInfo(app, matcher, ui);
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::Question,
                                             "This file is found in different zip in "
                                             "the DAT:\r\nGame.zip\r\nSwitch to this zip?"}}));
}

// Two rows that show the same cells are still two entries: each row finds its own.
TEST_F(ZipContentsTest, IdenticalRowsKeepTheirOwnRecords) {
    AddGame(app.catalog, "Game.zip", {{"A.DAT", "a"}});
    MakeZip(ZipPath("twice.zip"), {{"X.DAT", "x"}, {"X.DAT", "x"}});
    SelectZipRow("twice.zip", "Game.zip");
    OpenZipContents(app, matcher, ui);
    ASSERT_EQ(app.fileList.GetItemCount(), 3);
    // Both X.DAT entries are unknown and have identical cells. A.DAT is missing, which makes the
    // third row.
    ASSERT_EQ(RowTexts(app.fileList, 0), RowTexts(app.fileList, 1));
    app.fileList.SortItems(kFileColour, false); // the missing red row first
    std::set<int> entries;
    for (int row = 0; row < 3; ++row) {
        const FileRow* record = FileRowAt(app, row);
        ASSERT_NE(record, nullptr);
        // Only Entry records are collected, so the missing-file row is skipped. After sorting,
        // each of zip indexes 0 and 1 must still be found exactly once.
        if (record->kind == FileRowKind::Entry)
            entries.insert(record->index);
    }
    EXPECT_EQ(entries, (std::set<int>{0, 1}));
}

TEST_F(ZipContentsTest, UnreadableZipKeepsTheCurrentZip) {
    MakeMixedZip();
    OpenZipContents(app, matcher, ui);
    WriteFile(ZipPath("broken.zip"), "this is no zip");
    SelectZipRow("broken.zip", "Game.zip");
    OpenZipContents(app, matcher, ui);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"There's something goofy with this file. - can't open it!"});
    EXPECT_EQ(app.fileList.GetItemCount(), 0);
    EXPECT_EQ(app.currentZipName, "mixed.zip");
    // A failed open empties the file list but keeps the previous zip's name and its six parsed
    // entries.
    EXPECT_EQ(app.zipEntries.size(), 6u);
}

// An empty zip opens without a message. "no good matches" gives no game, so there are no
// missing-file rows either.
TEST_F(ZipContentsTest, AnEmptyZipShowsNoFiles) {
    AddGame(app.catalog, "Game.zip", {{"A.TXT", "a"}});
    RawZipBuilder().WriteTo(ZipPath("Empty.zip"));
    SelectZipRow("Empty.zip", "no good matches");
    OpenZipContents(app, matcher, ui);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(app.statusLine, "Empty.zip - 0 file(s)");
    EXPECT_EQ(app.fileList.GetItemCount(), 0);
    EXPECT_EQ(app.currentZipName, "Empty.zip");
}

// With no zip selected, OpenZipContents changes nothing: the 8 rows from the previous open are
// still there.
TEST_F(ZipContentsTest, NothingHappensWithoutASelectedZip) {
    MakeMixedZip();
    OpenZipContents(app, matcher, ui);
    app.zipList.ClearSelection();
    OpenZipContents(app, matcher, ui);
    EXPECT_EQ(app.fileList.GetItemCount(), 8);
    EXPECT_TRUE(ui.log.empty());
}

TEST(AddToIgnoreListTest, TakesTheSelectedFileRows) {
    TempDir dir;
    FakeUi ui;
    CMainApp app;
    app.programFolder = dir.Sub();
    std::string path = IgnoreList::PathIn(app.programFolder);
    WriteFile(path, "min_filesize = 10\r\n");
    app.ignoreList.LoadIgnoreList(path, ui);
    // The headings are "name,width" pairs, and the rows below fill these six columns in order.
    app.fileList.SetHeadings("Color,0; name,80; type,40; size,70; date,70; crc,70");
    app.fileList.AddItem(
        {"0x000000", "SOUND\\DIGI", "DAT", "5", "1994/05/12 10:20:30", "0000abcd"});
    app.fileList.AddItem({"0x000000", "SKIPPED", "TXT", "5", "1994/05/12 10:20:30", "00000001"});
    app.fileList.AddItem({"0x009900", "GAME", "EXE", "7", "1994/05/12 10:20:30", "12345678"});
    app.fileList.SetSelected(0, true);
    app.fileList.SetSelected(2, true);
    // Only selected rows 0 and 2 are taken; row 1 is left out.
    AddToIgnoreList(app, IgnoreList::PathIn(app.programFolder), ui);
    EXPECT_TRUE(ui.log.empty());
    // Each new line is "name, ext, crc" with the folder part dropped ("SOUND\DIGI" becomes
    // "DIGI"). The lines are appended with CRLF after the existing min_filesize line, which is
    // kept.
    EXPECT_EQ(ReadFile(path),
              "min_filesize = 10\r\nDIGI, DAT, 0000abcd\r\nGAME, EXE, 12345678\r\n");
    // The count is 2 for the two added lines, so the min_filesize line is not counted as an entry.
    EXPECT_EQ(app.ignoreList.entryCount(), 2);
    EXPECT_TRUE(app.ignoreList.ignoreListChanged);
}

} // namespace
} // namespace qm::test
