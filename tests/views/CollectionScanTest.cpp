// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CollectionScan.h"

#include "catalogue/FolderLister.h"
#include "support/FakeUi.h"
#include "util/StopRequest.h"
#include "views/ViewsFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace qm::test {
namespace {

using Row = std::vector<std::string>;

// Rows gives a whole table to compare. Each row is the colour written as text, such as "0x009900",
// followed by the name, the result and the counts.
class CollectionScanTest : public ::testing::Test, public ViewsApp {
protected:
    // The rows of the zip list, colour and texts.
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (int r = 0; r < app.zipList.GetItemCount(); ++r)
            rows.push_back(RowTexts(app.zipList, r));
        return rows;
    }
    // The folder is relisted and then every row is scanned with a fresh progress window. Tests use
    // this when they need results and not just names.
    void ListAndScan() {
        ListZips(app);
        FakeProgress progress;
        ScanAll(app, matcher, progress);
    }
};

// The six files mix cases in both names and folders. notes.txt checks that files other than zips
// are not listed.
TEST_F(CollectionScanTest, ListsZipsOfTheFolderOnlyUnlessRecursive) {
    MakeZip(ZipPath("b.zip"), {{"X.TXT", "x"}});
    MakeZip(ZipPath("a.zip"), {{"X.TXT", "x"}});
    MakeZip(ZipPath("C.ZIP"), {{"X.TXT", "x"}});
    MakeZip(ZipPath("A/b.zip"), {{"X.TXT", "x"}});
    MakeZip(ZipPath("a/Sub/c.zip"), {{"X.TXT", "x"}});
    WriteFile(ZipPath("notes.txt"), "not a zip");

    // Without recursion only the three top-level zips are listed, in case-blind order: a, b, then
    // C. Unscanned rows have colour 0x000000 and empty result columns.
    app.recursiveZipScan = false;
    ListZips(app);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"0x000000", "a.zip", "", "", "", "", ""},
                                        {"0x000000", "b.zip", "", "", "", "", ""},
                                        {"0x000000", "C.ZIP", "", "", "", "", ""}}));
    // zipCount follows the number of rows listed.
    EXPECT_EQ(app.zipCount, 3);

    // Case-blind path order; "." sorts before the separator.
    app.recursiveZipScan = true;
    ListZips(app);
    std::vector<std::string> names;
    for (const Row& row : Rows())
        names.push_back(row[kZipFilename]);
    // "a.zip" comes before "A/b.zip" because '.' sorts before '/'. "A/b.zip" comes before
    // "a/Sub/c.zip" because b is before s once case is ignored. Both come before "b.zip".
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.zip", "A/b.zip", "a/Sub/c.zip", "b.zip", "C.ZIP"}));
    EXPECT_EQ(app.zipCount, 5);
}

// The folder's own text may come again deeper in the tree ("c/" inside "abc/", "games/"
// inside "games/dos/games/"); only the leading folder goes, so every row names its own zip.

// A tree deeper than the lister goes is not left out silently.
TEST_F(CollectionScanTest, AFolderTooDeepToListIsNamed) {
    // The folder is built MaxListDepth levels deep. found.zip sits at that depth and lost.zip one
    // level below it.
    std::string folder = dir.Sub();
    for (int depth = 1; depth <= MaxListDepth; ++depth)
        folder += "/d";
    MakeZip(folder + "/d/lost.zip", {{"X.TXT", "x"}});
    MakeZip(folder + "/found.zip", {{"X.TXT", "x"}});
    app.recursiveZipScan = true;
    FakeUi ui;
    ListZips(app, &ui);
    // The message names the deepest folder that was listed, whose subfolder "d" was not entered.
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{
                  "Subfolders nested deeper than 256 levels not searched:\r\n" + folder});
    ASSERT_EQ(app.zipCount, 1);
    // The row's name includes every "d/" folder, so only its last 9 characters, "found.zip", are
    // compared.
    EXPECT_EQ(app.zipList.GetItemText(0, kZipFilename)
                  .substr(app.zipList.GetItemText(0, kZipFilename).size() - 9),
              "found.zip");
    // Without a Ui, the list is the same.
    ListZips(app);
    EXPECT_EQ(app.zipCount, 1);
}

TEST_F(CollectionScanTest, FilenameDropsOnlyTheLeadingFolder) {
    // The working folder is changed so that zipFolder can be a relative path. It is put back at
    // the end so later tests see the original.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Sub());
    MakeZip("c/abc/game.zip", {{"X.TXT", "x"}});
    MakeZip("c/abgame.zip", {{"Y.TXT", "y"}});
    MakeZip("games/dos/games/x.zip", {{"Z.TXT", "z"}});
    app.recursiveZipScan = true;
    // Take "c/": only the leading "c/" is removed, so "c/abc/game.zip" becomes "abc/game.zip".
    // Removing every "c/" would leave "abgame.zip", the same name as the other zip. In the same
    // way, "games/dos/games/x.zip" keeps its inner "games/".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"c/", {"abc/game.zip", "abgame.zip"}},
        {"games/", {"dos/games/x.zip"}},
    };
    for (const auto& [folder, expected] : cases) {
        app.zipFolder = folder;
        ListZips(app);
        std::vector<std::string> names;
        for (const Row& row : Rows())
            names.push_back(row[kZipFilename]);
        EXPECT_EQ(names, expected) << folder;
    }
    std::filesystem::current_path(before);
}

TEST_F(CollectionScanTest, MissingOrEmptyFolderListsNothing) {
    MakeZip(ZipPath("a.zip"), {{"X.TXT", "x"}});
    ListZips(app);
    ASSERT_EQ(app.zipCount, 1);

    // The listing before left one row. A missing folder clears it rather than keeping stale rows.
    app.zipFolder = dir.Sub("gone") + "/";
    ListZips(app);
    EXPECT_EQ(app.zipList.GetItemCount(), 0);
    EXPECT_EQ(app.zipCount, 0);

    // An empty folder setting lists nothing as well.
    app.zipFolder.clear();
    ListZips(app);
    EXPECT_EQ(app.zipList.GetItemCount(), 0);
}

// One zip per colour rule, all scanned at once.
TEST_F(CollectionScanTest, RowsGetTextsAndColoursByTheRules) {
    // Game.zip is the reference game. The zips below hold all of it, part of it or more than it,
    // under its own name or another.
    auto game = TenFiles("game");
    AddGame(app.catalog, "Game.zip", game);
    auto marked = TenFiles("marked");
    // Dating the last file with DatMarkerDate marks the game. Its rows show the 0x77 in the red
    // byte.
    marked.back().dosDateTime = DatMarkerDate;
    AddGame(app.catalog, "Marked.zip", marked);
    // Two catalogue files with one CRC, for a score below 100 with nothing missing or extra.
    AddGame(app.catalog, "Twin.zip", {{"A.DAT", "twin"}, {"B.DAT", "twin"}});

    auto plus = [](std::vector<TestFile> files, std::vector<TestFile> more) {
        files.insert(files.end(), more.begin(), more.end());
        return files;
    };
    auto first = [](const std::vector<TestFile>& files, size_t n) {
        return std::vector<TestFile>(files.begin(), files.begin() + n);
    };
    // The nine stranger files have names and contents that no catalogue game has. They only add
    // extra files or make up non-matching zips.
    std::vector<TestFile> strangers;
    for (int i = 0; i < 9; ++i)
        strangers.push_back(
            {"OTHER" + std::to_string(i) + ".BIN", "stranger " + std::to_string(i)});

    MakeZip(ZipPath("Game.zip"), game);
    MakeZip(ZipPath("renamed.zip"), game);
    // A copy in a subfolder still matches perfectly. Its row name keeps the "sub/" folder.
    MakeZip(ZipPath("sub/Game.zip"), game);
    MakeZip(ZipPath("extra.zip"), plus(game, first(strangers, 2)));
    MakeZip(ZipPath("swap.zip"), plus(first(game, 9), first(strangers, 1)));
    MakeZip(ZipPath("short.zip"), first(game, 8));
    // score10.zip and score11.zip set the threshold. Below, 1 match with 9 extra files scores 10
    // and gets "no good matches", while 1 match with 7 extra scores 11 and is named Game.zip.
    MakeZip(ZipPath("score10.zip"), plus(first(game, 1), strangers));
    MakeZip(ZipPath("score11.zip"), plus(first(game, 1), first(strangers, 7)));
    MakeZip(ZipPath("twins.zip"), {{"C.DAT", "twin"}, {"D.DAT", "twin"}});
    MakeZip(ZipPath("Twin.zip"), {{"C.DAT", "twin"}, {"D.DAT", "twin"}});
    MakeZip(ZipPath("Marked.zip"), marked);
    MakeZip(ZipPath("marked-short.zip"), first(marked, 9));
    MakeZip(ZipPath("marked10.zip"), plus(first(marked, 1), strangers));
    MakeZip(ZipPath("nothing.zip"), first(strangers, 3));

    // Recursion is needed so that sub/Game.zip is listed.
    app.recursiveZipScan = true;
    ListAndScan();

    // The columns are colour, name, result, score, matched, missing and extra. Rows are in
    // case-blind order, so "marked-short.zip", "Marked.zip" and "marked10.zip" follow '-' < '.' <
    // '1'. "Twin.zip" comes before "twins.zip" because '.' sorts before 's'.
    const std::vector<Row> expected = {
        {"0xff00ff", "extra.zip", "Game.zip", "102", "10", "0", "2"},
        {"0x009900", "Game.zip", "perfect!", "100", "10", "0", "0"},
        // Marked game: 0x770000 is OR-ed into scored rows only.
        {"0x7700ff", "marked-short.zip", "Marked.zip", "95", "9", "1", "0"},
        {"0x779900", "Marked.zip", "perfect!", "100", "10", "0", "0"},
        {"0x000000", "marked10.zip", "no good matches", "10", "1", "9", "9"},
        {"0x000000", "nothing.zip", "no good matches", "0", "0", "0", "0"},
        {"0x006699", "renamed.zip", "Game.zip", "100", "10", "0", "0"},
        {"0x000000", "score10.zip", "no good matches", "10", "1", "9", "9"},
        {"0xA0522D", "score11.zip", "Game.zip", "11", "1", "9", "7"},
        {"0x0000ff", "short.zip", "Game.zip", "90", "8", "2", "0"},
        {"0x009900", "sub/Game.zip", "perfect!", "100", "10", "0", "0"},
        {"0xA0522D", "swap.zip", "Game.zip", "90", "9", "1", "1"},
        {"", "Twin.zip", "Twin.zip", "75", "2", "0", "0"},
        {"0x4d7cc9", "twins.zip", "Twin.zip", "75", "2", "0", "0"},
    };
    const std::vector<Row> rows = Rows();
    // Equal sizes are asserted first, so the loop below indexes both vectors within range.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], expected[i]) << "row " << i;
}

TEST_F(CollectionScanTest, ScanSelectedScansOnlySelectedRowsUnderTheProgressWindow) {
    auto game = TenFiles("game");
    AddGame(app.catalog, "Game.zip", game);
    MakeZip(ZipPath("a.zip"), game);
    MakeZip(ZipPath("b.zip"), game);
    MakeZip(ZipPath("c.zip"), game);
    ListZips(app);
    // Rows 0 and 2 are selected, so row 1 (b.zip) must stay unscanned.
    app.zipList.SetSelected(0, true);
    app.zipList.SetSelected(2, true);

    FakeProgress progress;
    ScanSelected(app, matcher, progress);

    // One opening text comes first, then one text per selected row in row order. The window is
    // closed afterwards.
    EXPECT_EQ(progress.texts,
              (std::vector<std::pair<std::string, std::string>>{{"Scanning files, hang on...", ""},
                                                                {"Scanning files...", "a.zip"},
                                                                {"Scanning files...", "c.zip"}}));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(app.zipList.GetItemText(0, kZipNewFilename), "Game.zip");
    EXPECT_EQ(app.zipList.GetItemText(1, kZipNewFilename), "");
    EXPECT_EQ(app.zipList.GetItemText(2, kZipNewFilename), "Game.zip");
    // The last row scanned is the current zip.
    EXPECT_EQ(app.currentZipName, "c.zip");
}

TEST_F(CollectionScanTest, ScanAllLeavesOnlyTheFirstRowSelected) {
    MakeZip(ZipPath("a.zip"), {{"X.TXT", "x"}});
    MakeZip(ZipPath("b.zip"), {{"X.TXT", "x"}});
    ListZips(app);
    // Row 1 is selected beforehand. After ScanAll, every row has a result and only row 0 is
    // selected.
    app.zipList.SetSelected(1, true);
    FakeProgress progress;
    ScanAll(app, matcher, progress);
    EXPECT_EQ(app.zipList.GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(app.zipList.GetItemText(1, kZipNewFilename), "no good matches");
}

TEST_F(CollectionScanTest, VanishedZipScansAsNoGoodMatches) {
    auto game = TenFiles("game");
    AddGame(app.catalog, "Game.zip", game);
    MakeZip(ZipPath("Game.zip"), game);
    ListZips(app);
    // The zip is removed after listing. Its row keeps its name and scans as zero matches instead
    // of failing.
    std::filesystem::remove(ZipPath("Game.zip"));
    ScanRow(app, matcher, 0);
    EXPECT_EQ(RowTexts(app.zipList, 0),
              (Row{"0x000000", "Game.zip", "no good matches", "0", "0", "0", "0"}));
}

TEST_F(CollectionScanTest, RefreshAfterRenamingOnDiskShowsUnscannedRows) {
    auto game = TenFiles("game");
    AddGame(app.catalog, "Game.zip", game);
    MakeZip(ZipPath("old.zip"), game);
    MakeZip(ZipPath("b.zip"), game);
    ListAndScan();
    // Row 1 is old.zip, after b.zip in case-blind order. Its renamed colour shows the scan ran
    // before the rename.
    ASSERT_EQ(app.zipList.GetItemText(1, kZipColour), "0x006699");

    std::filesystem::rename(ZipPath("old.zip"), ZipPath("Game.zip"));
    // Relisting after the rename drops every earlier result. The new name sorts after b.zip.
    ListZips(app);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"0x000000", "b.zip", "", "", "", "", ""},
                                        {"0x000000", "Game.zip", "", "", "", "", ""}}));
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Directories read ahead by workers give the rows that reading each when its row comes
// gives, in a folder replaced between two scans too.
TEST_F(CollectionScanTest, ReadAheadChangesNoRow) {
    // Each fill removes the whole zip folder and writes 60 zips. Every seventh one from n = 3 (3,
    // 10, 17, ...) is plain text rather than a zip. The others hold one game's EXE plus an extra
    // file; for example, n = 12 holds G2.EXE with "exe 2" and EXTRA0.TXT with "x12".
    auto fill = [this](const std::string& tag) {
        std::filesystem::remove_all(app.zipFolder);
        for (int n = 0; n < 60; ++n) {
            if (n % 7 == 3)
                WriteFile(ZipPath(tag + std::to_string(n) + ".zip"), "damaged");
            else
                MakeZip(ZipPath(tag + std::to_string(n) + ".zip"),
                        {{"G" + std::to_string(n % 5) + ".EXE", "exe " + std::to_string(n % 5)},
                         {"EXTRA" + std::to_string(n % 3) + ".TXT", "x" + std::to_string(n)}});
        }
    };
    // There are five one-file games, G0.EXE to G4.EXE, so every well-formed zip matches one of
    // them.
    for (int g = 0; g < 5; ++g)
        AddGame(app.catalog, "Game" + std::to_string(g) + ".zip",
                {{"G" + std::to_string(g) + ".EXE", "exe " + std::to_string(g)}});
    // The second round replaces the folder with zips of other names, so read-ahead must not give
    // rows from the first round's files.
    for (const char* tag : {"first", "second"}) {
        fill(tag);
        std::vector<std::vector<Row>> results;
        // Zero workers reads each directory when its row comes, and gives the rows that one and
        // two workers must equal.
        for (int workers : {0, 1, 2}) {
            matcher.readAheadWorkers = workers;
            ListAndScan();
            results.push_back(Rows());
        }
        EXPECT_EQ(results[1], results[0]) << tag;
        EXPECT_EQ(results[2], results[0]) << tag;
        // All 60 zips have a row, the damaged ones included.
        EXPECT_EQ(results[0].size(), 60u);
        // rfind(tag, 0) == 0 checks that the first row's name starts with this round's tag, not
        // the last round's.
        EXPECT_EQ(results[0][0][kZipFilename].rfind(tag, 0), 0u);
    }
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// The mark of a row is the mark of the first game of its name, whichever game of that name
// the zip matched.
TEST_F(CollectionScanTest, TheFirstGameOfANameGivesTheMark) {
    // Each game has two files, and a marked game dates its DAT file with DatMarkerDate.
    auto files = [](const std::string& tag, bool marked) {
        std::vector<TestFile> list = {{tag + ".EXE", "exe " + tag}, {tag + ".DAT", "dat " + tag}};
        if (marked)
            list.back().dosDateTime = DatMarkerDate;
        return list;
    };
    // The first Dup.zip (A) is unmarked and the second (B) is marked. For Dup2.zip it is the other
    // way round: C is marked and D is not.
    AddGame(app.catalog, "Dup.zip", files("A", false));
    AddGame(app.catalog, "Dup.zip", files("B", true));
    AddGame(app.catalog, "Dup2.zip", files("C", true));
    AddGame(app.catalog, "Dup2.zip", files("D", false));
    MakeZip(ZipPath("b.zip"), files("B", true));
    MakeZip(ZipPath("d.zip"), files("D", false));
    ListAndScan();
    // b.zip matches the marked B, yet gets no mark because A comes first. d.zip matches the
    // unmarked D, yet gets 0x776699 because C comes first.
    EXPECT_EQ(Rows(), (std::vector<Row>{{"0x006699", "b.zip", "Dup.zip", "100", "2", "0", "0"},
                                        {"0x776699", "d.zip", "Dup2.zip", "100", "2", "0", "0"}}));
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// A scan stopped after any zip of a batch leaves the zips done with their results and the
// others as they were, and says how far it got; nothing more is read once it stopped.
TEST_F(CollectionScanTest, AStopAfterAnyZipKeepsTheRowsDone) {
    auto game = TenFiles("game");
    AddGame(app.catalog, "Game.zip", game);
    const int count = 4;
    for (int n = 0; n < count; ++n)
        MakeZip(ZipPath("z" + std::to_string(n) + ".zip"), game);
    // Each stop point relists the folder, which clears the results of the run before.
    for (int stopAfter = 0; stopAfter < count; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        ListZips(app);
        app.zipList.SelectAll();
        const ScanInputs inputs = SelectedScanInputs(app, 0);
        StopRequest stop;
        FakeProgress progress;
        ScanApplier applier(app);
        std::vector<std::string> delivered;
        // The callback gets each finished zip in turn and applies it at once. After stopAfter + 1
        // zips it requests the stop, and end.done shows that no further zip was delivered.
        ScanEnd end = ComputeScan(inputs, app.catalog, app.ignoreList, progress, &stop,
                                  [&](ScanOutcome& outcome) {
                                      delivered.push_back(outcome.path);
                                      applier.Apply(outcome);
                                      if (static_cast<int>(delivered.size()) == stopAfter + 1)
                                          stop.Request();
                                  });
        applier.Finish(end);
        // When the stop comes after the last zip, nothing is left to stop, so end.stopped may be
        // either value.
        EXPECT_TRUE(end.stopped || stopAfter == count - 1);
        EXPECT_EQ(end.done, static_cast<size_t>(stopAfter + 1));
        EXPECT_EQ(end.total, static_cast<size_t>(count));
        EXPECT_EQ(delivered.size(), end.done);
        EXPECT_FALSE(progress.open);
        // Rows 0 to stopAfter have a result, and the rest keep their empty result text.
        for (int row = 0; row < count; ++row)
            EXPECT_EQ(app.zipList.GetItemText(row, kZipNewFilename),
                      row <= stopAfter ? "Game.zip" : "")
                << row;
        // The current zip is the last one delivered, not the last one selected.
        EXPECT_EQ(app.currentZipName, "z" + std::to_string(stopAfter) + ".zip");
    }
    EXPECT_EQ(StoppedText(2, 4), "Stopped: 2 of 4 zips done");
}

// The scan on a worker leaves the catalogue as it found it; its outcome carries the result
// code, which the window's thread puts on the game.
TEST_F(CollectionScanTest, AComputedScanOnlyReadsTheCatalogue) {
    auto game = TenFiles("game");
    const int index = AddGame(app.catalog, "Game.zip", game);
    MakeZip(ZipPath("Game.zip"), game);
    ListZips(app);
    app.zipList.SelectAll();
    FakeProgress progress;
    std::vector<ScanOutcome> outcomes;
    // A null stop request runs the scan to the end. Outcomes are copied, so one can be applied
    // after ComputeScan returns.
    ComputeScan(SelectedScanInputs(app, 0), app.catalog, app.ignoreList, progress, nullptr,
                [&](ScanOutcome& outcome) { outcomes.push_back(outcome); });
    ASSERT_EQ(outcomes.size(), 1u);
    // ComputeScan only reported the result code; the game's result changes only when the applier
    // puts it on the game.
    EXPECT_EQ(ScanResultOf(app.catalog.games.at(index)), ResultNone);
    EXPECT_EQ(outcomes[0].result.code, ResultPerfect);
    ScanApplier applier(app);
    applier.Apply(outcomes[0]);
    EXPECT_EQ(ScanResultOf(app.catalog.games.at(index)), ResultPerfect);
    EXPECT_EQ(app.zipList.GetItemText(0, kZipNewFilename), "perfect!");
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// The catalogue loading on a thread of its own while the folder is listed and read: the
// rows and messages are those of one step after the other, the catalogue's messages first.
TEST_F(CollectionScanTest, ListingWhileTheCatalogueLoadsChangesNothing) {
    auto game = TenFiles("game");
    // This is the same too-deep tree as before, so the listing has a message of its own to order
    // against the catalogue's.
    std::string deep = dir.Sub();
    for (int depth = 1; depth <= MaxListDepth; ++depth)
        deep += "/d";
    MakeZip(deep + "/d/lost.zip", game);
    // Every third zip (n % 3 == 0) holds only 8 of the 10 files, so z0.zip scores 90 with 2
    // missing.
    for (int n = 0; n < 30; ++n)
        MakeZip(ZipPath("z" + std::to_string(n) + ".zip"),
                n % 3 ? game : std::vector<TestFile>(game.begin(), game.begin() + 8));
    WriteFile(ZipPath("damaged.zip"), "damaged");
    app.recursiveZipScan = true;
    const std::string tooDeep = "Subfolders nested deeper than 256 levels not searched:\r\n" + deep;

    FakeUi ui;
    FakeProgress progress;
    // The loader stands in for reading the catalogue: it shows a message, adds the game and
    // reports success by returning true.
    EXPECT_TRUE(ListAndScanAll(app, 2, progress, ui, nullptr, [&] {
        ui.ShowWarning("catalogue");
        AddGame(app.catalog, "Game.zip", game);
        return true;
    }));
    // The catalogue's message comes first even though the listing runs alongside the loading.
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"catalogue", tooDeep}));
    const std::vector<Row> rows = Rows();
    // The count is 30 z zips plus damaged.zip. "damaged.zip" sorts first, which puts z0.zip at
    // index 1.
    ASSERT_EQ(rows.size(), 31u); // the deep folder's zip is not listed
    EXPECT_EQ(rows[1], (Row{"0x0000ff", "z0.zip", "Game.zip", "90", "8", "2", "0"}));
    EXPECT_EQ(app.zipList.GetSelectedRows(), std::vector<int>{0});
    // A plain list and scan afterwards gives the same rows, so the concurrent path changed
    // nothing.
    ListAndScan();
    EXPECT_EQ(Rows(), rows);

    // A catalogue that cannot be read: nothing is scanned and the listing says nothing.
    FakeUi failing;
    // A loader that returns false makes ListAndScanAll return false. Only the loader's message
    // appears; the listing adds no too-deep message.
    EXPECT_FALSE(ListAndScanAll(app, 2, progress, failing, nullptr, [&] {
        failing.ShowWarning("no catalogue");
        return false;
    }));
    EXPECT_EQ(failing.MessageTexts(), std::vector<std::string>{"no catalogue"});
    // No record is scanned, because the catalogue was not loaded.
    app.zipRecords.ForEach(
        [](RowId id, const ZipRecord& record) { EXPECT_FALSE(record.scanned) << id; });

    // What the loading throws reaches the caller once the listing is done.
    EXPECT_THROW(ListAndScanAll(app, 2, progress, failing, nullptr,
                                []() -> bool { throw std::runtime_error("out of memory"); }),
                 std::runtime_error);
}

} // namespace
} // namespace qm::test
