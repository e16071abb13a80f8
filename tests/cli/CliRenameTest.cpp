// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli rename and checks what it prints, what it does on disk and how
// it ends.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// One entry of a test zip or DAT game; DatText takes a DAT line's size and CRC from the content,
// so a zip entry with the same name and content matches it exactly.
struct GameFile {
    std::string name, content;
};

// Header row that rename prints first on standard output, even when no row follows it.
constexpr const char* kHeadings = "Filename\tNew Filename\tResult\n";
// Printed on standard error when no zip was renamed; that run still ends with status 0.
constexpr const char* kNothingRenamed = "Warning, no files were renamed.  Check the \"auto rename "
                                        "score\" value in settings and tools.\n";

class CliRenameTest : public ::testing::Test {
protected:
    // Every test starts from a DAT of the two games below; zips ends in "/" so that WriteZip and
    // the expected error text can append a relative name directly.
    CliRenameTest() {
        dat = WriteDat({{"Game.zip", game}, {"Other.zip", other}});
        zips = dir.Sub("zips") + "/";
    }

    // Runs the program in the temporary folder.
    CliRun Cli(const std::vector<std::string>& args) { return RunQuillmarkCli(dir.Sub(), args); }
    CliRun Rename(std::vector<std::string> more = {}) {
        // --no-ignore keeps any ignore list out of the scoring, so scores depend only on the
        // entries written here; extra arguments follow these.
        std::vector<std::string> args = {"rename", "--dat", dat, "--zips", zips, "--no-ignore"};
        args.insert(args.end(), more.begin(), more.end());
        return Cli(args);
    }

    // A DAT file as the catalogue builder writes it.
    std::string WriteDat(const std::vector<std::pair<std::string, std::vector<GameFile>>>& games) {
        const std::string text = DatText(games);
        WriteFile(dir.Sub("test.dat"), text);
        // Always test.dat, so a later call replaces the fixture's DAT, as the signal test does.
        return dir.Sub("test.dat");
    }

    void WriteZip(const std::string& relative, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        // A relative name may include a sub-folder such as "sub/".
        zip.WriteTo(zips + relative);
    }

    std::set<std::string> Files() const {
        std::set<std::string> names;
        // Names are relative to the zips folder itself: with zips ".../zips/", parent_path() drops
        // only the empty last element and gives ".../zips", so a file in its sub folder shows as
        // "sub/Other.zip".
        for (const auto& entry : fs::recursive_directory_iterator(zips))
            if (entry.is_regular_file())
                names.insert(entry.path().lexically_relative(fs::path(zips).parent_path()));
        return names;
    }

    TempDir dir;
    const std::vector<GameFile> game = {{"GAME.EXE", "exe"}, {"GAME.DAT", "data"}};
    const std::vector<GameFile> other = {{"OTHER.EXE", "other exe"}, {"OTHER.DAT", "other"}};
    // Set by the constructor; the signal test points both at new files.
    std::string dat, zips;
};

TEST_F(CliRenameTest, RenamesTheZipsThatReachTheMinimumScore) {
    WriteZip("game-old.zip", game);
    WriteZip("sub/other-old.zip", other);
    WriteZip("half.zip", {other[0]});
    WriteZip("Game.zip", {game[0]}); // named as its game already

    // Without --recursive only top-level zips count; at the default minimum the two partial zips
    // are not listed, yet they are with --min-score 75, so that default lies above 75.
    CliRun run = Rename({"--dry-run"});
    // Status 1 even in a dry run, because game-old.zip's new name Game.zip is already taken.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, std::string(kHeadings) + "game-old.zip\tGame.zip\tFile exists\n");

    // --recursive adds sub/other-old.zip, and its new name stays in its own sub-folder.
    run = Rename({"--recursive", "--dry-run"});
    EXPECT_EQ(run.out, std::string(kHeadings) + "game-old.zip\tGame.zip\tFile exists\n" +
                           "sub/other-old.zip\tsub/Other.zip\twould rename\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    // A dry run changes nothing on disk.
    EXPECT_EQ(Files(),
              (std::set<std::string>{"Game.zip", "game-old.zip", "half.zip", "sub/other-old.zip"}));

    run = Rename({"--recursive", "--min-score", "75"}); // half.zip scores 75
    // Status stays 1 because one rename failed, though three others were made.
    EXPECT_EQ(run.exitCode, 1);
    // Game.zip is listed as renamed to its own name; half.zip takes Other.zip at the top level
    // while sub/other-old.zip takes it in sub, so one name in two folders is no collision.
    EXPECT_EQ(run.out, std::string(kHeadings) + "game-old.zip\tGame.zip\tFile exists\n" +
                           "Game.zip\tGame.zip\trenamed\n" + "half.zip\tOther.zip\trenamed\n" +
                           "sub/other-old.zip\tsub/Other.zip\trenamed\n");
    // The error on standard error holds the full path, then CR LF before the reason.
    EXPECT_EQ(run.err, "Error renaming file! " + zips + "game-old.zip\r\nFile exists\n");
    EXPECT_EQ(Files(),
              (std::set<std::string>{"Game.zip", "game-old.zip", "Other.zip", "sub/Other.zip"}));
}

TEST_F(CliRenameTest, NothingToRenameIsNoFailure) {
    WriteZip("Game.zip", game);
    WriteZip("unknown.zip", {{"README.TXT", "nothing known"}});
    // Game.zip is already right and unknown.zip matches nothing, so there is nothing to do and
    // that is no failure.
    CliRun run = Rename();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kHeadings);
    EXPECT_EQ(run.err, kNothingRenamed);
    EXPECT_EQ(Files(), (std::set<std::string>{"Game.zip", "unknown.zip"}));
}

TEST_F(CliRenameTest, UsageErrorsEndWithStatusTwo) {
    WriteZip("a.zip", game);
    // Cases: no --zips, no --dat, a minimum score that is not a whole number, is empty or is too
    // large, an unknown option, and a stray argument.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"rename", "--dat", dat},
             {"rename", "--zips", zips},
             {"rename", "--dat", dat, "--zips", zips, "--min-score", "abc"},
             {"rename", "--dat", dat, "--zips", zips, "--min-score", "1.5"},
             {"rename", "--dat", dat, "--zips", zips, "--min-score", ""},
             {"rename", "--dat", dat, "--zips", zips, "--min-score", "99999999999"},
             {"rename", "--dat", dat, "--zips", zips, "--yes"},
             {"rename", "--dat", dat, "--zips", zips, "a.zip"},
         }) {
        CliRun run = Cli(args);
        // args.back() names the failing case in the message.
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_EQ(run.out, "");
    }
    // No usage error touched the zips.
    EXPECT_EQ(Files(), std::set<std::string>{"a.zip"});
    // A negative minimum is a minimum all the same.
    EXPECT_EQ(Rename({"--min-score", "-5"}).out,
              std::string(kHeadings) + "a.zip\tGame.zip\trenamed\n");
}

// Ctrl+C or SIGTERM while rename renames: it ends after the zip it is at; the rows printed
// are the renames done, and every other zip keeps its name.
TEST_F(CliRenameTest, ASignalWhileRenamingStopsAfterTheZipItIsAt) {
    // 300 games make far more output than the pipe holds; the zero-padded numbers give every row
    // the same 32 bytes, as RunQuillmarkCliInterrupted needs.
    const int count = 300;
    std::vector<std::pair<std::string, std::vector<GameFile>>> games;
    for (int n = 0; n < count; ++n)
        games.push_back({StrFormat("Game %04d.zip", n), {{"GAME.EXE", StrFormat("exe %04d", n)}}});
    dat = WriteDat(games);
    // Only its length is used: the byte count of every row.
    const std::string row = "z0000.zip\tGame 0000.zip\trenamed\n";
    // Expected statuses are 128 plus the signal number: 128 + 2 = 130 and 128 + 15 = 143.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // A fresh folder per signal, so the second pass does not meet the names the first pass
        // left.
        zips = dir.Sub(StrFormat("zips%d", signal)) + "/";
        for (int n = 0; n < count; ++n)
            WriteZip(StrFormat("z%04d.zip", n), games[n].second);
        const InterruptedRun run = RunQuillmarkCliInterrupted(
            dir.Sub(), {"rename", "--dat", dat, "--zips", zips, "--no-ignore"}, signal,
            static_cast<int>(row.size()));
        // If the pipe never filled, the program ran to its end and nothing below would test the
        // signal.
        ASSERT_TRUE(run.signalled);
        // The program handles the signal and ends with a status of its own instead of being killed
        // by it.
        EXPECT_FALSE(run.killedBySignal);
        EXPECT_EQ(run.exitCode, status);
        // A row cut off mid-write is dropped, so it counts as not done.
        const std::vector<std::string> lines = CompleteLines(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0] + "\n", kHeadings);
        const size_t done = lines.size() - 1;
        // Fewer rows than zips shows the run really stopped early.
        EXPECT_LT(done, static_cast<size_t>(count));
        std::set<std::string> expected;
        // The first done zips must have their row and new name and every later zip its old name:
        // no rename without a row and no row without a rename.
        for (size_t n = 0; n < static_cast<size_t>(count); ++n) {
            if (n < done) {
                EXPECT_EQ(lines[n + 1], StrFormat("z%04zu.zip\tGame %04zu.zip\trenamed", n, n));
            }
            expected.insert(n < done ? StrFormat("Game %04zu.zip", n) : StrFormat("z%04zu.zip", n));
        }
        EXPECT_EQ(Files(), expected);
        // Standard error reports the count of rows actually printed.
        EXPECT_EQ(run.err, StrFormat("Stopped: %zu of %d zips done\n", done, count));
    }
}

} // namespace
} // namespace qm::test
