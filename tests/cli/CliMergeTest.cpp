// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli merge and checks what it prints, what it leaves on disk and
// how it ends.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "zip/ZipReader.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// Name and contents of one entry for WriteZip.
struct GameFile {
    std::string name, content;
};

class CliMergeTest : public ::testing::Test {
protected:
    // tmp is created up front because it is handed to the program as its temporary folder and
    // later tested for emptiness.
    CliMergeTest() { fs::create_directories(tmp); }

    // Runs the program in the temporary folder, with its own TMPDIR.
    CliRun Cli(const std::vector<std::string>& args) {
        return RunQuillmarkCli(dir.Sub(), args, tmp);
    }

    // Entries are stored uncompressed in the order given; relative may include a subfolder, as
    // "sub/a.zip" does.
    void WriteZip(const std::string& relative, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        zip.WriteTo(zips + "/" + relative);
    }

    // Relative paths of every file and folder below zips, folders included (a subfolder shows up
    // as "sub"), so a leftover work file or an extra zip anywhere changes the set.
    std::set<std::string> Zips() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(zips))
            names.insert(fs::relative(entry.path(), zips).string());
        return names;
    }

    // Names and contents of a zip's entries.
    std::vector<std::pair<std::string, std::string>> Entries(const std::string& relative) {
        std::vector<std::pair<std::string, std::string>> entries;
        // Entries come back in the zip's own order, each read with a 1 << 20 byte (1 MiB) limit
        // that the small test contents stay far below; a failed open or read is recorded as a test
        // failure and does not stop the loop.
        ZipReader reader;
        EXPECT_TRUE(reader.Open(zips + "/" + relative));
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            ZipEntryInfo info;
            std::string data;
            EXPECT_TRUE(reader.GetStoredEntryInfo(info));
            EXPECT_TRUE(reader.ReadCurrentEntry(data, 1 << 20));
            entries.emplace_back(info.name, data);
        }
        return entries;
    }

    // The program's working folder is gone after every run.
    void ExpectNoWorkingFolderLeft() const { EXPECT_TRUE(fs::is_empty(tmp)); }

    TempDir dir;
    std::string zips = dir.Sub("zips");
    // tmp sits inside dir, away from the system temporary folder, so the tests can see what the
    // program leaves there.
    std::string tmp = dir.Sub("tmp");
};

// The collision question, written to standard error with a CR LF inside and followed by a line
// giving the answer.
constexpr const char* kQuestion = "Filename/crc collision in zip files! GAME.EXE\r\nContinue?\n";

TEST_F(CliMergeTest, MergesTheZipsInTheOrderGiven) {
    // README.TXT is identical in both zips, so only GAME.EXE collides and the question is asked
    // once.
    WriteZip("b.zip", {{"GAME.EXE", "second"}, {"README.TXT", "same"}});
    WriteZip("sub/a.zip", {{"GAME.EXE", "first"}, {"README.TXT", "same"}, {"DATA/X.DAT", "x"}});

    // The later zip wins, so GAME.EXE holds b.zip's "second". The merged name joins both base
    // names and lands in the first zip's folder, sub, and here the entries come out in name order.
    CliRun run = Cli({"merge", "--zips", zips, "--yes", "sub/a.zip", "b.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\nsub/a_b_merged.zip\n");
    EXPECT_EQ(run.err, std::string(kQuestion) + "(answered Yes)\n");
    EXPECT_EQ(Entries("sub/a_b_merged.zip"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"DATA/X.DAT", "x"}, {"GAME.EXE", "second"}, {"README.TXT", "same"}}));
    // The input zips are kept beside the new one.
    EXPECT_EQ(Zips(), (std::set<std::string>{"b.zip", "sub", "sub/a.zip", "sub/a_b_merged.zip"}));
    ExpectNoWorkingFolderLeft();
}

TEST_F(CliMergeTest, ACollisionIsAnsweredNoUnlessYesIsGiven) {
    WriteZip("a.zip", {{"GAME.EXE", "first"}});
    WriteZip("b.zip", {{"GAME.EXE", "second"}});
    // Without --yes the collision is answered No: the run ends with 1, only the header is printed,
    // and no merged zip is written.
    CliRun run = Cli({"merge", "--zips", zips, "a.zip", "b.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Filename\n");
    EXPECT_EQ(run.err, std::string(kQuestion) + "(answered No)\n");
    EXPECT_EQ(Zips(), (std::set<std::string>{"a.zip", "b.zip"}));
    ExpectNoWorkingFolderLeft();
}

TEST_F(CliMergeTest, DryRunForeseesEverythingAndChangesNothing) {
    WriteZip("a.zip", {{"GAME.EXE", "first"}});
    WriteZip("b.zip", {{"GAME.EXE", "second"}});
    WriteZip("c.zip", {{"README.TXT", "c"}});
    CliRun run = Cli({"merge", "--dry-run", "--zips", zips, "a.zip", "b.zip"});
    EXPECT_EQ(run.exitCode, 1); // without --yes the merge would stop at the question
    EXPECT_EQ(run.out, "Filename\na_b_merged.zip\n");
    EXPECT_EQ(run.err, std::string(kQuestion) + "(not asked: dry run)\n");

    run = Cli({"merge", "--dry-run", "--yes", "--zips", zips, "a.zip", "b.zip"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Filename\na_b_merged.zip\n");

    // a.zip and c.zip share no entry name, so no question is printed and the dry run ends with 0.
    run = Cli({"merge", "--dry-run", "--zips", zips, "a.zip", "c.zip"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Filename\na_c_merged.zip\n");
    EXPECT_EQ(run.err, "");

    // With an existing target and an unreadable input, the dry run reports both problems, the
    // target first, and leaves both files as they were.
    WriteFile(zips + "/bad.zip", "not a zip");
    WriteFile(zips + "/a_bad_merged.zip", "taken");
    run = Cli({"merge", "--dry-run", "--zips", zips, "a.zip", "bad.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Error writing zip file! " + zips +
                           "/a_bad_merged.zip\r\nFile exists\nError unzipping file! bad.zip\r\n"
                           "Not a zip file\n");
    EXPECT_EQ(Zips(),
              (std::set<std::string>{"a.zip", "b.zip", "c.zip", "bad.zip", "a_bad_merged.zip"}));
    ExpectNoWorkingFolderLeft();
}

TEST_F(CliMergeTest, FailuresEndWithStatusOne) {
    WriteZip("a.zip", {{"GAME.EXE", "first"}});
    WriteFile(zips + "/bad.zip", "not a zip");
    // A real merge with an unreadable input ends with 1 and writes no merged zip.
    CliRun run = Cli({"merge", "--zips", zips, "a.zip", "bad.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Filename\n");
    EXPECT_EQ(run.err, "Error unzipping file! bad.zip\r\nNot a zip file\n");

    // A single zip still gets a merged name, a_a_merged.zip; an existing file under that name is
    // an error, and its contents stay untouched.
    WriteFile(zips + "/a_a_merged.zip", "the user's own");
    run = Cli({"merge", "--zips", zips, "--yes", "a.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Error writing zip file! " + zips + "/a_a_merged.zip\r\nFile exists\n");
    EXPECT_EQ(ReadFile(zips + "/a_a_merged.zip"), "the user's own");
    EXPECT_EQ(Zips(), (std::set<std::string>{"a.zip", "bad.zip", "a_a_merged.zip"}));
    ExpectNoWorkingFolderLeft();
}

TEST_F(CliMergeTest, UsageErrorsEndWithStatusTwo) {
    WriteZip("a.zip", {{"GAME.EXE", "first"}});
    // The cases are: no zip names, no --zips, a --zips folder that does not exist, a zip name
    // outside --zips, and --min-score, which merge rejects.
    const std::vector<std::vector<std::string>> cases = {
        {"merge", "--zips", zips},
        {"merge", "a.zip"},
        {"merge", "--zips", dir.Sub("nowhere"), "a.zip"},
        {"merge", "--zips", zips, "/etc/a.zip"},
        {"merge", "--zips", zips, "--min-score", "1", "a.zip"},
    };
    for (const auto& args : cases) {
        CliRun run = Cli(args);
        // args.back() tells the cases apart in a failure message.
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Try 'quillmark-cli --help'."), std::string::npos) << run.err;
    }
    EXPECT_EQ(Zips(), std::set<std::string>{"a.zip"});
}

// Ctrl+C or SIGTERM while the merged zip is written: nothing is written, no work file is
// left, the temporary folder is emptied, and the run says so and ends with 128 + the signal.
TEST_F(CliMergeTest, MergeStopsOnASignalWithNothingWritten) {
    // 24u << 20 is 24 MiB, filled with pseudo-random bytes from a linear congruential step that
    // keeps the top byte of each value; the stored data is large enough that the write is still
    // under way when the signal comes.
    std::string big(24u << 20, '\0');
    uint32_t x = 5;
    for (char& c : big) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    WriteZip("a.zip", {{"BIG.DAT", big}});
    WriteZip("b.zip", {{"SMALL.TXT", "small"}});
    // The two zips share no entry name, so no question holds the merge up before it writes.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // The signal is sent once the predicate on the zips folder holds; if the merge ends first,
        // run.signalled stays false and the assertion below fails.
        const InterruptedRun run = RunQuillmarkCliSignalledWhen(
            dir.Sub(), tmp, {"merge", "--zips", zips, "a.zip", "b.zip"}, signal,
            [&] { return HoldsWorkFile(zips); });
        ASSERT_TRUE(run.signalled) << "the merge ended before it was seen";
        EXPECT_EQ(run.exitCode, status);
        EXPECT_EQ(run.out, "Filename\n");
        EXPECT_EQ(run.err, "Stopped: nothing merged\n");
        // For both signals the zips folder holds only the inputs, and tmp is empty again.
        EXPECT_EQ(Zips(), (std::set<std::string>{"a.zip", "b.zip"}));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

} // namespace
} // namespace qm::test
