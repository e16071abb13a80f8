// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/DroppedFiles.h"

#include "maintenance/ZipEditsFixture.h"
#include "support/RawZipBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// Joins gtest to the zip-editing fixture, which supplies app, matcher, working, ui, dir and the
// zip-folder helpers; the two helpers here build the zip under test and the files to drop.
class DroppedFilesTest : public ::testing::Test, public ZipEditsFixture {
protected:
    // Each entry is stored deflated; a name ending in '/' gets external attribute 0x10, the MS-DOS
    // directory bit, and any other name gets 0x20, the archive bit, so entry names must not be
    // empty.
    void WriteZip(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& files) {
        RawZipBuilder zip;
        for (const auto& [entry, data] : files)
            zip.AddDeflated(entry, data).externalAttributes = entry.back() == '/' ? 0x10 : 0x20;
        zip.WriteTo(ZipPath(name));
    }
    // Writes the file under drop/ in the test folder and returns that same full path, which is the
    // form AddDroppedFiles takes.
    std::string Drop(const std::string& name, const std::string& data) {
        WriteFile(dir.Sub("drop/" + name), data);
        return dir.Sub("drop/" + name);
    }
};

// The zip's own files keep their paths and order; the dropped file goes to the top.
TEST_F(DroppedFilesTest, ADroppedFileGoesToTheTopAndTheZipKeepsItsFolders) {
    WriteZip("sub/Game.zip", {{"GAME.EXE", "game"},
                              {"DATA/", ""},
                              {"DATA/LEVEL1.DAT", "level"},
                              {"A/README.TXT", "a"},
                              {"B/README.TXT", "b"}});
    Examine("sub/Game.zip");
    // Clears the messages from Examine so that the empty-log check covers only the drop.
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {Drop("SETUP.EXE", "setup")}, ui),
              EditOutcome::Done);
    EXPECT_TRUE(ui.log.empty());
    // The zip's own "DATA/" folder entry is not among the entries expected back; the four old
    // files keep their order and SETUP.EXE comes last, at the top level.
    EXPECT_EQ(ReadBack(ZipPath("sub/Game.zip")),
              (std::vector<StoredEntry>{{"GAME.EXE", "game"},
                                        {"DATA/LEVEL1.DAT", "level"},
                                        {"A/README.TXT", "a"},
                                        {"B/README.TXT", "b"},
                                        {"SETUP.EXE", "setup"}}));
    // The zip folder holds only sub and the rewritten zip, with no temporary or backup copy left
    // beside it.
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"sub", "sub/Game.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
    // 5 is the four old files plus SETUP.EXE; the folder entry is not counted.
    EXPECT_EQ(app.statusLine, "sub/Game.zip - 5 file(s)");
    // The dropped source is copied, not moved: it is still there with its bytes.
    EXPECT_EQ(ReadFile(dir.Sub("drop/SETUP.EXE")), "setup");
}

// A dropped file whose name the zip holds at its top takes that entry's place only after a
// question; a name the zip holds only further down is no clash.
TEST_F(DroppedFilesTest, ANameAtTheTopIsReplacedOnlyAfterAQuestion) {
    // The zip holds README.TXT only as A/README.TXT, so dropping a top-level README.TXT raises no
    // question, while GAME.EXE at the top does.
    WriteZip("Game.zip", {{"A/README.TXT", "a"}, {"GAME.EXE", "old"}});
    const std::string before = ReadFile(ZipPath("Game.zip"));
    const std::string exe = Drop("GAME.EXE", "new");
    const std::string readme = Drop("README.TXT", "top");
    Examine("Game.zip");
    // Either answer still adds README.TXT, so both runs end Done; only GAME.EXE's bytes depend on
    // the answer.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ClearLog();
        ui.yesNoAnswers = {answer};
        EXPECT_EQ(AddDroppedFiles(app, matcher, working, {exe, readme}, ui), EditOutcome::Done);
        EXPECT_EQ(ui.log,
                  (std::vector<RecordedMessage>{
                      {RecordedMessage::Question, ReplaceInZipQuestion("GAME.EXE", "Game.zip")}}));
        EXPECT_EQ(ReadBack(ZipPath("Game.zip")),
                  (std::vector<StoredEntry>{{"A/README.TXT", "a"},
                                            {"GAME.EXE", answer ? "new" : "old"},
                                            {"README.TXT", "top"}}));
        // Restores the first zip bytes so the next answer, and the check after the loop, start
        // from the same zip; Examine is not repeated.
        WriteFile(ZipPath("Game.zip"), before);
    }
    // No to the only file dropped: nothing is added, nothing changes.
    ClearLog();
    ui.yesNoAnswers = {false};
    // With the only dropped file refused, nothing is added, so the outcome is NothingDone and the
    // zip's bytes stay as they were.
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {exe}, ui), EditOutcome::NothingDone);
    EXPECT_EQ(ReadFile(ZipPath("Game.zip")), before);
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"Game.zip"});
    EXPECT_FALSE(fs::exists(Scratch()));
}

// Folders, links (to a file or a folder), paths that are gone, FIFOs, a second file of one
// name and a name the zip holds as a folder add nothing and are named; a drop that adds
// nothing leaves the zip as it was.
TEST_F(DroppedFilesTest, WhatCannotGoInIsNamed) {
    WriteZip("Game.zip", {{"GAME/", ""}, {"GAME/A.EXE", "a"}});
    const std::string before = ReadFile(ZipPath("Game.zip"));
    const std::string folder = dir.Sub("drop/FOLDER");
    WriteFile(folder + "/INSIDE.TXT", "inside");
    const std::string file = Drop("REAL.TXT", "real");
    // This file lies in FOLDER yet shares the base name REAL.TXT with file, so this second copy is
    // the one left out.
    const std::string again = dir.Sub("drop/FOLDER/REAL.TXT");
    WriteFile(again, "again");
    // A plain file named GAME, while the zip holds GAME/ as a folder.
    const std::string game = Drop("GAME", "a file named as the zip's folder");
    fs::create_symlink(file, dir.Sub("drop/LINK.TXT"));
    fs::create_symlink(folder, dir.Sub("drop/LINKED"));
    // The FIFO must exist for this case to test anything, so a failure here stops the test.
    ASSERT_EQ(::mkfifo(dir.Sub("drop/FIFO").c_str(), 0644), 0);
    // The empty path is also expected to be named, as an empty line in the message.
    const std::vector<std::string> useless = {folder,
                                              dir.Sub("drop/LINK.TXT"),
                                              dir.Sub("drop/LINKED"),
                                              dir.Sub("drop/GONE.TXT"),
                                              dir.Sub("drop/FIFO"),
                                              ""};
    Examine("Game.zip");
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, useless, ui), EditOutcome::NothingDone);
    // One message lists every useless path, each after "\r\n", in the order dropped.
    std::string named = kLeftOutOfDropText;
    for (const std::string& path : useless)
        named += "\r\n" + path;
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{named});
    EXPECT_EQ(ReadFile(ZipPath("Game.zip")), before);
    EXPECT_FALSE(fs::exists(Scratch()));

    ClearLog();
    // REAL.TXT goes in, so the outcome is Done although two of the three are left out; each of
    // those two gets its own message instead of one joined list.
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {file, again, game}, ui), EditOutcome::Done);
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{std::string(kLeftOutOfDropText) + "\r\n" + again,
                                        std::string(kLeftOutOfDropText) + "\r\n" + game}));
    // The zip's "GAME/" folder entry is not in the expected list; GAME/A.EXE stays.
    EXPECT_EQ(ReadBack(ZipPath("Game.zip")),
              (std::vector<StoredEntry>{{"GAME/A.EXE", "a"}, {"REAL.TXT", "real"}}));
    EXPECT_FALSE(fs::exists(Scratch()));
}

TEST_F(DroppedFilesTest, NothingHappensUnlessExactlyOneZipIsSelected) {
    WriteZip("Game.zip", {{"GAME/", ""}, {"GAME/A.EXE", "a"}});
    WriteZip("Other.zip", {{"B.EXE", "b"}});
    const std::string before = ReadFile(ZipPath("Game.zip"));
    const std::string setup = Drop("SETUP.EXE", "setup");
    Examine("Game.zip");
    // Adds a second zip row and selects it beside Game.zip's, so the drop has more than one zip to
    // choose from.
    app.zipList.AddItem({"0x000000", "Other.zip", "", "", "", "", ""});
    app.zipList.SetSelected(1, true);
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {setup}, ui), EditOutcome::NothingDone);
    // Now no row is selected at all; both cases must return NothingDone without any message.
    app.zipList.ClearSelection();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {setup}, ui), EditOutcome::NothingDone);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadFile(ZipPath("Game.zip")), before);
    // Neither call wrote anything into the zip folder.
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"Game.zip", "Other.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
}

} // namespace
} // namespace qm::test
