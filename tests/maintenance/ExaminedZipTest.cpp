// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's commands act on the zip the file list shows, whatever zip was scanned
// since and whichever zip-list rows are selected now.
#include "catalogue/CatalogueCommands.h"
#include "inspection/FileCompare.h"
#include "inspection/FileViewer.h"
#include "maintenance/RenameZips.h"
#include "maintenance/ZipEdits.h"
#include "maintenance/ZipEditsFixture.h"
#include "reports/ListingExport.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm::test {
namespace {

// Stands in for the viewer window: each call appends a line to texts, "hex <title>" for the hex
// view and "<title>: <text>" for the text view, so a case can check what would have been shown;
// ShowHexView answers false.
class RecordingViewer : public FileViewerUi {
public:
    bool ShowHexView(const FileView& view) override {
        texts.push_back("hex " + view.title());
        return false;
    }
    void ShowTextView(const std::string& title, std::string_view text) override {
        texts.push_back(title + ": " + std::string(text));
    }
    std::vector<std::string> texts;
};

// Keeps a copy of each compare window shown and answers Quit, so a comparison ends after its first
// window.
class RecordingCompare : public CompareUi {
public:
    CompareAnswer ShowComparison(const CompareWindow& window) override {
        windows.push_back(window);
        return CompareAnswer::Quit;
    }
    std::vector<CompareWindow> windows;
};

// "alpha text" is 10 bytes, the size the .dat and listing cases expect for a.zip's A.TXT; b.zip's
// A.TXT holds other bytes, so any output taken from the wrong zip shows up.
const TestFile kAlphaA{"A.TXT", "alpha text"};
const TestFile kAlphaB{"B.TXT", "alpha b"};
const TestFile kOtherX{"X.DAT", "x data"};

// a.zip and b.zip, both holding an A.TXT. a.zip is opened after a scan, both are scanned
// again (so the scan's current zip and entry table are b.zip's), and then only b.zip's row
// is selected, as a click on it leaves it.
class ExaminedZip : public ZipEditsFixture {
public:
    // The order matters: the first scan gives a.zip's row its matched game, which Extract to zip
    // uses for its preset name; the file list is opened on a.zip; the second scan over both rows
    // leaves b.zip as the scan's current zip; and in the end only b.zip's row is selected.
    ExaminedZip() {
        AddGame(app.catalog, "Alpha (1990).zip", {kAlphaA, kAlphaB});
        AddGame(app.catalog, "Other.zip", {kOtherX, {"Y.DAT", "y data"}});
        MakeZip(ZipPath("a.zip"), {kAlphaA, kAlphaB, kOtherX});
        MakeZip(ZipPath("b.zip"), {{"A.TXT", "b's own a"}, {"C.TXT", "c"}});
        app.zipList.AddItem({"0x000000", "a.zip", "", "", "", "", ""});
        app.zipList.AddItem({"0x000000", "b.zip", "", "", "", "", ""});
        // Two zip rows; Extract to zip is expected to raise this count to 3.
        app.zipCount = 2;
        app.zipList.SelectAll();
        ScanSelected(app, matcher, progress);
        app.zipList.ClearSelection();
        app.zipList.SetSelected(0, true);
        EXPECT_TRUE(OpenZipContents(app, matcher, ui));
        app.zipList.SelectAll();
        ScanSelected(app, matcher, progress);
        app.zipList.ClearSelection();
        app.zipList.SetSelected(1, true);
        // b.zip's bytes before any command; each case compares against them to show that b.zip was
        // not touched.
        bBefore = ReadFile(ZipPath("b.zip"));
        // Drops the messages from setup so that a case's log holds only its own.
        ClearLog();
    }

    // Selects the file-list row that shows this name and type.
    void SelectFile(const std::string& name, const std::string& type) {
        // Requires exactly one row with this name and type; as with any gtest fatal failure in a
        // helper, the ASSERT returns only from this function but still fails the test.
        app.fileList.ClearSelection();
        for (int row = 0; row < app.fileList.GetItemCount(); ++row)
            if (app.fileList.GetItemText(row, kFileName) == name &&
                app.fileList.GetItemText(row, kFileType) == type)
                app.fileList.SetSelected(row, true);
        ASSERT_EQ(app.fileList.GetSelectedCount(), 1) << name << "." << type;
    }

    // Entry names of the zip in stored order, for cases that check names only.
    std::vector<std::string> EntryNames(const std::string& zip) {
        std::vector<std::string> names;
        for (const StoredEntry& entry : ReadBack(ZipPath(zip)))
            names.push_back(entry.name);
        return names;
    }

    std::string bBefore;
    RecordingViewer viewer;
    RecordingCompare compare;
};

TEST(ExaminedZipTest, EveryFileListCommandActsOnTheZipShown) {
    // command labels the case in the trace; run performs the command and check inspects the
    // result.
    struct Case {
        const char* command;
        std::function<void(ExaminedZip&)> run;
        std::function<void(ExaminedZip&)> check;
    };
    const Case cases[] = {
        {"Delete",
         [](ExaminedZip& f) {
             f.SelectFile("A", "TXT");
             f.ui.yesNoAnswers = {true};
             EXPECT_EQ(DeleteFilesFromZip(f.app, f.matcher, f.working, f.ui, f.progress),
                       EditOutcome::Done);
         },
         [](ExaminedZip& f) {
             EXPECT_EQ(f.EntryNames("a.zip"), (std::vector<std::string>{"B.TXT", "X.DAT"}));
             EXPECT_EQ(f.ui.log, (std::vector<RecordedMessage>{
                                     {RecordedMessage::Question, "Delete 1 file(s)?", true}}));
         }},
        {"Rename (F2)",
         [](ExaminedZip& f) {
             f.SelectFile("A", "TXT");
             f.ui.newFilenameAnswers = {"A2.TXT"};
             EXPECT_EQ(RenameFileInZip(f.app, f.matcher, f.working, f.ui), EditOutcome::Done);
         },
         [](ExaminedZip& f) {
             EXPECT_EQ(f.EntryNames("a.zip"),
                       (std::vector<std::string>{"A2.TXT", "B.TXT", "X.DAT"}));
         }},
        {"Extract to zip",
         [](ExaminedZip& f) {
             f.SelectFile("A", "TXT");
             f.ui.newFilenameAnswers = {"new.zip"};
             EXPECT_EQ(ExtractFilesToZip(f.app, f.matcher, f.working, f.ui, f.progress),
                       EditOutcome::Done);
         },
         [](ExaminedZip& f) {
             // Preset from a.zip's row: its game's name.
             EXPECT_EQ(f.ui.log, (std::vector<RecordedMessage>{
                                     {RecordedMessage::NewFilename, "Alpha (1990).zip"}}));
             EXPECT_EQ(ReadBack(f.ZipPath("new.zip")),
                       (std::vector<StoredEntry>{{"A.TXT", kAlphaA.content}}));
             EXPECT_EQ(f.app.zipCount, 3);
         }},
        {"View File",
         [](ExaminedZip& f) {
             f.SelectFile("A", "TXT");
             ViewFile(f.app, f.ui, f.progress, f.viewer);
         },
         [](ExaminedZip& f) {
             EXPECT_EQ(f.viewer.texts, std::vector<std::string>{"A.TXT: alpha text"});
         }},
        {"Compare",
         [](ExaminedZip& f) {
             std::filesystem::create_directories(f.dir.Sub("home"));
             MakeZip(f.dir.Sub("home/Alpha (1990).zip"), {{"A.TXT", "alpha tExt"}, kAlphaB});
             f.SelectFile("A", "TXT");
             // Looks in home for a zip named after a.zip's game; the copy there differs from
             // a.zip's A.TXT in one byte.
             CompareFile(f.app, f.dir.Sub("home") + "/", f.ui, f.viewer, f.compare);
         },
         [](ExaminedZip& f) {
             ASSERT_EQ(f.compare.windows.size(), 1u);
             EXPECT_EQ(f.compare.windows[0].topLabel, f.dir.Sub("home/Alpha (1990).zip"));
             EXPECT_EQ(f.compare.windows[0].bottomLabel, f.ZipPath("a.zip"));
             // 7 matches the zero-based offset where "alpha tExt" first differs from "alpha text".
             EXPECT_EQ(f.compare.windows[0].difference, 7u);
         }},
        {"Add to database",
         [](ExaminedZip& f) {
             // The constructor's two games sit at indexes 0 and 1, so the game made from a.zip is
             // expected at index 2, with a.zip's 3 files.
             AddZipToCatalogue(f.app.catalog, f.app.examinedZip, f.app.fileList);
         },
         [](ExaminedZip& f) {
             const DatGame& game = f.app.catalog.games.at(2);
             EXPECT_EQ(game.name, "a.zip");
             EXPECT_EQ(game.fileCount, 3);
         }},
        {"Add to .dat file",
         [](ExaminedZip& f) {
             AddZipToDatFile(f.app.catalog, f.dir.Sub("add.dat"), f.app.examinedZip, f.app.fileList,
                             f.ui);
         },
         [](ExaminedZip& f) {
             const std::string dat = ReadFile(f.dir.Sub("add.dat"));
             // The file starts with a game block named after a.zip, not b.zip, and lists A.TXT
             // with a.zip's 10-byte size.
             EXPECT_EQ(dat.rfind("\r\ngame (\r\n\tname \"a.zip\"\r\n", 0), 0u) << dat;
             EXPECT_NE(dat.find("file ( name A.TXT size 10 "), std::string::npos) << dat;
         }},
        {"Export File Listing", [](ExaminedZip&) {},
         [](ExaminedZip& f) {
             // This case has no run step: the listing of the current file list must begin with
             // a.zip and its 10-byte A.TXT.
             const std::string text = ListingText(f.app, ListingForm::Plain);
             EXPECT_EQ(text.rfind("a.zip\r\nA.TXT 10 ", 0), 0u) << text;
         }},
        {"File Info, Switch to this zip?",
         [](ExaminedZip& f) {
             // X.DAT belongs to Other.zip; a yes to the switch question measures a.zip against
             // that game.
             f.SelectFile("X", "DAT");
             f.ui.yesNoAnswers = {true};
             ShowFileInfo(f.app, f.matcher, f.ui);
         },
         [](ExaminedZip& f) {
             EXPECT_EQ(f.app.zipList.GetItemText(0, kZipNewFilename), "Other.zip");
             EXPECT_EQ(f.app.zipList.GetItemText(1, kZipNewFilename), "no good matches");
             // a.zip measured against that game: Y.DAT is missing.
             EXPECT_EQ(f.app.statusLine, "a.zip - 3 file(s)");
             // Three rows for a.zip's files plus one for Y.DAT, which the game lists and a.zip
             // lacks.
             ASSERT_EQ(f.app.fileList.GetItemCount(), 4);
             EXPECT_EQ(f.app.fileList.GetItemText(3, kFileName), "Y");
         }},
        {"the Hide: boxes",
         [](ExaminedZip& f) {
             // With matching CRCs hidden, A.TXT and B.TXT drop out because they match a.zip's
             // game, while X.DAT does not match it and stays.
             f.app.hideMatchingCrcs = true;
             EXPECT_TRUE(ReopenExaminedZip(f.app, f.matcher, f.ui));
         },
         [](ExaminedZip& f) {
             EXPECT_EQ(f.app.statusLine, "a.zip - 3 file(s)");
             ASSERT_EQ(f.app.fileList.GetItemCount(), 1);
             EXPECT_EQ(f.app.fileList.GetItemText(0, kFileName), "X"); // purple: Other.zip's
         }},
    };
    // Each case gets a fresh fixture so that no command sees another's edits; the two asserts
    // confirm that the scan's zip and the zip shown differ before each run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ExaminedZip f;
        ASSERT_EQ(f.app.currentZipName, "b.zip");
        ASSERT_EQ(f.app.examinedZip, "a.zip");
        c.run(f);
        c.check(f);
        EXPECT_EQ(ReadFile(f.ZipPath("b.zip")), f.bBefore);
    }
}

// Move Files Up unburies the zip shown, not the one selected since.
TEST(ExaminedZipTest, MoveFilesUpActsOnTheZipShown) {
    ExaminedZip f;
    // The backslash names put every file inside GAME\, a single folder for Move Files Up to lift
    // out.
    MakeZip(f.ZipPath("deep.zip"), {{"GAME\\", ""}, {"GAME\\A.EXE", "a"}, {"GAME\\B.DAT", "b"}});
    // AddItem returns the new row's index, here 2.
    const int deep = f.app.zipList.AddItem({"0x000000", "deep.zip", "", "", "", "", ""});
    f.app.zipList.ClearSelection();
    f.app.zipList.SetSelected(deep, true);
    // deep.zip becomes the examined zip; the scan that follows moves the current zip again, and
    // then b.zip's row is selected.
    ASSERT_TRUE(OpenZipContents(f.app, f.matcher, f.ui));
    f.app.zipList.SelectAll();
    ScanSelected(f.app, f.matcher, f.progress);
    f.app.zipList.ClearSelection();
    f.app.zipList.SetSelected(1, true); // b.zip, not buried
    EXPECT_EQ(MoveFilesUp(f.app, f.matcher, f.working, f.ui, f.progress), EditOutcome::Done);
    // The files are lifted to the top and the folder entry is gone.
    EXPECT_EQ(f.EntryNames("deep.zip"), (std::vector<std::string>{"A.EXE", "B.DAT"}));
    EXPECT_EQ(ReadFile(f.ZipPath("b.zip")), f.bBefore);
    EXPECT_EQ(f.app.examinedZip, "deep.zip");
    EXPECT_FALSE(f.app.oneFolderWarning);
}

// The examined zip goes with the file list: emptied, there is none, and the commands do
// nothing; a rename of its zip and a new listing of the zips keep it.
TEST(ExaminedZipTest, TheExaminedZipFollowsTheFileList) {
    ExaminedZip f;
    // Emptying the file list also clears the examined zip.
    ClearFileList(f.app);
    EXPECT_EQ(f.app.examinedZip, "");
    EXPECT_EQ(ExaminedZipRow(f.app), -1);
    // A row added by hand is not enough: with no examined zip, delete does nothing even after a
    // yes, and view shows nothing.
    f.app.fileList.AddItem({"0x000000", "A", "TXT"});
    f.app.fileList.SetSelected(0, true);
    f.ui.yesNoAnswers = {true};
    EXPECT_EQ(DeleteFilesFromZip(f.app, f.matcher, f.working, f.ui, f.progress),
              EditOutcome::NothingDone);
    ViewFile(f.app, f.ui, f.progress, f.viewer);
    EXPECT_TRUE(f.viewer.texts.empty());
    // The listing's first line, which holds the zip's name, is empty.
    EXPECT_EQ(ListingText(f.app, ListingForm::Plain).substr(0, 2), "\r\n");

    ExaminedZip g;
    g.app.zipList.ClearSelection();
    g.app.zipList.SetSelected(0, true);
    g.ui.newFilenameAnswers = {"alpha.zip"};
    // Renames a.zip's row, the examined zip, and the examined name follows the rename.
    ASSERT_TRUE(RenameManually(g.app, g.matcher, g.ui));
    EXPECT_EQ(g.app.examinedZip, "alpha.zip");
    // After the zips are listed again and the selection is cleared, the examined zip's row is
    // still expected at row 0, found by its name.
    ListZips(g.app);
    g.app.zipList.ClearSelection();
    EXPECT_EQ(ExaminedZipRow(g.app), 0);
    EXPECT_TRUE(ReopenExaminedZip(g.app, g.matcher, g.ui));
    // Still 3 files, as before the rename.
    EXPECT_EQ(g.app.statusLine, "alpha.zip - 3 file(s)");
}

} // namespace
} // namespace qm::test
