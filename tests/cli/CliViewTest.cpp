// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli view: a file of a zip as the viewer shows it.
#include "cli/CliRunner.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::test {
namespace {

// game.zip holds a deflated text file, a stored binary, and a second README.TXT in another folder.
// The tests can then check which one a bare name or a path finds.
class CliViewTest : public ::testing::Test {
protected:
    CliViewTest() {
        RawZipBuilder zip;
        zip.AddDeflated("README.TXT", "Hello\tthere\r\nSecond line\r\n");
        zip.AddStored("BIN/GAME.EXE", "MZ" + std::string(3, '\0') + "Copyright 1993\x01" + "ab");
        zip.AddStored("OTHER/README.TXT", "other readme");
        zip.WriteTo(dir.Sub("game.zip"));
    }

    // Runs the program in the temporary folder.
    CliRun Cli(const std::vector<std::string>& args) { return RunQuillmarkCli(dir.Sub(), args); }

    TempDir dir;
};

// The 22-byte EXE is dumped as two 16-byte lines, padded with 00 bytes. Each line shows the
// offset, two groups of eight bytes split by " - ", then the text with unprintable bytes as '.'.
TEST_F(CliViewTest, PrintsWhatTheViewerShows) {
    const std::string dump =
        "00000000  4D 5A 00 00 00 43 6F 70 - 79 72 69 67 68 74 20 31   MZ...Copyright 1\r\n"
        "00000010  39 39 33 01 61 62 00 00 - 00 00 00 00 00 00 00 00   993.ab..........\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Names match whatever their case, with '/' or '\'. A bare "GAME.EXE" finds BIN/GAME.EXE, and
    // a bare README.TXT finds the top-level one. Text is printed as is and the binary as a hex
    // dump. With --strings, the tab in "Hello\tthere" ends a run.
    const Case cases[] = {
        {{"--file", "README.TXT"}, "Hello\tthere\r\nSecond line\r\n"},
        {{"--file", "readme.txt"}, "Hello\tthere\r\nSecond line\r\n"},
        {{"--file", "OTHER/README.TXT"}, "other readme"},
        {{"--file", "OTHER\\README.TXT"}, "other readme"},
        {{"--file", "GAME.EXE"}, dump},
        {{"--file", "BIN\\GAME.EXE", "--strings"}, "Copyright 1993\r\n"},
        {{"--file", "OTHER/README.TXT", "--hex"},
         "00000000  6F 74 68 65 72 20 72 65 - 61 64 6D 65 00 00 00 00   other readme....\r\n"},
        {{"--file", "README.TXT", "--strings"}, "Hello\r\nthere\r\nSecond line\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"view", "--zip", "game.zip"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << c.args[1];
        EXPECT_EQ(run.out, c.out) << c.args[1];
        EXPECT_EQ(run.err, "") << c.args[1];
    }
}

// A missing entry or zip exits with 1. Conflicting or missing options exit with 2, followed by the
// help hint.
TEST_F(CliViewTest, ExitStatusOfFailuresAndUsage) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"view", "--zip", "game.zip", "--file", "NONE.TXT"},
         1,
         "quillmark-cli: cannot read NONE.TXT from game.zip: no such file in the zip\n"},
        {{"view", "--zip", "absent.zip", "--file", "README.TXT"}, 1, ""},
        {{"view", "--zip", "game.zip", "--file", "A", "--hex", "--strings"},
         2,
         "quillmark-cli: --hex and --strings exclude each other\nTry 'quillmark-cli --help'.\n"},
        {{"view", "--zip", "game.zip"},
         2,
         "quillmark-cli: view needs --file\nTry 'quillmark-cli --help'.\n"},
        {{"view", "--file", "A"},
         2,
         "quillmark-cli: view needs --zip\nTry 'quillmark-cli --help'.\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[2];
        EXPECT_EQ(run.out, "") << c.args[2];
        // An empty expected message means only that something was printed; the absent zip's
        // wording is not pinned.
        if (!c.err.empty())
            EXPECT_EQ(run.err, c.err) << c.args[2];
        else
            EXPECT_NE(run.err, "") << c.args[2];
    }
}

} // namespace
} // namespace qm::test
