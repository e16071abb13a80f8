// SPDX-License-Identifier: GPL-3.0-or-later
// What every command that rebuilds a zip promises, command by command: names travel byte for
// byte with their UTF-8 flag, a file is never lost, a zip that is a link is not rebuilt,
// a folder another Quillmark process changes is left alone, a zip another program replaces
// meanwhile is not overwritten, and a zip of the longest name is rebuilt like any other.
#include "maintenance/DroppedFiles.h"
#include "maintenance/FixZips.h"
#include "maintenance/MergeZips.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/ZipEdits.h"
#include "maintenance/ZipEditsFixture.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

const std::string kCafe = "CAF\xC3\x89.TXT"; // UTF-8, flagged so
const std::string kBlank = "README ";        // a blank at the end
const std::string kExe(840, 'x');

// The commands that replace GAME.zip (or, merging, write a new zip beside it). Every one
// of them works on a zip whose files lie in TOP and leaves TOP/OTHER.TXT out or renames it.
struct Command {
    const char* name;
    std::string result; // the zip the command writes, in the zip folder
    std::string top;    // what the entries' names begin with afterwards
    bool replaces;      // it rebuilds GAME.zip itself
    std::function<bool(ZipEditsFixture&)> run;
};

class RebuildSafetyTest : public ::testing::Test, public ZipEditsFixture {
protected:
    RebuildSafetyTest() {
        fs::create_directories(dir.Sub("packs"));
        WriteFile(dir.Sub("drop/SETUP.EXE"), "setup");
        RawZipBuilder other;
        other.AddStored("B.TXT", "the other zip");
        other.WriteTo(ZipPath("B.zip"));
    }

    // GAME.zip: TOP's folder entry, the program, two names to keep as they are, the file
    // the commands take out. `exeAttributes` are the program's external attributes.
    void MakeGame(uint32_t exeAttributes = 0x20) {
        RawZipBuilder zip;
        zip.AddStored("TOP/", "").externalAttributes = 0x10;
        zip.AddStored("TOP/GAME.EXE", kExe).externalAttributes = exeAttributes;
        zip.AddDeflated("TOP/" + kCafe, "utf-8 name").flags = 0x800;
        zip.AddStored("TOP/" + kBlank, "blank");
        zip.AddStored("TOP/OTHER.TXT", "other");
        zip.WriteTo(ZipPath("GAME.zip"));
        gameBytes = ReadFile(ZipPath("GAME.zip"));
        // The catalogue's game is the zip without OTHER.TXT, under the zip's own names.
        app.catalog.Clear();
        app.catalog.gameCount = 0;
        AddGame(app.catalog, "GAME.zip",
                {{"TOP\\GAME.EXE", kExe},
                 {"TOP\\" + kCafe, "utf-8 name"},
                 {"TOP\\" + kBlank, "blank"}});
    }

    // The commands on the zip `zip` of the zip folder.
    std::vector<Command> Commands(const std::string& zip = "GAME.zip") {
        const auto examine = [zip](ZipEditsFixture& f) {
            f.Examine(zip);
            f.SelectFiles({"TOP\\OTHER.TXT"});
        };
        return {
            {"Delete", zip, "TOP/", true,
             [examine](ZipEditsFixture& f) {
                 examine(f);
                 f.ui.yesNoAnswers = {true};
                 return DeleteFilesFromZip(f.app, f.matcher, f.working, f.ui, f.progress) ==
                        EditOutcome::Done;
             }},
            {"Rename", zip, "TOP/", true,
             [examine](ZipEditsFixture& f) {
                 examine(f);
                 f.ui.newFilenameAnswers = {"TOP\\RENAMED.TXT"};
                 return RenameFileInZip(f.app, f.matcher, f.working, f.ui) == EditOutcome::Done;
             }},
            {"MoveFilesUp", zip, "", true,
             [zip](ZipEditsFixture& f) {
                 f.Examine(zip);
                 return MoveFilesUp(f.app, f.matcher, f.working, f.ui, f.progress) ==
                        EditOutcome::Done;
             }},
            {"Drop", zip, "TOP/", true,
             [zip](ZipEditsFixture& f) {
                 f.Examine(zip);
                 return AddDroppedFiles(f.app, f.matcher, f.working, {f.dir.Sub("drop/SETUP.EXE")},
                                        f.ui) == EditOutcome::Done;
             }},
            {"Fix", zip, "TOP/", true,
             [zip](ZipEditsFixture& f) {
                 f.Examine(zip);
                 f.ui.yesNoAnswers = {true}; // OTHER.TXT goes
                 std::string packs = f.dir.Sub("packs");
                 const auto outcomes = FixSelectedZips(f.app, packs, f.ui, f.progress);
                 return outcomes.size() == 1 && outcomes[0].result == FixResult::Fixed;
             }},
            {"Merge", MergedZipName(zip, "B.zip"), "TOP/", false,
             [zip](ZipEditsFixture& f) {
                 f.app.zipList.DeleteAllItems();
                 f.app.zipRecords.clear();
                 for (const std::string& name : {zip, std::string("B.zip")})
                     f.app.zipList.SetSelected(
                         f.app.zipList.AddItem({"0x000000", name, "", "", "", "", ""}), true);
                 return MergeSelectedZips(f.app, f.ui, f.progress, f.working);
             }},
        };
    }

    // The zip folder as the test made it: GAME.zip as it was, B.zip, nothing else.
    void ExpectUnchanged() {
        EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), gameBytes);
        EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"B.zip", "GAME.zip"}));
        EXPECT_FALSE(fs::exists(Scratch()));
    }

    // Each entry's stored name, its UTF-8 flag and its data.
    struct Stored {
        std::string name;
        bool utf8;
        std::string data;
        bool operator==(const Stored&) const = default;
    };
    std::vector<Stored> StoredEntries(const std::string& zip) {
        std::vector<Stored> out;
        ZipReader reader;
        EXPECT_TRUE(reader.Open(ZipPath(zip))) << zip;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            ZipEntryInfo info;
            EXPECT_TRUE(reader.GetStoredEntryInfo(info));
            Stored entry{info.name, (info.flags & 0x800) != 0, ""};
            EXPECT_TRUE(reader.ReadCurrentEntry(entry.data, 1 << 20)) << info.name;
            out.push_back(entry);
        }
        return out;
    }
    bool Holds(const std::string& zip, const Stored& wanted) {
        for (const Stored& entry : StoredEntries(zip))
            if (entry == wanted)
                return true;
        return false;
    }

    std::string gameBytes;
};

TEST_F(RebuildSafetyTest, NamesTravelByteForByteWithTheirUtf8Flag) {
    for (const Command& command : Commands()) {
        SCOPED_TRACE(command.name);
        fs::remove(ZipPath(command.result));
        MakeGame();
        ClearLog();
        ASSERT_TRUE(command.run(*this));
        EXPECT_TRUE(Holds(command.result, {command.top + kCafe, true, "utf-8 name"}));
        EXPECT_TRUE(Holds(command.result, {command.top + kBlank, false, "blank"}));
        EXPECT_TRUE(Holds(command.result, {command.top + "GAME.EXE", false, kExe}));
    }
}

// TOP/GAME.EXE holds 840 bytes and its attributes carry the folder bit: whatever a reader
// makes of that, no command may lose it. Either the new zip holds it, or nothing changed
// and the user was told it would have been lost.
TEST_F(RebuildSafetyTest, AFileWithTheFolderBitIsNeverLost) {
    for (const Command& command : Commands()) {
        SCOPED_TRACE(command.name);
        fs::remove(ZipPath(command.result));
        MakeGame(0x30);
        ClearLog();
        if (command.run(*this)) {
            EXPECT_TRUE(Holds(command.result, {command.top + "GAME.EXE", false, kExe}));
            continue;
        }
        ExpectUnchanged();
        const std::vector<std::string> said = ui.MessageTexts();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), WriteErrorMessage(ZipPath(command.result),
                                                 Status(StatusCode::WouldLose, "TOP/GAME.EXE")));
    }
}

// A zip that is a symbolic link is not rebuilt: the file it points to may lie anywhere.
TEST_F(RebuildSafetyTest, AZipThatIsALinkIsNotRebuilt) {
    for (const Command& command : Commands()) {
        if (!command.replaces)
            continue;
        SCOPED_TRACE(command.name);
        MakeGame();
        fs::create_directories(dir.Sub("elsewhere"));
        fs::rename(ZipPath("GAME.zip"), dir.Sub("elsewhere/GAME.zip"));
        fs::create_symlink(dir.Sub("elsewhere/GAME.zip"), ZipPath("GAME.zip"));
        ClearLog();
        EXPECT_FALSE(command.run(*this));
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{kWriteErrorText + ZipPath("GAME.zip") +
                                           "\r\nThe zip is a symbolic link"});
        EXPECT_TRUE(fs::is_symlink(ZipPath("GAME.zip")));
        EXPECT_EQ(ReadFile(dir.Sub("elsewhere/GAME.zip")), gameBytes);
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Sub("zips")))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"B.zip", "GAME.zip"}));
        fs::remove(ZipPath("GAME.zip"));
    }
}

// Another Quillmark process holds the zip folder: every command says so and waits for
// nothing.
TEST_F(RebuildSafetyTest, AFolderAnotherProcessChangesIsLeftAlone) {
    const int held = ::open(dir.Sub("zips").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const Command& command : Commands()) {
        SCOPED_TRACE(command.name);
        MakeGame();
        ClearLog();
        EXPECT_FALSE(command.run(*this));
        const std::vector<std::string> said = ui.MessageTexts();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), kWriteErrorText + ZipPath(command.result) +
                                   "\r\nAnother Quillmark process is changing " + dir.Sub("zips"));
        ExpectUnchanged();
    }
    ::close(held);
}

// `mv -f newer.zip GAME.zip` while the rebuild is held at the sync of its new zip: the
// newer zip stays, and the user is told.
TEST_F(RebuildSafetyTest, AZipReplacedWhileItIsRebuiltIsNotOverwritten) {
    RawZipBuilder newer;
    newer.AddStored("NEWER.TXT", "the only file of the newer zip");
    const std::string newerBytes = newer.Build();
    for (const Command& command : Commands()) {
        if (!command.replaces)
            continue;
        SCOPED_TRACE(command.name);
        MakeGame();
        WriteFile(dir.Sub("newer.zip"), newerBytes);
        ClearLog();
        bool replaced = false;
        bool done;
        {
            FaultyFileOps ops;
            ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
                if (replaced || call.kind != FaultyFileOps::Kind::Sync ||
                    !IsWorkFileName(fs::path(call.path).filename().string()))
                    return;
                fs::rename(dir.Sub("newer.zip"), ZipPath("GAME.zip"));
                replaced = true;
            });
            done = command.run(*this);
        }
        EXPECT_TRUE(replaced);
        EXPECT_FALSE(done);
        const std::vector<std::string> said = ui.MessageTexts();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), kWriteErrorText + ZipPath("GAME.zip") +
                                   "\r\nThe zip was changed by another program while it was "
                                   "rebuilt");
        EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), newerBytes);
        EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"B.zip", "GAME.zip"}));
    }
}

// A zip name of 255 bytes, the longest the file system takes: the work file beside it has
// a short name of its own.
TEST_F(RebuildSafetyTest, AZipOfTheLongestNameIsRebuilt) {
    const std::string name = std::string(251, 'L') + ".zip";
    for (const Command& command : Commands(name)) {
        // A fix gives the zip the game's name; a merge names a zip after two.
        if (!command.replaces || std::string(command.name) == "Fix")
            continue;
        SCOPED_TRACE(command.name);
        MakeGame();
        fs::rename(ZipPath("GAME.zip"), ZipPath(name));
        ClearLog();
        EXPECT_TRUE(command.run(*this));
        EXPECT_TRUE(ui.MessageTexts().empty());
        EXPECT_TRUE(Holds(name, {command.top + "GAME.EXE", false, kExe}));
        EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"B.zip", name}));
        fs::remove(ZipPath(name));
    }
}

} // namespace
} // namespace qm::test
