// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli given paths and files that no user means: folders it cannot reach, zip
// arguments that point out of the folder. Each ends in a clear message, never an abort,
// and changes nothing.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

struct GameFile {
    std::string name, content;
};

class CliBadInputTest : public ::testing::Test {
protected:
    CliBadInputTest() {
        fs::create_directories(dir.Sub("tmp"));
        fs::create_directories(dir.Sub("packs"));
        dat = dir.Sub("test.dat");
        WriteFile(dat, DatText(std::vector<std::pair<std::string, std::vector<GameFile>>>{
                           {"Game.zip", {{"A.EXE", "program"}}}}));
    }

    CliRun Cli(const std::vector<std::string>& args, bool unprivileged = false) {
        return RunQuillmarkCli(dir.Sub(), args, dir.Sub("tmp"), 120, unprivileged);
    }

    void WriteZip(const std::string& path, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        zip.WriteTo(path);
    }

    TempDir dir;
    std::string dat;
};

// A folder option that names a link loop, a path longer than the system takes, or a folder
// whose parent may not be entered is a usage error that says why: the folder is never
// looked at further, the run ends with status 2 and nothing is written.
TEST_F(CliBadInputTest, FoldersThatCannotBeReachedAreUsageErrors) {
    fs::create_directories(dir.Sub("zips"));
    fs::create_directory_symlink("loop", dir.Sub("loop"));
    fs::create_directories(dir.Sub("locked/inner"));
    ::chmod(dir.Sub("locked").c_str(), 0); // entered by root alone, and the test runs as nobody
    const std::string loop = dir.Sub("loop") + "/";
    const std::string tooLong = std::string(5000, 'a');
    const std::string locked = dir.Sub("locked/inner");
    struct Place {
        std::string path, reason;
    } const places[] = {
        {loop, "Too many levels of symbolic links"},
        {tooLong, "File name too long"},
        {locked, "Permission denied"},
    };
    for (const Place& place : places) {
        const std::vector<std::vector<std::string>> commands = {
            {"scan", "--dat", dat, "--zips", place.path},
            {"fix", "--dat", dat, "--zips", dir.Sub("zips"), "--updates", place.path},
            {"diz", "--out", place.path, "Game (1994)(Maker).zip"},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + place.reason);
            const CliRun run = Cli(args, true);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "quillmark-cli: cannot use folder " + place.path + ": " +
                                   place.reason + "\nTry 'quillmark-cli --help'.\n");
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.Sub("zips")));
    EXPECT_TRUE(fs::is_empty(dir.Sub("tmp")));
}

// Every zip argument of every command that takes them lies inside --zips: a path with a
// ".." part, or one through a sub-folder that is a link to elsewhere, is refused before
// anything is read, and the zip it points to stays as it was.
TEST_F(CliBadInputTest, ZipArgumentsCannotLeaveTheFolder) {
    fs::create_directories(dir.Sub("zips/sub"));
    WriteZip(dir.Sub("zips/inside.zip"), {{"GAME/A.EXE", "program"}});
    WriteZip(dir.Sub("out/victim.zip"), {{"GAME/A.EXE", "program"}, {"GAME/B.DAT", "b"}});
    fs::create_directory_symlink("../../out", dir.Sub("zips/sub/away"));
    const std::string victim = ReadFile(dir.Sub("out/victim.zip"));
    const std::string inside = ReadFile(dir.Sub("zips/inside.zip"));
    const std::string zips = dir.Sub("zips");

    const std::vector<std::string> hostile = {"../out/victim.zip", "sub/../../out/victim.zip",
                                              "sub/away/victim.zip"};
    for (const std::string command : {"merge", "unbury", "fix", "yearscan"}) {
        for (const std::string& zip : hostile) {
            SCOPED_TRACE(command + " " + zip);
            std::vector<std::string> args = {command, "--zips", zips};
            if (command == "fix")
                args.insert(args.end(), {"--dat", dat, "--updates", dir.Sub("packs")});
            if (command == "fix" || command == "merge") {
                args.push_back("--yes");
                args.push_back("inside.zip"); // a good one first changes nothing either
            }
            args.push_back(zip);
            const CliRun run = Cli(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "quillmark-cli: " + command + " takes zips inside --zips, not " +
                                   zip + "\nTry 'quillmark-cli --help'.\n");
        }
    }
    EXPECT_EQ(ReadFile(dir.Sub("out/victim.zip")), victim);
    EXPECT_EQ(ReadFile(dir.Sub("zips/inside.zip")), inside);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Sub("out")), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(zips), fs::directory_iterator()), 2);

    // Paths that stay inside are taken as before, a sub-folder's zip too.
    WriteZip(dir.Sub("zips/sub/deep.zip"), {{"GAME/A.EXE", "program"}});
    const CliRun run = Cli({"unbury", "--zips", zips, "./inside.zip", "sub//deep.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tResult\n./inside.zip\tmoved up\nsub//deep.zip\tmoved up\n");
}

// A DAT whose line would fill the memory is refused at that line, with its number.
TEST_F(CliBadInputTest, ADatWithALineAboveTheLimitIsRefused) {
    WriteFile(dir.Sub("long.dat"), "Quillmark (\n\tName:x\n)\ngame (\n\tname \"A.zip\"\n" +
                                       std::string(size_t{17} << 20, 'x') + "\n)\n");
    const CliRun run = Cli({"games", "--dat", dir.Sub("long.dat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "This .dat file is weird.  Line 6 is longer than 16 MiB.\r\n"
                       "No catalogue is loaded.\n");
}

} // namespace
} // namespace qm::test
