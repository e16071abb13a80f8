// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli fix and yearscan and checks what they print, how they end,
// and the zips.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

struct GameFile {
    std::string name;
    std::string content;
};

// Each test gets its own TempDir holding tmp, zips and packs, and every run uses that folder as
// its working folder, so the relative "zips" and "packs" in Fix resolve there.
class CliFixTest : public ::testing::Test {
protected:
    CliFixTest() {
        fs::create_directories(dir.Sub("tmp"));
        fs::create_directories(dir.Sub("zips"));
        fs::create_directories(dir.Sub("packs"));
    }

    CliRun Cli(const std::vector<std::string>& args) {
        return RunQuillmarkCli(dir.Sub(), args, dir.Sub("tmp"));
    }

    std::string WriteDat(const std::vector<std::pair<std::string, std::vector<GameFile>>>& games) {
        const std::string text = DatText(games);
        WriteFile(dir.Sub("test.dat"), text);
        return dir.Sub("test.dat");
    }

    void WriteZip(const std::string& path, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        zip.WriteTo(path);
    }

    // Builds a fix command over test.dat with --no-ignore; the caller's options and zip names go
    // after the fixed ones.
    std::vector<std::string> Fix(std::vector<std::string> more) {
        std::vector<std::string> args = {"fix",    "--dat",      dir.Sub("test.dat"),
                                         "--zips", "zips",       "--updates",
                                         "packs",  "--no-ignore"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    TempDir dir;
};

TEST_F(CliFixTest, FixesRenamesAndSaysWhyItSkips) {
    WriteDat({{"Good.zip", {{"A.EXE", "program"}, {"B.DAT", "data"}, {"C.TXT", "pack"}}},
              {"Extra.zip", {{"X.EXE", "x program"}, {"Y.DAT", "y data"}}},
              {"Lost.zip", {{"L.EXE", "l program"}, {"M.DAT", "nobody has it"}}}});
    // Lower-case names with the entries out of order; Good.zip also needs C.TXT, which only the
    // pack in packs holds.
    WriteZip(dir.Sub("zips/good.zip"), {{"b.dat", "data"}, {"a.exe", "program"}});
    // The "junk" entry is in no game, so without --yes this zip is skipped to keep it.
    WriteZip(dir.Sub("zips/extra.zip"),
             {{"x.exe", "x program"}, {"y.dat", "y data"}, {"junk", "junk"}});
    // M.DAT is in no zip and no pack, so Lost.zip can never be completed, while "n" is an unknown
    // extra.
    WriteZip(dir.Sub("zips/lost.zip"), {{"l.exe", "l program"}, {"n", "n"}});
    WriteZip(dir.Sub("packs/DIRE6duveruDavu.zar"), {{"c.txt", "pack"}});
    // Taken so the later run that does not name extra.zip can be shown to leave it byte for byte.
    const std::string extraBefore = ReadFile(dir.Sub("zips/extra.zip"));

    // A dry run lists every zip in zips in name order yet must leave good.zip under its old name.
    const CliRun dry = Cli(Fix({"--dry-run"}));
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, "Filename\tGame\tResult\n"
                       "extra.zip\tExtra.zip\tskipped: unknown files kept\n"
                       "good.zip\tGood.zip\twould fix and rename\n"
                       "lost.zip\tLost.zip\tskipped: file missing\n");
    EXPECT_TRUE(fs::exists(dir.Sub("zips/good.zip")));
    EXPECT_FALSE(fs::exists(dir.Sub("zips/Good.zip")));

    // Only the named zips are handled, so extra.zip stays untouched and is left for the --yes run.
    const CliRun run = Cli(Fix({"good.zip", "lost.zip"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tGame\tResult\n"
                       "good.zip\tGood.zip\tfixed and renamed\n"
                       "lost.zip\tLost.zip\tskipped: file missing\n");
    EXPECT_FALSE(fs::exists(dir.Sub("zips/good.zip")));
    EXPECT_TRUE(fs::exists(dir.Sub("zips/Good.zip")));
    EXPECT_EQ(ReadFile(dir.Sub("zips/extra.zip")), extraBefore);

    // --yes lets fix go ahead past the unknown file it refused to keep silently before.
    const CliRun yes = Cli(Fix({"--yes", "extra.zip"}));
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_EQ(yes.out, "Filename\tGame\tResult\nextra.zip\tExtra.zip\tfixed and renamed\n");
    EXPECT_TRUE(fs::exists(dir.Sub("zips/Extra.zip")));

    // A named zip that is not there still prints its row, with an empty Game cell, and makes the
    // run end with 1.
    const CliRun missing = Cli(Fix({"nothing.zip"}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "Filename\tGame\tResult\nnothing.zip\t\tskipped: no such zip\n");

    // Leaving out --dat is a usage error, status 2.
    EXPECT_EQ(Cli({"fix", "--zips", "zips", "--updates", "packs"}).exitCode, 2);
    // An absolute zip argument is refused as usage too.
    EXPECT_EQ(Cli(Fix({"/abs.zip"})).exitCode, 2);
}

// Ctrl+C or SIGTERM while fix rebuilds a large zip: the rebuild is abandoned, the zip stays
// byte for byte, its work file is gone, the zip fixed before it is printed, and the run
// says how far it got and ends with 128 + the signal.
TEST_F(CliFixTest, FixStopsOnASignalInsideALargeRebuild) {
    // 24 MiB of bytes from a fixed-seed linear congruential step, taking the top byte of each
    // 32-bit state, so every run writes the same big file and the rebuild lasts long enough to be
    // caught.
    std::string big(24u << 20, '\0');
    uint32_t x = 7;
    for (char& c : big) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    WriteDat({{"Small.zip", {{"S.EXE", "small program"}}},
              {"Big.zip", {{"BIG.DAT", big}, {"README", "read me"}}}});
    // 128 plus the signal number: SIGINT is 2, giving 130, and SIGTERM is 15, giving 143.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // Made anew each round, because the first round's fix renames small.zip to Small.zip.
        fs::remove_all(dir.Sub("zips"));
        fs::create_directories(dir.Sub("zips"));
        WriteZip(dir.Sub("zips/small.zip"), {{"s.exe", "small program"}});
        WriteZip(dir.Sub("zips/big.zip"), {{"big.dat", big}, {"readme", "read me"}});
        const std::string before = ReadFile(dir.Sub("zips/big.zip"));

        // The signal goes once the big zip's new zip is being written.
        const InterruptedRun run = RunQuillmarkCliSignalledWhen(
            dir.Sub(), dir.Sub("tmp"), Fix({"small.zip", "big.zip"}), signal, [&] {
                // Both together mean small.zip is finished and the big one's new zip is being
                // written, which is the moment the signal must hit.
                return HoldsWorkFile(dir.Sub("zips")) && fs::exists(dir.Sub("zips/Small.zip"));
            });
        ASSERT_TRUE(run.signalled) << "the rebuild ended before it was seen";
        // The program catches the signal and exits with a status of its own rather than being
        // ended by it.
        EXPECT_FALSE(run.killedBySignal);
        EXPECT_EQ(run.exitCode, status);
        EXPECT_EQ(run.out, "Filename\tGame\tResult\nsmall.zip\tSmall.zip\tfixed and renamed\n");
        EXPECT_EQ(run.err, "Stopped: 1 of 2 zips done\n");
        // The abandoned rebuild must not touch the original.
        EXPECT_EQ(ReadFile(dir.Sub("zips/big.zip")), before);
        EXPECT_FALSE(HoldsWorkFile(dir.Sub("zips")));
    }
}

// Of "1985" and "(c) 1993" the proposal takes 1993, and the new name comes out in lower case with
// "_(1993)" before ".zip".
TEST_F(CliFixTest, YearScanPrintsTheProposals) {
    WriteZip(dir.Sub("zips/Great Game.ZIP"), {{"A.TXT", "1985"}, {"B.TXT", "(c) 1993"}});
    WriteZip(dir.Sub("zips/none.zip"), {{"A.TXT", "2001"}});
    const CliRun run = Cli({"yearscan", "--zips", "zips", "Great Game.ZIP", "none.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A zip with no proposal keeps its row, with an empty New Filename cell.
    EXPECT_EQ(run.out, "Filename\tNew Filename\n"
                       "Great Game.ZIP\tgreat game_(1993).zip\n"
                       "none.zip\t\n");
    // yearscan with no zip named is a usage error.
    EXPECT_EQ(Cli({"yearscan", "--zips", "zips"}).exitCode, 2);
}

// Ctrl+C or SIGTERM while yearscan prints: it ends after the zip it is at, having printed
// the rows of the zips done and no others, says how far it got and ends with 128 + the
// signal.
TEST_F(CliFixTest, YearScanStopsOnASignalAfterTheZipItIsAt) {
    // Enough zips that the signal lands with most of them still to go.
    const int count = 400;
    std::vector<std::string> args = {"yearscan", "--zips", "zips"};
    for (int n = 0; n < count; ++n) {
        const std::string name = StrFormat("year%04d.zip", n);
        WriteZip(dir.Sub("zips/" + name), {{"A.TXT", "(c) 1994"}});
        args.push_back(name);
    }
    // One row is 33 bytes: 12 for the name, a tab, 19 for the new name and the line break.
    const std::string row = "year0000.zip\tyear0000_(1994).zip\n";
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const InterruptedRun run =
            RunQuillmarkCliInterrupted(dir.Sub(), args, signal, static_cast<int>(row.size()));
        ASSERT_TRUE(run.signalled);
        EXPECT_FALSE(run.killedBySignal);
        EXPECT_EQ(run.exitCode, status);
        const std::vector<std::string> lines = CompleteLines(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Filename\tNew Filename");
        // Complete rows after the heading, each one a zip that was done.
        const size_t done = lines.size() - 1;
        // Fewer than all 400 shows the run stopped early instead of finishing.
        EXPECT_LT(done, static_cast<size_t>(count));
        for (size_t n = 0; n < done; ++n)
            EXPECT_EQ(lines[n + 1], StrFormat("year%04zu.zip\tyear%04zu_(1994).zip", n, n));
        // The count on stderr has to equal the rows printed.
        EXPECT_EQ(run.err, StrFormat("Stopped: %zu of %d zips done\n", done, count));
    }
}

} // namespace
} // namespace qm::test
