// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program with -makedat on zips made here and compares the whole DAT file.
#include "support/TempDir.h"
#include "support/ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::WriteZipFixture;

// Runs the built quillmark program as a separate process in -makedat mode, and checks the whole
// DAT it writes and what it prints on standard error. Program is the binary's path under
// QM_BINARY_DIR, and each test skips when that file is absent. RunProgram builds one shell command
// with paths in single quotes. The command sends standard error to a file, and standard input and
// output to /dev/null, and the error file is read back afterwards. The first test runs one job
// twice and expects identical output and warnings each time. The second test expects a missing
// job, or no job name at all, to exit with 0 and print nothing.
const std::string Program = QM_BINARY_DIR "/quillmark";

std::string Quoted(const std::string& text) {
    // Single quotes keep a path with spaces, such as the "g 2" folder, as one shell word.
    return "'" + text + "'";
}

// Runs the program; returns its exit status, with its standard error in `errors`.
int RunProgram(const std::string& arguments, const std::string& errorFile, std::string& errors) {
    std::string command =
        Quoted(Program) + " " + arguments + " 2>" + Quoted(errorFile) + " </dev/null >/dev/null";
    // std::system runs the command through the shell and returns its wait status.
    int status = std::system(command.c_str());
    errors = ReadFile(errorFile);
    // A program ended by a signal gives -1, which can never equal the 0 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JobEndToEndTest, BuildsTheWholeDatFileWithoutADisplay) {
    if (!fs::exists(Program))
        GTEST_SKIP() << "the window program is not built";
    TempDir temp;
    const std::string g1 = temp.Sub("g1"), g2 = temp.Sub("g 2"), dat = temp.Sub("out.dat");
    // alpha.zip holds a name with a space, a folder entry, and a binary file whose third field
    // sets it apart. A.BIN's line is the only one dated other than 2010/04/10 12:00:00, and the
    // DAT writes the folder names with backslashes, as "DATA\" and "DATA\A.BIN".
    WriteZipFixture(g1 + "/alpha.zip",
                    {{"READ ME.TXT", "hello"},
                     {"DATA/", ""},
                     {"DATA/A.BIN", std::string("\x00\x01\x02", 3), 0x46E1BF7D}});
    // broken.zip is not a zip at all, yet it still gets a game block with no files.
    WriteFile(g1 + "/broken.zip", "not a zip at all");
    // sub/foo.zip is found below g1, and g2/foo.zip has the same name, so g2's copy is the one
    // skipped as a duplicate.
    WriteZipFixture(g1 + "/sub/foo.zip", {{"FOO.EXE", "MZ fake exe"}});
    // The upper-case extension is kept in the game name, "x.ZIP".
    WriteZipFixture(g1 + "/x.ZIP", {{"X.TXT", "x"}});
    WriteZipFixture(g2 + "/foo.zip", {{"OTHER.EXE", "second"}});
    WriteZipFixture(g2 + "/zeta.zip", {{"ZETA.TXT", "zeta"}});
    fs::create_directories(temp.Sub("empty"));
    // The paths are g1 with a trailing slash, a "; " comment line naming g2, a blank line, an
    // empty folder, and then g2 itself. Only the last line makes g2 scanned, once and after g1.
    WriteFile(temp.Sub("job.txt"), "<target>" + dat +
                                       "</target>\n"
                                       "<header>\n"
                                       "Quillmark (\n"
                                       "\tName:Test set\n"
                                       "\tDescription: Made by the job\n"
                                       "\tVersion: 1\n"
                                       "\tDate: today\n"
                                       "\tAuthor: tests\n"
                                       "\tHomepage: none\n"
                                       "\tComment: none\n"
                                       ")\n"
                                       "</header>\n"
                                       "<paths>\n" +
                                       g1 + "/\n; " + g2 + "\n\n" + temp.Sub("empty") + "\n" + g2 +
                                       "\n</paths>\n");

    // The games come in the order alpha, broken, foo (from g1/sub), x, zeta, and g2's foo.zip is
    // absent. Each block is written as CRLF, its lines, then ")" CRLF, so the trimmed header's ")"
    // is followed by one CRLF and then the first game, and the games are separated by one blank
    // line.
    const std::string expected =
        "Quillmark (\r\n"
        "\tName:Test set\r\n"
        "\tDescription: Made by the job\r\n"
        "\tVersion: 1\r\n"
        "\tDate: today\r\n"
        "\tAuthor: tests\r\n"
        "\tHomepage: none\r\n"
        "\tComment: none\r\n"
        ")\r\n"
        "game (\r\n"
        "\tname \"alpha.zip\"\r\n"
        "\tfile ( name READ ME.TXT size 5 date 2010/04/10 12:00:00 crc 3610a686 )\r\n"
        "\tfile ( name DATA\\ size 0 date 2010/04/10 12:00:00 crc 00000000 )\r\n"
        "\tfile ( name DATA\\A.BIN size 3 date 2015/07/01 23:59:58 crc 0854897f )\r\n"
        ")\r\n"
        "\r\n"
        "game (\r\n"
        "\tname \"broken.zip\"\r\n"
        ")\r\n"
        "\r\n"
        "game (\r\n"
        "\tname \"foo.zip\"\r\n"
        "\tfile ( name FOO.EXE size 11 date 2010/04/10 12:00:00 crc 66285833 )\r\n"
        ")\r\n"
        "\r\n"
        "game (\r\n"
        "\tname \"x.ZIP\"\r\n"
        "\tfile ( name X.TXT size 1 date 2010/04/10 12:00:00 crc 8cdc1683 )\r\n"
        ")\r\n"
        "\r\n"
        "game (\r\n"
        "\tname \"zeta.zip\"\r\n"
        "\tfile ( name ZETA.TXT size 4 date 2010/04/10 12:00:00 crc 1a3c7b13 )\r\n"
        ")\r\n";

    // The second run overwrites the first run's DAT and must give the same bytes and the same
    // warning.
    for (int run = 1; run <= 2; ++run) {
        std::string errors;
        EXPECT_EQ(
            RunProgram("-makedat " + Quoted(temp.Sub("job.txt")), temp.Sub("err.txt"), errors), 0);
        // The warning's own line break is CRLF, but the line after the zip name ends with a bare
        // LF.
        EXPECT_EQ(errors, "Duplicate file detected and skipped!\r\nfoo.zip\n") << "run " << run;
        EXPECT_EQ(ReadFile(dat), expected) << "run " << run;
    }
}

TEST(JobEndToEndTest, AJobThatCannotBeReadEndsQuietly) {
    if (!fs::exists(Program))
        GTEST_SKIP() << "the window program is not built";
    TempDir temp;
    std::string errors;
    // A job file that does not exist still exits with 0 and prints nothing.
    EXPECT_EQ(
        RunProgram("-makedat " + Quoted(temp.Sub("no-such-job.txt")), temp.Sub("err.txt"), errors),
        0);
    EXPECT_EQ(errors, "");
    // -makedatx selects the job mode with no job name, so the job path is the program folder
    // itself, which cannot be read, and the run ends the same way.
    EXPECT_EQ(RunProgram("-makedatx", temp.Sub("err.txt"), errors), 0);
    EXPECT_EQ(errors, "");
}

} // namespace
} // namespace qm
