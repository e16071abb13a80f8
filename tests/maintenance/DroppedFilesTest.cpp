#include "maintenance/DroppedFiles.h"

#include "maintenance/ZipEditsFixture.h"
#include "support/RawZipBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

class DroppedFilesTest : public ::testing::Test, public ZipEditsFixture {
protected:
    void WriteZip(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& files) {
        RawZipBuilder zip;
        for (const auto& [entry, data] : files)
            zip.AddDeflated(entry, data).externalAttributes = entry.back() == '/' ? 0x10 : 0x20;
        zip.WriteTo(ZipPath(name));
    }
    std::string Drop(const std::string& name, const std::string& data) {
        WriteFile(dir.Sub("drop/" + name), data);
        return dir.Sub("drop/" + name);
    }
};

// The keep list holds full paths in byte order: the dropped file's folder sorts before the
// working folder here, so it comes first.
TEST_F(DroppedFilesTest, ADroppedFileJoinsTheZipWhichComesOutFlat) {
    WriteZip("sub/Game.zip", {{"GAME.EXE", "game"}, {"DATA/", ""}, {"DATA/LEVEL1.DAT", "level"}});
    Examine("sub/Game.zip");
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {Drop("SETUP.EXE", "setup")}, ui),
              EditOutcome::Done);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadBack(ZipPath("sub/Game.zip")),
              (std::vector<StoredEntry>{
                  {"SETUP.EXE", "setup"}, {"LEVEL1.DAT", "level"}, {"GAME.EXE", "game"}}));
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"sub", "sub/Game.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
    EXPECT_EQ(app.statusLine, "sub/Game.zip - 3 file(s)");
    EXPECT_EQ(ReadFile(dir.Sub("drop/SETUP.EXE")), "setup");
}

TEST_F(DroppedFilesTest, NamesMetTwiceMakeTwoEntries) {
    WriteZip("Game.zip", {{"A/README.TXT", "a"}, {"B/README.TXT", "b"}, {"GAME.EXE", "old"}});
    Examine("Game.zip");
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {Drop("GAME.EXE", "new")}, ui),
              EditOutcome::Done);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(
        ReadBack(ZipPath("Game.zip")),
        (std::vector<StoredEntry>{
            {"GAME.EXE", "new"}, {"README.TXT", "a"}, {"README.TXT", "b"}, {"GAME.EXE", "old"}}));
}

// Folders, links (to a file or a folder), paths that are gone and FIFOs add nothing; the
// zip is still rebuilt flat.
TEST_F(DroppedFilesTest, OnlyRegularFilesAreAdded) {
    WriteZip("Game.zip", {{"GAME/", ""}, {"GAME/A.EXE", "a"}});
    const std::string folder = dir.Sub("drop/FOLDER");
    WriteFile(folder + "/INSIDE.TXT", "inside");
    const std::string file = Drop("REAL.TXT", "real");
    fs::create_symlink(file, dir.Sub("drop/LINK.TXT"));
    fs::create_symlink(folder, dir.Sub("drop/LINKED"));
    ASSERT_EQ(::mkfifo(dir.Sub("drop/FIFO").c_str(), 0644), 0);
    Examine("Game.zip");
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working,
                              {folder, dir.Sub("drop/LINK.TXT"), dir.Sub("drop/LINKED"),
                               dir.Sub("drop/GONE.TXT"), dir.Sub("drop/FIFO"), ""},
                              ui),
              EditOutcome::Done);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadBack(ZipPath("Game.zip")), (std::vector<StoredEntry>{{"A.EXE", "a"}}));
    EXPECT_FALSE(fs::exists(Scratch()));
}

TEST_F(DroppedFilesTest, NothingHappensUnlessExactlyOneZipIsSelected) {
    WriteZip("Game.zip", {{"GAME/", ""}, {"GAME/A.EXE", "a"}});
    WriteZip("Other.zip", {{"B.EXE", "b"}});
    const std::string before = ReadFile(ZipPath("Game.zip"));
    const std::string setup = Drop("SETUP.EXE", "setup");
    Examine("Game.zip");
    app.zipList.AddItem({"0x000000", "Other.zip", "", "", "", "", ""});
    app.zipList.SetSelected(1, true);
    ClearLog();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {setup}, ui), EditOutcome::NothingDone);
    app.zipList.ClearSelection();
    EXPECT_EQ(AddDroppedFiles(app, matcher, working, {setup}, ui), EditOutcome::NothingDone);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ReadFile(ZipPath("Game.zip")), before);
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"Game.zip", "Other.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
}

} // namespace
} // namespace qm::test
