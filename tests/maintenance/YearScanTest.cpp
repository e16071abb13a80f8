// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/YearScan.h"

#include "maintenance/RenameZips.h"

#include "maintenance/ZipEditsFixture.h"
#include "support/RawZipBuilder.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Runs the year scan over zips made in the fixture's zip folder and checks the proposals it leaves
// in the New Filename column.
class YearScanTest : public ZipEditsFixture, public ::testing::Test {
protected:
    // Lists these zips, each with a New Filename a scan left, all selected.
    void List(const std::vector<std::string>& names) {
        // Rows and records are both cleared so no earlier row is left; each new row starts with
        // "earlier" as its New Filename and "55" as its score, so a case the scan leaves alone
        // shows "earlier".
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        for (const std::string& name : names)
            app.zipList.SetSelected(
                app.zipList.AddItem({"0x000000", name, "earlier", "55", "", "", ""}), true);
    }
    // The cell, which must be the game the row names (Rename Manually offers that).
    std::string NewFilename(int row) {
        const std::string cell = app.zipList.GetItemText(row, kZipNewFilename);
        // Only a cell holding "_(" is a proposal; for it, the row's game name must read the same,
        // as Rename Manually offers that name.
        if (cell.find("_(") != std::string::npos) {
            EXPECT_EQ(RowGameName(app, row), cell);
        }
        return cell;
    }
};

TEST_F(YearScanTest, ProposesTheLatestYearOfTheFiles) {
    struct Case {
        const char* name;
        std::string filename;
        std::vector<TestFile> files;
        // A proposal is the file name lower-cased, with "_(year)" before a lower-case ".zip".
        std::string proposal; // "earlier": the row keeps what it had
    };
    // Taken together, years from the 1980s and 1990s count and 1970s years and 2001 do not; a year
    // needs four digit bytes, so three digits at the end of a file or a non-digit fourth byte make
    // none.
    const std::vector<Case> cases = {
        {"latest of two",
         "Great Game (Maker).ZIP",
         {{"A.TXT", "released 1985 here"}, {"B.TXT", "(c) 1993 Maker"}},
         "great game (maker)_(1993).zip"},
        {"only 2001", "G2.zip", {{"A.TXT", "(c) 2001"}}, "earlier"},
        {"1970s do not count", "G3.zip", {{"A.TXT", "1979 1970"}}, "earlier"},
        {"at the last byte", "G4.zip", {{"A.TXT", "copyright 1991"}}, "g4_(1991).zip"},
        {"in the last three bytes", "G5.zip", {{"A.TXT", "1990 and 199"}}, "g5_(1990).zip"},
        {"only in the last three bytes", "G6.zip", {{"A.TXT", "version 199"}}, "earlier"},
        {"a letter or control byte last",
         "G7.zip",
         {{"A.TXT", "198A 199\x01 19\x39\xff"}},
         "earlier"},
        {"inside a program file",
         "G8.zip",
         {{"GAME.EXE", std::string("MZ\0\x90\xff", 5) + "1999" + std::string("\0\x01", 2)},
          {"README", "1980"}},
         "g8_(1999).zip"},
        {"never across two files", "G9.zip", {{"A", "xx19"}, {"B", "95xx"}}, "earlier"},
        // A name in the zip's own folder, as a scan's proposal is.
        {"in a sub-folder",
         "Sub/Game Disk.zip",
         {{"DOCS\\", ""}, {"DOCS\\INFO.TXT", "1989"}},
         "game disk_(1989).zip"},
    };
    // The "in a sub-folder" case needs this folder before its zip is written.
    fs::create_directories(dir.Sub("zips/Sub"));
    std::vector<std::string> names;
    for (const Case& c : cases) {
        MakeZip(ZipPath(c.filename), c.files);
        names.push_back(c.filename);
    }
    List(names);
    // The scan only proposes, so the set of files in the zip folder must stay as it was.
    const std::set<std::string> before = ZipFolderFiles();
    EXPECT_TRUE(YearScanSelected(app, ui));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int row = static_cast<int>(i);
        EXPECT_EQ(NewFilename(row), cases[i].proposal);
        EXPECT_EQ(app.zipList.GetItemText(row, kZipFilename), cases[i].filename);
        // The score column is left as List set it.
        EXPECT_EQ(app.zipList.GetItemText(row, kZipScore), "55");
    }
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ZipFolderFiles(), before);
}

// Each zip has its own latest year; a zip that cannot be read ends the command there.
TEST_F(YearScanTest, EachZipAfreshAndAnUnreadableZipEndsTheCommand) {
    MakeZip(ZipPath("A.zip"), {{"A", "1995"}});
    MakeZip(ZipPath("B.zip"), {{"B", "1988"}});
    RawZipBuilder broken;
    // A wrong checksum makes C.zip unreadable while its entry still holds a year.
    broken.AddStored("X", "1990").crc = 1;
    broken.WriteTo(ZipPath("C.zip"));
    MakeZip(ZipPath("D.zip"), {{"D", "1997"}});
    List({"A.zip", "B.zip", "C.zip", "D.zip"});
    // The command reports failure because it stopped at C.zip.
    EXPECT_FALSE(YearScanSelected(app, ui));
    EXPECT_EQ(NewFilename(0), "a_(1995).zip");
    // B keeps its own 1988 rather than A's later 1995, as each zip is scanned afresh.
    EXPECT_EQ(NewFilename(1), "b_(1988).zip");
    EXPECT_EQ(NewFilename(2), "earlier");
    // D is readable but comes after C, so the scan never reaches it.
    EXPECT_EQ(NewFilename(3), "earlier");
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error unzipping file! C.zip"});
}

// The proposal for a zip in a sub-folder is applied there, by Auto Rename and as the preset
// of Rename Manually.
TEST_F(YearScanTest, AProposalInASubFolderIsAppliedThere) {
    fs::create_directories(dir.Sub("zips/Sub/Deep"));
    MakeZip(ZipPath("Sub/Deep.zip"), {{"A.TXT", "(c) 1989"}});
    MakeZip(ZipPath("Sub/Deep/Other.ZIP"), {{"B.TXT", "1991"}});
    List({"Sub/Deep.zip", "Sub/Deep/Other.ZIP"});
    ASSERT_TRUE(YearScanSelected(app, ui));
    EXPECT_EQ(NewFilename(0), "deep_(1989).zip");
    EXPECT_EQ(NewFilename(1), "other_(1991).zip");

    // Only row 0 stays selected for Auto Rename.
    app.zipList.SetSelected(1, false);
    // The renamed zip stays in its folder, so row 0 reads "Sub/deep_(1989).zip".
    AutoRenameSelected(app, 0, ui);
    app.zipList.SetSelected(0, false);
    app.zipList.SetSelected(1, true);
    // A cancelled answer, so this call only records the name it offered: the proposal with the
    // zip's folder in front.
    ui.newFilenameAnswers = {std::nullopt};
    RenameManually(app, matcher, ui);
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log[0],
              (RecordedMessage{RecordedMessage::NewFilename, "Sub/Deep/other_(1991).zip"}));
    // Accepting the offered name renames the zip in its sub-folder without any message.
    ui.newFilenameAnswers = {"Sub/Deep/other_(1991).zip"};
    EXPECT_TRUE(RenameManually(app, matcher, ui));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(app.zipList.GetItemText(0, kZipFilename), "Sub/deep_(1989).zip");
    EXPECT_EQ(app.zipList.GetItemText(1, kZipFilename), "Sub/Deep/other_(1991).zip");
    EXPECT_TRUE(fs::is_regular_file(ZipPath("Sub/deep_(1989).zip")));
    EXPECT_TRUE(fs::is_regular_file(ZipPath("Sub/Deep/other_(1991).zip")));
}

// A year may be split across pieces fed for one file, but NextFile drops any partial digits, so
// "19" and "99" in two files make no 1999; Year keeps 1987.
TEST(YearFinderTest, ACandidateSpansPiecesOfOneFileOnly) {
    YearFinder finder;
    finder.Feed("xx19");
    finder.Feed("8");
    finder.Feed("7");
    EXPECT_EQ(finder.Year(), "1987");
    finder.NextFile();
    finder.Feed("19");
    finder.NextFile();
    finder.Feed("99");
    EXPECT_EQ(finder.Year(), "1987");
}

} // namespace
} // namespace qm::test
