// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/RenameZips.h"

#include "platform/Clipboard.h"
#include "support/FakeUi.h"
#include "support/Unprivileged.h"
#include "views/CollectionScan.h"
#include "views/ViewsFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

using Kind = RenameOutcome::Kind;

// Fixture for the rename commands: it joins the views app with a FakeUi whose queued answers stand
// in for the dialogs. `bytes` keeps each zip's first content under the name it was first listed
// as, so a check can find out where a zip went by comparing bytes rather than names.
class RenameZipsTest : public ::testing::Test, public ViewsApp {
protected:
    // A zip on disk and its row as a scan leaves it: New Filename "" (not scanned),
    // "perfect!", "no good matches" (score 10 or less) or a game's name.
    int AddRow(const std::string& filename, const std::string& newFilename, int score = 100) {
        // Creates the sub-folder first, so a name such as "sub/old.zip" can be written; for a
        // plain name, parent_path is the zip folder itself.
        fs::create_directories(fs::path(ZipPath(filename)).parent_path());
        // The README text holds the filename, so no two zips made here have the same bytes and
        // ZipAt can tell them apart.
        MakeZip(ZipPath(filename), {{"README.TXT", "first named " + filename}});
        bytes[filename] = ReadFile(ZipPath(filename));
        // The seven cells start as colour 0x000000, the filename and five blanks; WriteZipRow
        // fills them from the record below.
        const int row = app.zipList.AddItem({"0x000000", filename, "", "", "", "", ""});
        ZipRecord& record = ZipRecordOf(app, row);
        // An empty New Filename leaves the record unscanned, which is how a row that was never
        // scanned looks.
        if (!newFilename.empty()) {
            record.scanned = true;
            record.score = {score, 1, 0, 0};
            // Only "no good matches" counts as not named, so a row showing "perfect!" still counts
            // as named.
            record.named = newFilename != kNoGoodMatchesText;
            // A perfect row takes the Perfect colour and any other named row the Rename colour; a
            // "no good matches" row keeps the default colour.
            if (newFilename == kPerfectText) {
                record.perfect = true;
                record.colour = RowColour::Perfect;
            } else if (record.named) {
                record.colour = RowColour::Rename;
            }
        }
        // The record is written first and then shown in the row, with `newFilename` as the New
        // Filename cell.
        WriteZipRow(app, row, newFilename);
        return row;
    }
    int AddSelectedRow(const std::string& filename, const std::string& newFilename,
                       int score = 100) {
        const int row = AddRow(filename, newFilename, score);
        app.zipList.SetSelected(row, true);
        return row;
    }

    // The zip first listed as `filename` lies at `now`, byte for byte.
    bool ZipAt(const std::string& filename, const std::string& now) const {
        // Compares the bytes at the path `now` with those saved when `filename` was listed;
        // `bytes.at` throws for a filename AddRow never made.
        return ReadFile(ZipPath(now)) == bytes.at(filename);
    }
    // Every name below the zip folder, sub-folders included.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        // zipFolder ends in "/", so parent_path only drops the empty last part: "/t/zips/" gives
        // "/t/zips", the zip folder itself, and names come out relative to it, as in
        // "sub/old.zip".
        const fs::path folder = fs::path(app.zipFolder).parent_path();
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.insert(entry.path().lexically_relative(folder).string());
        return names;
    }
    std::string Error(const std::string& filename, const std::string& why) const {
        // The warning a failed rename shows: the error text, the zip's full path, CRLF, then the
        // reason.
        return kRenameErrorText + app.zipFolder + filename + "\r\n" + why;
    }
    std::vector<std::string> Cells(int row) const { return RowTexts(app.zipList, row); }

    FakeUi ui;
    std::map<std::string, std::string> bytes;
};

TEST_F(RenameZipsTest, AutoRenameTakesTheSelectedRowsThatReachTheMinimumScore) {
    struct Case {
        int minScore;
        std::set<std::string> renamed; // the zips that take their New Filename
    };
    // Rows that always stay put: c (perfect), d (no good matches, score 5), e (not scanned) and g
    // (not selected). So at -5 only f, with score 11, joins a and b; at 101 even a's 100 falls
    // short.
    for (const Case& c : std::vector<Case>{
             {100, {"a.zip"}},
             {99, {"a.zip", "b.zip"}},
             {-5, {"a.zip", "b.zip", "f.zip"}},
             {101, {}},
         }) {
        SCOPED_TRACE(c.minScore);
        // Each case gets a fresh folder, so a zip renamed in an earlier case cannot take a name or
        // change the file list here.
        TempDir folder;
        app.zipFolder = folder.Sub() + "/";
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        ui.log.clear();
        // Each row number maps to its zip's old name and proposed name, so the loop below can
        // check both the row and the disk.
        const std::map<int, std::pair<std::string, std::string>> proposals = {
            {AddSelectedRow("a.zip", "A (1990).zip", 100), {"a.zip", "A (1990).zip"}},
            {AddSelectedRow("b.zip", "B (1991).zip", 99), {"b.zip", "B (1991).zip"}},
            {AddSelectedRow("f.zip", "F (1992).zip", 11), {"f.zip", "F (1992).zip"}},
        };
        AddSelectedRow("c.zip", kPerfectText, 100);
        AddSelectedRow("d.zip", kNoGoodMatchesText, 5);
        AddSelectedRow("e.zip", "");
        AddRow("g.zip", "G (1993).zip", 100); // not selected

        const auto outcomes = AutoRenameSelected(app, c.minScore, ui);

        // Zips that no minimum can rename always stay under their own names.
        std::set<std::string> expectFiles = {"c.zip", "d.zip", "e.zip", "g.zip"};
        std::set<std::string> renamed;
        // Each outcome is expected to be Renamed: rows below the minimum give no outcome at all,
        // so the outcomes' names are the renamed set.
        for (const RenameOutcome& outcome : outcomes) {
            EXPECT_EQ(outcome.kind, Kind::Renamed) << outcome.filename;
            renamed.insert(outcome.filename);
        }
        EXPECT_EQ(renamed, c.renamed);
        for (const auto& [row, names] : proposals) {
            const auto& [from, to] = names;
            const bool moved = c.renamed.count(from) > 0;
            expectFiles.insert(moved ? to : from);
            EXPECT_TRUE(ZipAt(from, moved ? to : from));
            // A renamed row shows its new name and no proposal; colour and score stay.
            EXPECT_EQ(Cells(row)[kZipFilename], moved ? to : from);
            // A renamed row drops its proposal; a row left alone keeps it, so it can be renamed
            // later.
            EXPECT_EQ(Cells(row)[kZipNewFilename], moved ? "" : to);
            // The colour stays the Rename colour set by AddRow, 0x006699, whether the row was
            // renamed or not.
            EXPECT_EQ(Cells(row)[kZipColour], "0x006699");
            EXPECT_NE(Cells(row)[kZipScore], "");
            EXPECT_EQ(ZipPathAt(app, row), moved ? to : from);
        }
        EXPECT_EQ(Files(), expectFiles);
        // The "nothing renamed" information shows only when no zip moved; a run that renames
        // anything says nothing.
        EXPECT_EQ(ui.MessageTexts(), c.renamed.empty()
                                         ? std::vector<std::string>{kNothingRenamedText}
                                         : std::vector<std::string>{});
        if (c.renamed.empty()) {
            ASSERT_EQ(ui.log.size(), 1u);
            EXPECT_EQ(ui.log[0].kind, RecordedMessage::Information);
        }
        // Points the app back at the fixture's folder before `folder` is removed at the end of
        // this iteration.
        app.zipFolder = dir.Sub() + "/";
    }
}

TEST_F(RenameZipsTest, AutoRenameWithNothingSelectedOnlySaysSo) {
    AddRow("a.zip", "A (1990).zip");
    // Nothing selected gives no outcome and one information message, and the unselected row's
    // proposal is not used.
    EXPECT_TRUE(AutoRenameSelected(app, 100, ui).empty());
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::Information, kNothingRenamedText}}));
    EXPECT_EQ(Files(), (std::set<std::string>{"a.zip"}));
}

TEST_F(RenameZipsTest, AutoRenameKeepsTheSubFolderAndTheClipboardMovesToTheTop) {
    // The proposal carries no folder, yet auto rename keeps the zip in "sub".
    const int row = AddSelectedRow("sub/old.zip", "New (1990).zip");
    AutoRenameSelected(app, 100, ui);
    EXPECT_TRUE(ZipAt("sub/old.zip", "sub/New (1990).zip"));
    EXPECT_EQ(Cells(row)[kZipFilename], "sub/New (1990).zip");

    MemoryClipboard clipboard;
    // The dialog is answered with a name that has no folder, so the zip moves to the top and
    // leaves an empty "sub" behind.
    clipboard.text = "Top (1991)";
    ui.newFilenameAnswers.push_back("Top (1991).zip");
    EXPECT_TRUE(RenameFromClipboard(app, clipboard, ui));
    // Only the New Filename dialog shows; a rename that succeeds adds no message.
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::NewFilename, "Top (1991).zip"}}));
    EXPECT_TRUE(ZipAt("sub/old.zip", "Top (1991).zip"));
    EXPECT_EQ(Files(), (std::set<std::string>{"sub", "Top (1991).zip"}));
    EXPECT_EQ(Cells(row)[kZipFilename], "Top (1991).zip");
    EXPECT_EQ(ZipPathAt(app, row), "Top (1991).zip");
}

TEST_F(RenameZipsTest, ANameTakenFailsAndLeavesBothZipsAndTheRowAlone) {
    // The first of two rows proposing one name takes it; a name on disk is never replaced.
    AddSelectedRow("a.zip", "Game.zip");
    const int second = AddSelectedRow("b.zip", "Game.zip");
    AddRow("Taken.zip", "");
    const int third = AddSelectedRow("c.zip", "Taken.zip");
    const auto before = Cells(second);

    const auto outcomes = AutoRenameSelected(app, 100, ui);

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].kind, Kind::Renamed);
    EXPECT_EQ(outcomes[1].kind, Kind::Failed);
    // The failure carries the system error EEXIST, and the warning shows that error's text.
    EXPECT_EQ(outcomes[1].status.systemError(), EEXIST);
    EXPECT_EQ(outcomes[2].kind, Kind::Failed);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Warning, Error("b.zip", std::strerror(EEXIST))},
                          {RecordedMessage::Warning, Error("c.zip", std::strerror(EEXIST))}}));
    EXPECT_TRUE(ZipAt("a.zip", "Game.zip"));
    EXPECT_TRUE(ZipAt("b.zip", "b.zip"));
    EXPECT_TRUE(ZipAt("c.zip", "c.zip"));
    EXPECT_TRUE(ZipAt("Taken.zip", "Taken.zip"));
    // The failed row keeps every cell, its proposal included.
    EXPECT_EQ(Cells(second), before);
    EXPECT_EQ(Cells(third)[kZipNewFilename], "Taken.zip");
    EXPECT_EQ(ZipPathAt(app, second), "b.zip");
}

TEST_F(RenameZipsTest, AChangeOfLetterCaseIsARename) {
    const int row = AddSelectedRow("game.zip", "Game.zip");
    AutoRenameSelected(app, 100, ui);
    EXPECT_EQ(Files(), (std::set<std::string>{"Game.zip"}));
    EXPECT_TRUE(ZipAt("game.zip", "Game.zip"));

    // RenameManually works on the row that is still selected, now listed as "Game.zip"; a change
    // of case only must rename, not report the name as taken.
    ui.newFilenameAnswers.push_back("GAME.ZIP");
    EXPECT_TRUE(RenameManually(app, matcher, ui));
    EXPECT_EQ(Files(), (std::set<std::string>{"GAME.ZIP"}));
    EXPECT_EQ(Cells(row)[kZipFilename], "GAME.ZIP");
    EXPECT_TRUE(ui.MessageTexts().empty());
}

// Nothing missing or extra, score below 100, named as the game: the scan proposes the name
// the zip has. The move to it succeeds without a change on disk: the row counts as renamed
// and proposes nothing more.
TEST_F(RenameZipsTest, AZipAlreadyNamedSoIsRenamedToItself) {
    // Score 95 is at least the minimum 90, so the row is renamed although its proposal is its own
    // name.
    const int row = AddSelectedRow("Game.zip", "Game.zip", 95);
    const auto outcomes = AutoRenameSelected(app, 90, ui);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Renamed);
    EXPECT_TRUE(ui.MessageTexts().empty());
    EXPECT_EQ(Cells(row)[kZipFilename], "Game.zip");
    EXPECT_EQ(Cells(row)[kZipNewFilename], "");
    EXPECT_EQ(Cells(row)[kZipScore], "95");
    EXPECT_TRUE(ZipAt("Game.zip", "Game.zip"));

    // A zip that is gone cannot be moved, not even to its own name.
    const int gone = AddSelectedRow("Gone.zip", "Gone.zip", 95);
    // Only the row for the missing zip stays selected, so [0] below is that row in the preview and
    // in the rename.
    app.zipList.SetSelected(row, false);
    std::filesystem::remove(ZipPath("Gone.zip"));
    // The preview already sees that the zip is gone and foresees the failure.
    EXPECT_EQ(PreviewAutoRename(app, 90)[0].kind, Kind::Failed);
    ui.log.clear();
    EXPECT_EQ(AutoRenameSelected(app, 90, ui)[0].kind, Kind::Failed);
    // The error for the missing zip comes first, then "nothing renamed", since no zip moved.
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{kRenameErrorText + ZipPath("Gone.zip") +
                                                               "\r\nNo such file or directory",
                                                           kNothingRenamedText}));
    EXPECT_EQ(Cells(gone)[kZipNewFilename], "Gone.zip");
}

TEST_F(RenameZipsTest, ClipboardTextBecomesThePresetName) {
    struct Case {
        std::string clipboard, preset, renamedTo;
    };
    const std::string longText(5000, 'x');
    // The preset adds ".zip" to "Game.Zip" but not to "Game.ZIP". Blanks stay, a tab stays in the
    // preset but becomes a space in the new name, only the first line is kept, and control bytes
    // 0x01 and 0x7F are dropped.
    for (const Case& c : std::vector<Case>{
             {"Game.Zip", "Game.Zip.zip", "Game.Zip.zip"},
             {"Game.ZIP", "Game.ZIP", "Game.ZIP"},
             {"Game  ", "Game  .zip", "Game  .zip"}, // blanks kept
             {"A\tB", "A\tB.zip", "A B.zip"},        // a tab becomes a space
             {"Game\r\nsecond line\r\n", "Game.zip", "Game.zip"},
             {"Ga\x01me\x7f", "Game.zip", "Game.zip"},
             // Cut before the character that does not fit whole; too long a name for the
             // system then.
             {longText.substr(0, kMaxClipboardName - 1) + "\xc3\xa9" + longText,
              longText.substr(0, kMaxClipboardName - 1) + ".zip", ""},
         }) {
        SCOPED_TRACE(c.clipboard.substr(0, 20));
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        // Files gives names relative to the zip folder, so ZipPath of each removes what the last
        // case left.
        for (const auto& name : Files())
            fs::remove(ZipPath(name));
        ui.log.clear();
        const int row = AddSelectedRow("old.zip", "Old.zip");
        MemoryClipboard clipboard;
        clipboard.text = c.clipboard;
        // Answering with the preset itself acts as pressing OK on the text the dialog was opened
        // with.
        ui.newFilenameAnswers.push_back(c.preset); // OK on the preset text

        const Status status = RenameFromClipboard(app, clipboard, ui);

        ASSERT_FALSE(ui.log.empty());
        // The first message is the dialog, opened with the preset; for a failed case the warning
        // follows it.
        EXPECT_EQ(ui.log[0], (RecordedMessage{RecordedMessage::NewFilename, c.preset}));
        if (c.renamedTo.empty()) {
            EXPECT_FALSE(status);
            EXPECT_EQ(ui.MessageTexts(),
                      std::vector<std::string>{Error("old.zip", std::strerror(ENAMETOOLONG))});
            EXPECT_TRUE(ZipAt("old.zip", "old.zip"));
            continue;
        }
        EXPECT_TRUE(status);
        EXPECT_EQ(ui.log.size(), 1u);
        EXPECT_EQ(Files(), std::set<std::string>{c.renamedTo});
        EXPECT_EQ(Cells(row)[kZipFilename], c.renamedTo);
        EXPECT_EQ(Cells(row)[kZipNewFilename], "");
    }
}

TEST_F(RenameZipsTest, TypedAndPastedNamesNeverLeaveTheZipFolder) {
    TempDir outside;
    fs::create_directory(ZipPath("sub"));
    fs::create_directory_symlink(outside.path(), ZipPath("away"));
    const std::string leaves = ": the name leaves its folder";
    // Each pair is a name and the reason expected for it. The link "away" points outside, so it
    // counts as leaving the folder like ".." or an absolute path; a folder name gives EISDIR, and
    // an empty name or a line break gives EINVAL.
    const std::pair<std::string, std::string> names[] = {
        {"../x.zip", "../x.zip" + leaves},
        {"/tmp/x.zip", "/tmp/x.zip" + leaves},
        {"sub/../../x.zip", "sub/../../x.zip" + leaves},
        {"..", ".." + leaves},
        {"away/x.zip", "away/x.zip" + leaves},
        {"sub/", std::strerror(EISDIR)},
        {"", std::strerror(EINVAL)},
        {"x\ny.zip", std::strerror(EINVAL)},
    };
    for (const auto& [name, why] : names) {
        // A typed name and a pasted one must be refused the same way.
        for (bool manual : {true, false}) {
            SCOPED_TRACE(name + (manual ? " typed" : " pasted"));
            app.zipList.DeleteAllItems();
            app.zipRecords.clear();
            ui.log.clear();
            const int row = AddSelectedRow("a.zip", "A.zip");
            const auto cells = Cells(row);
            ui.newFilenameAnswers.push_back(name);
            MemoryClipboard clipboard;
            // The clipboard is empty, but the dialog's answer decides the name either way.
            const Status status =
                manual ? RenameManually(app, matcher, ui) : RenameFromClipboard(app, clipboard, ui);
            EXPECT_FALSE(status);
            EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{Error("a.zip", why)});
            // The recursive walk does not enter the link "away", so the next check looks at the
            // outside folder directly.
            EXPECT_EQ(Files(), (std::set<std::string>{"a.zip", "sub", "away"}));
            EXPECT_TRUE(fs::is_empty(outside.path()));
            EXPECT_TRUE(ZipAt("a.zip", "a.zip"));
            EXPECT_EQ(Cells(row), cells);
        }
    }
    // A sub-folder of the zip folder is fine.
    ui.newFilenameAnswers.push_back("sub/x.zip");
    EXPECT_TRUE(RenameManually(app, matcher, ui));
    EXPECT_TRUE(ZipAt("a.zip", "sub/x.zip"));
}

TEST_F(RenameZipsTest, RenameManuallyPresetsTheProposalAndReopensTheZip) {
    struct Case {
        std::string filename, newFilename, preset;
    };
    // A proposed name keeps the zip's sub-folder; "perfect!" or an unscanned row presets the
    // current Filename.
    for (const Case& c : std::vector<Case>{
             {"sub/old.zip", "New (1990).zip", "sub/New (1990).zip"},
             {"sub/old.zip", kPerfectText, "sub/old.zip"},
             {"sub/old.zip", "", "sub/old.zip"},
         }) {
        SCOPED_TRACE(c.newFilename);
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        fs::remove_all(ZipPath("sub"));
        ui.log.clear();
        AddSelectedRow(c.filename, c.newFilename);
        // A nullopt answer stands for Escape; the command still counts as done and leaves the zip
        // where it is.
        ui.newFilenameAnswers.push_back(std::nullopt); // Escape
        EXPECT_TRUE(RenameManually(app, matcher, ui));
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::NewFilename, c.preset}}));
        EXPECT_TRUE(ZipAt(c.filename, c.filename));
        // Cancelled, the zip is shown again all the same.
        EXPECT_EQ(app.statusLine, c.filename + " - 1 file(s)");
        EXPECT_EQ(app.currentZipName, c.filename);
    }
    // "no good matches" presets the Filename too.
    app.zipList.DeleteAllItems();
    ui.log.clear();
    AddSelectedRow("nogood.zip", kNoGoodMatchesText, 0);
    ui.newFilenameAnswers.push_back(std::nullopt);
    RenameManually(app, matcher, ui);
    EXPECT_EQ(ui.log[0].text, "nogood.zip");
}

TEST_F(RenameZipsTest, RenameManuallyTrimsTheTypedNameAndRenamesOnlyTheFirstSelectedRow) {
    AddRow("a.zip", "A.zip");
    const int first = AddSelectedRow("sub/b.zip", "B.zip");
    const int second = AddSelectedRow("c.zip", "C.zip");
    // Leading and trailing blanks and tabs go, and the tab inside becomes a space, so the name
    // ends as "My Game.zip".
    ui.newFilenameAnswers.push_back(" \tMy\tGame.zip \t");

    EXPECT_TRUE(RenameManually(app, matcher, ui));

    // A typed name without a folder moves the zip from "sub" to the top of the zip folder.
    EXPECT_TRUE(ZipAt("sub/b.zip", "My Game.zip"));
    EXPECT_EQ(Cells(first)[kZipFilename], "My Game.zip");
    EXPECT_EQ(Cells(first)[kZipNewFilename], "");
    // Of the two selected rows, only the first is renamed.
    EXPECT_EQ(Cells(second)[kZipFilename], "c.zip");
    EXPECT_TRUE(ZipAt("c.zip", "c.zip"));
    // The renamed zip is opened under its new name.
    EXPECT_EQ(app.statusLine, "My Game.zip - 1 file(s)");
    EXPECT_EQ(app.currentZipName, "My Game.zip");
    // The file list shows the one README of the reopened zip.
    EXPECT_EQ(app.fileList.GetItemCount(), 1);
    EXPECT_TRUE(ui.MessageTexts().empty());
}

TEST_F(RenameZipsTest, ForgottenRowsAreLeftOutOfAutoRename) {
    const int brown = AddSelectedRow("a.zip", "A.zip");
    // The row is marked and written again before ForgetMatches runs.
    ZipRecordOf(app, brown).marked = true;
    WriteZipRow(app, brown, "A.zip");
    const int perfect = AddSelectedRow("b.zip", kPerfectText);
    const int unscanned = AddRow("c.zip", "");

    // ForgetMatches turns each scanned row into "no good matches" in colour 0x000000 and keeps its
    // score; the unscanned row stays blank.
    ForgetMatches(app);

    for (int row : {brown, perfect}) {
        EXPECT_EQ(Cells(row)[kZipNewFilename], kNoGoodMatchesText);
        EXPECT_EQ(Cells(row)[kZipColour], "0x000000");
        EXPECT_EQ(Cells(row)[kZipScore], "100");
    }
    EXPECT_EQ(Cells(unscanned)[kZipNewFilename], "");
    // Even with a minimum of -100, a forgotten row is no longer named, so nothing is renamed.
    EXPECT_TRUE(AutoRenameSelected(app, -100, ui).empty());
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kNothingRenamedText});
    ui.newFilenameAnswers.push_back(std::nullopt);
    RenameManually(app, matcher, ui);
    // RenameManually presets the Filename, as for any "no good matches" row.
    EXPECT_EQ(ui.log.back(), (RecordedMessage{RecordedMessage::NewFilename, "a.zip"}));
    EXPECT_EQ(Files(), (std::set<std::string>{"a.zip", "b.zip", "c.zip"}));
}

TEST_F(RenameZipsTest, ARenamedZipScansPerfectUnderItsNewName) {
    const std::vector<TestFile> files = {{"GAME.EXE", "exe"}, {"GAME.DAT", "data"}};
    AddGame(app.catalog, "Game (1990).zip", files);
    // Both zips hold the catalogue game's files, so the scan proposes the same name for both.
    MakeZip(ZipPath("game.zip"), files);
    MakeZip(ZipPath("other.zip"), files);
    ListZips(app);
    NullProgress progress;
    ScanAll(app, matcher, progress); // leaves other.zip as the current zip
    ASSERT_EQ(Cells(0)[kZipNewFilename], "Game (1990).zip");
    app.zipList.SelectAll();

    const auto outcomes = AutoRenameSelected(app, 100, ui);

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, Kind::Renamed);
    // game.zip, row 0, takes the name first, so other.zip finds it taken.
    EXPECT_EQ(outcomes[1].kind, Kind::Failed);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{Error("other.zip", std::strerror(EEXIST))});
    // A failed rename leaves the current zip as it was.
    EXPECT_EQ(app.currentZipName, "other.zip");
    ScanAll(app, matcher, progress);
    // A new scan finds the renamed zip perfect: colour 0x009900, score 100, two files, none
    // missing or extra.
    EXPECT_EQ(RowTexts(app.zipList, 0),
              (std::vector<std::string>{"0x009900", "Game (1990).zip", kPerfectText, "100", "2",
                                        "0", "0"}));

    // The zip the file list shows follows its rename.
    app.zipList.ClearSelection();
    app.zipList.SetSelected(1, true);
    ASSERT_EQ(app.currentZipName, "other.zip");
    ui.newFilenameAnswers.push_back("Other (1991).zip");
    MemoryClipboard clipboard;
    EXPECT_TRUE(RenameFromClipboard(app, clipboard, ui));
    // Renaming the zip the file list shows changes the current zip name with it.
    EXPECT_EQ(app.currentZipName, "Other (1991).zip");
}

TEST_F(RenameZipsTest, PreviewForeseesWhatAutoRenameDoesAndChangesNothing) {
    AddSelectedRow("a.zip", "Game.zip");
    AddSelectedRow("b.zip", "Game.zip"); // taken by the row before
    // c fails because d.zip is still on disk when c's turn comes; d moves only later.
    AddSelectedRow("c.zip", "d.zip");    // d.zip is there still
    AddSelectedRow("d.zip", "e.zip");
    // f may take "a.zip" because the first row has already moved a.zip away in this run.
    AddSelectedRow("f.zip", "a.zip"); // freed by the first row
    AddSelectedRow("g.zip", "../g.zip");
    AddSelectedRow("Kept.zip", "Kept.zip", 95);
    const auto filesBefore = Files();

    // The preview changes no file and shows no message, yet each step takes account of the ones
    // before it.
    const auto preview = PreviewAutoRename(app, 90);

    EXPECT_EQ(Files(), filesBefore);
    EXPECT_TRUE(ui.log.empty());
    const auto outcomes = AutoRenameSelected(app, 90, ui);
    ASSERT_EQ(preview.size(), outcomes.size());
    // In row order: a, b, c, d, f, g ("../" leaves the folder) and Kept, whose score 95 reaches
    // 90.
    const std::vector<Kind> expected = {Kind::WouldRename, Kind::Failed,      Kind::Failed,
                                        Kind::WouldRename, Kind::WouldRename, Kind::Failed,
                                        Kind::WouldRename};
    for (size_t i = 0; i < preview.size(); ++i) {
        SCOPED_TRACE(preview[i].filename);
        EXPECT_EQ(preview[i].kind, expected[i]);
        // Each WouldRename becomes Renamed; each failure shows up in both, with the same new
        // filename.
        EXPECT_EQ(outcomes[i].kind, expected[i] == Kind::WouldRename ? Kind::Renamed : expected[i]);
        EXPECT_EQ(preview[i].newFilename, outcomes[i].newFilename);
    }
}

TEST_F(RenameZipsTest, TwoLinksToOneZipAreNotOneNameInAnotherCase) {
    // A file system that ignores case shows the target as the source itself; two hard links
    // look the same, and neither name may be lost.
    AddRow("a.zip", "");
    // a.zip and b.zip become one file under two names, the way a file system that ignores case
    // would show a change of case.
    ASSERT_EQ(::link(ZipPath("a.zip").c_str(), ZipPath("b.zip").c_str()), 0);
    // The move is refused with EEXIST rather than taken as a change of case, which would have
    // removed one of the two names.
    const Status status = MoveFileNoReplace(ZipPath("a.zip"), ZipPath("b.zip"));
    EXPECT_FALSE(status);
    EXPECT_EQ(status.systemError(), EEXIST);
    EXPECT_EQ(Files(), (std::set<std::string>{"a.zip", "b.zip"}));
    EXPECT_TRUE(ZipAt("a.zip", "a.zip"));
}

TEST_F(RenameZipsTest, AChangeOfLetterCaseIsARenameWhereTheFileSystemIgnoresCase) {
    const std::string mountPoint = dir.Sub("casefold");
    fs::create_directory(mountPoint);
    // Mounting needs the right to do so; without it the test is skipped instead of failing.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "casefold,size=1m") != 0)
        GTEST_SKIP() << "cannot mount a file system that ignores case: " << std::strerror(errno);
    // Detaches the mount on every way out of the test, a failed assertion included.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string folder = mountPoint + "/zips";
    fs::create_directory(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // The casefold bit is added only once reading the flags has worked, then written back; the
    // folder is still empty, as setting it requires.
    const bool folded = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        ((flags |= FS_CASEFOLD_FL), ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    if (!folded)
        GTEST_SKIP() << "cannot make a folder that ignores case";
    app.zipFolder = folder + "/";
    AddSelectedRow("game.zip", "Game.zip");
    // The zip is found under another case, proving the folder really ignores case before the
    // rename is tried.
    ASSERT_TRUE(fs::exists(ZipPath("GAME.ZIP")));

    const auto outcomes = AutoRenameSelected(app, 100, ui);

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, Kind::Renamed);
    // On a folder that ignores case, the target name points to the source file itself, and the
    // rename must still go through and list "Game.zip".
    EXPECT_EQ(Files(), (std::set<std::string>{"Game.zip"}));
    EXPECT_TRUE(ZipAt("game.zip", "Game.zip"));
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(RenameZipsTest, AFolderWithoutWritePermissionKeepsTheZip) {
    const std::string folder = ZipPath("ro");
    const int row = AddSelectedRow("ro/old.zip", "New.zip");
    // Removes the write permission from the folder that holds the zip, so a user who is not
    // privileged cannot move it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // The work runs as another user and sends its result back as text: each message, then each
    // outcome's reason. An empty answer means it could not run.
    const auto answer = RunUnprivileged(
        [&] {
            const auto outcomes = AutoRenameSelected(app, 100, ui);
            std::string text;
            for (const auto& message : ui.MessageTexts())
                text += message + "\n";
            for (const auto& outcome : outcomes)
                text += outcome.status.Reason() + "\n";
            return text;
        },
        folder);
    ::chmod(folder.c_str(), 0755);
    if (!answer)
        GTEST_SKIP() << "cannot run as a user without write permission to " << folder;

    // The warning, then "nothing renamed", then the failed outcome's reason, EACCES.
    EXPECT_EQ(*answer, Error("ro/old.zip", std::strerror(EACCES)) + "\n" + kNothingRenamedText +
                           "\n" + std::strerror(EACCES) + "\n");
    EXPECT_EQ(Files(), (std::set<std::string>{"ro", "ro/old.zip"}));
    EXPECT_TRUE(ZipAt("ro/old.zip", "ro/old.zip"));
    EXPECT_EQ(Cells(row)[kZipFilename], "ro/old.zip");
}

} // namespace
} // namespace qm::test
