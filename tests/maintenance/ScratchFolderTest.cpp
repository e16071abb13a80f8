// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ScratchFolder.h"

#include "support/FakeUi.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "zip/FileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// Each test gets a fresh temporary folder holding a working folder and a small zip built from raw
// entries, so the scratch folder's handling of folder entries, bad names and foreign folders can
// be checked.
class ScratchFolderTest : public ::testing::Test {
protected:
    ScratchFolderTest() {
        // The working folder must be reset before a ScratchFolder is made on it; the third test
        // depends on the mark this leaves.
        EXPECT_TRUE(ResetWorkingFolder(working, ui));
        RawZipBuilder zip;
        // A folder entry of its own, so the first test can show it adds no file.
        zip.AddStored("GAME/", "");
        zip.AddStored("GAME/A.EXE", "a");
        zip.AddStored("README.TXT", "r");
        zip.WriteTo(dir.Sub("game.zip"));
    }
    // Declared before working, whose initialiser calls dir.Sub, so this order must stay.
    TempDir dir;
    std::string working = dir.Sub("Quillmark");
    FakeUi ui;
    FakeProgress progress;
};

TEST_F(ScratchFolderTest, UnpacksKeepingFoldersAndCleansUp) {
    ScratchFolder scratch(working, ui);
    ASSERT_TRUE(scratch.Unpack(dir.Sub("game.zip"), "game.zip"));
    // Names are asked with backslashes, whatever separator the zip stored.
    EXPECT_TRUE(scratch.HoldsFile("GAME\\A.EXE"));
    EXPECT_TRUE(scratch.HoldsFile("README.TXT"));
    EXPECT_FALSE(scratch.HoldsFile("GAME\\")); // a folder adds nothing
    EXPECT_FALSE(scratch.HoldsFile("GAME"));
    EXPECT_FALSE(scratch.HoldsFile("..\\x.txt")); // never outside
    // A link made inside the scratch folder after unpacking must not count as a file it holds.
    fs::create_symlink(dir.Sub("game.zip"), scratch.PathOf("LINK.ZIP"));
    EXPECT_FALSE(scratch.HoldsFile("LINK.ZIP"));
    scratch.CleanUp();
    EXPECT_FALSE(fs::exists(scratch.path()));
    // A successful unpack and clean-up show nothing to the user.
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(ScratchFolderTest, AFailedUnpackSaysSoAndLeavesNothing) {
    WriteFile(dir.Sub("bad.zip"), "not a zip");
    RawZipBuilder hostile;
    // An entry whose name climbs out of the folder it is unpacked into.
    hostile.AddStored("../evil.txt", "x");
    hostile.WriteTo(dir.Sub("hostile.zip"));
    // The second line says why.
    const std::pair<std::string, std::string> cases[] = {
        {"bad.zip", "Not a zip file"},
        {"hostile.zip", "..\\evil.txt: the name leaves its folder"},
    };
    for (const auto& [name, why] : cases) {
        // The shared fake UI and progress are cleared each round so every case is checked on its
        // own.
        ui.log.clear();
        progress.texts.clear();
        ScratchFolder scratch(working, ui);
        EXPECT_FALSE(scratch.Unpack(dir.Sub(name), name, &progress));
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"Error unzipping file! " + name + "\r\n" + why});
        // A failure reports only the clean-up step, with an empty second text.
        EXPECT_EQ(progress.texts,
                  (std::vector<std::pair<std::string, std::string>>{{"Cleaning up...", ""}}));
        EXPECT_FALSE(fs::exists(scratch.path()));
    }
    // The hostile entry must not have landed next to the zip or in the working folder.
    EXPECT_FALSE(fs::exists(dir.Sub("evil.txt")));
    EXPECT_FALSE(fs::exists(working + "/evil.txt"));
}

TEST_F(ScratchFolderTest, NeverUsesAFolderTheProgramDidNotMake) {
    // Without the mark, the working folder no longer counts as one the program made.
    fs::remove(working + "/" + kWorkingFolderMark);
    WriteFile(working + "/QuillmarkUz/mine.txt", "the user's");
    ScratchFolder scratch(working, ui);
    EXPECT_FALSE(scratch.Unpack(dir.Sub("game.zip"), "game.zip"));
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{
                  "Warning, the temporary working folder was not made by Quillmark and is left "
                  "as it is:\r\n" +
                  working + "\r\nChoose another temporary scratch pad in Settings and Tools."});
    // The user's file is left untouched.
    EXPECT_EQ(ReadFile(working + "/QuillmarkUz/mine.txt"), "the user's");
}

} // namespace
} // namespace qm::test
