// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli and checks what it prints and how it ends.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qm::test {
namespace {

// Name and content of one file; DatText derives a DAT line's size and CRC from the content.
struct GameFile {
    std::string name, content;
};

class CliTest : public ::testing::Test {
protected:
    // Runs the program in the temporary folder.
    CliRun Cli(const std::vector<std::string>& args) { return RunQuillmarkCli(dir.Sub(), args); }

    // A DAT file as the catalogue builder writes it.
    std::string WriteDat(const std::string& name,
                         const std::vector<std::pair<std::string, std::vector<GameFile>>>& games) {
        const std::string text = DatText(games);
        WriteFile(dir.Sub(name), text);
        // The path is returned for --dat.
        return dir.Sub(name);
    }

    void WriteZip(const std::string& relative, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        // Zips go under the temporary folder's zips sub-folder.
        zip.WriteTo(dir.Sub("zips/" + relative));
    }

    TempDir dir;
    // The fixture game's two files; a zip of both matches the game exactly.
    const std::vector<GameFile> game = {{"GAME.EXE", "exe"}, {"GAME.DAT", "data"}};
};

constexpr const char* kZipHeadings = "Color\tFilename\tNew Filename\tScore\t==\txx\t??\n";
// Contents rows split each name at its dot into name and type, as "GAME" and "EXE".
constexpr const char* kFileHeadings = "Color\tname\ttype\tsize\tdate\tcrc\n";

TEST_F(CliTest, ScanPrintsTheZipListInListOrder) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    WriteZip("Game.zip", game);
    WriteZip("b-renamed.zip", game);
    WriteZip("sub/Game.zip", game);
    // The same two files plus FILE_ID.DIZ.
    WriteZip("with-diz.zip", {{"GAME.EXE", "exe"}, {"GAME.DAT", "data"}, {"FILE_ID.DIZ", "d"}});

    // Without --recursive, sub/Game.zip is not scanned; b-renamed.zip comes before Game.zip though
    // 'b' is above 'G' in ASCII, 0x009900 marks a perfect zip and 0x006699 one with the right
    // files under another name.
    CliRun run = Cli({"scan", "--dat", dat, "--zips", dir.Sub("zips")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The default ignore list beside the program ignores FILE_ID.DIZ.
    EXPECT_EQ(run.out, std::string(kZipHeadings) +
                           "0x006699\tb-renamed.zip\tGame.zip\t100\t2\t0\t0\n"
                           "0x009900\tGame.zip\tperfect!\t100\t2\t0\t0\n"
                           "0x006699\twith-diz.zip\tGame.zip\t100\t2\t0\t0\n");
    EXPECT_EQ(run.err, "");

    // A trailing slash on the folder is accepted; --recursive adds sub/Game.zip with its folder in
    // the name, and --no-ignore lets FILE_ID.DIZ count, raising the score to 101 and the colour to
    // 0xff00ff.
    run = Cli({"scan", "--dat", dat, "--zips", dir.Sub("zips/"), "--recursive", "--no-ignore"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kZipHeadings) +
                           "0x006699\tb-renamed.zip\tGame.zip\t100\t2\t0\t0\n"
                           "0x009900\tGame.zip\tperfect!\t100\t2\t0\t0\n"
                           "0x009900\tsub/Game.zip\tperfect!\t100\t2\t0\t0\n"
                           "0xff00ff\twith-diz.zip\tGame.zip\t101\t2\t0\t1\n");

    // An ignore list of the user's choice, here one without entries.
    WriteFile(dir.Sub("mine.ini"), "; nothing to ignore\r\nmin_filesize = -1\r\n");
    // A chosen ignore list replaces the default one, so FILE_ID.DIZ counts again as with
    // --no-ignore.
    run = Cli({"scan", "--dat", dat, "--zips", dir.Sub("zips"), "--ignore", dir.Sub("mine.ini")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Only that row is checked, by searching for it.
    EXPECT_NE(run.out.find("0xff00ff\twith-diz.zip\tGame.zip\t101\t2\t0\t1\n"), std::string::npos)
        << run.out;
}

TEST_F(CliTest, ContentsPrintsTheFileList) {
    const std::string dat =
        WriteDat("test.dat", {{"Game.zip", game}, {"Other.zip", {{"OTHER.TXT", "other"}}}});
    // GAME.EXE belongs to Game.zip, README.TXT has the content of Other.zip's OTHER.TXT, and JUNK
    // matches nothing.
    WriteZip("mixed.zip", {{"GAME.EXE", "exe"}, {"README.TXT", "other"}, {"JUNK", "junk"}});
    const std::string zip = dir.Sub("zips/mixed.zip");
    const std::string exe = StrFormat("%08x", Crc32("exe"));
    const std::string other = StrFormat("%08x", Crc32("other"));
    const std::string junk = StrFormat("%08x", Crc32("junk"));
    const std::string data = StrFormat("%08x", Crc32("data"));
    const std::string date = "2002/09/10 12:00:00";

    CliRun run = Cli({"contents", "--dat", dat, "--zip", zip});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Colours: 0x009900 for GAME.EXE in place, 0xff00ff for README.TXT, 0x000000 with an empty
    // type for JUNK, and 0x0000ff for GAME.DAT, which the zip lacks and which is listed after its
    // entries.
    EXPECT_EQ(run.out, std::string(kFileHeadings) + "0x009900\tGAME\tEXE\t3\t" + date + "\t" + exe +
                           "\n0xff00ff\tREADME\tTXT\t5\t" + date + "\t" + other +
                           "\n0x000000\tJUNK\t\t4\t" + date + "\t" + junk +
                           "\n0x0000ff\tGAME\tDAT\t4\t" + date + "\t" + data + "\n");

    // Only README.TXT's row is left, so it falls under none of the three hidden kinds.
    run = Cli({"contents", "--dat", dat, "--zip", zip, "--hide", "crc,missing,unknown"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kFileHeadings) + "0xff00ff\tREADME\tTXT\t5\t" + date + "\t" +
                           other + "\n");

    // --game compares with Other.zip instead: README.TXT turns 0x009999 and GAME.EXE 0xff00ff, and
    // OTHER.TXT gets no row of its own.
    run = Cli({"contents", "--dat", dat, "--zip", zip, "--game", "Other.zip", "--hide", "unknown"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kFileHeadings) + "0xff00ff\tGAME\tEXE\t3\t" + date + "\t" + exe +
                           "\n0x009999\tREADME\tTXT\t5\t" + date + "\t" + other + "\n");
}

TEST_F(CliTest, ContentsOfAnUnreadableZipFails) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    // Bytes that are no zip at all.
    WriteFile(dir.Sub("zips/bad.zip"), "no zip at all");
    CliRun run = Cli({"contents", "--dat", dat, "--zip", dir.Sub("zips/bad.zip")});
    // Status 1 with nothing on standard output.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "There's something goofy with this file. - can't open it!\n");
}

TEST_F(CliTest, ContentsOfAnEmptyZipIsAnEmptyList) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    // A builder given no entries writes a zip holding nothing.
    RawZipBuilder().WriteTo(dir.Sub("zips/Empty.zip"));
    CliRun run = Cli({"contents", "--dat", dat, "--zip", dir.Sub("zips/Empty.zip")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Just the headings, with status 0.
    EXPECT_EQ(run.out, kFileHeadings);
    EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, GamesPrintsTheDatViewSortedByName) {
    // The DAT order is zeta, Alpha, beta; the view sorts them, and count is each game's number of
    // files.
    const std::string dat = WriteDat(
        "test.dat", {{"zeta.zip", game}, {"Alpha.zip", {{"A.TXT", "a"}}}, {"beta.zip", game}});
    CliRun run = Cli({"games", "--dat", dat});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Color\tname\tcount\n"
                       "0x000000\tAlpha.zip\t1\n"
                       "0x000000\tbeta.zip\t2\n"
                       "0x000000\tzeta.zip\t2\n");
}

TEST_F(CliTest, UnreadableCatalogueEndsWithStatusOne) {
    // The DAT does not exist: status 1, and the message joins the path and the hint with CR LF.
    const std::string missing = dir.Sub("missing.dat");
    CliRun run = Cli({"games", "--dat", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Failed to open dat file:" + missing +
                           "\r\nGo to settings to browse to your .dat file.\n");

    // A readable DAT without a header is refused too.
    WriteFile(dir.Sub("weird.dat"), "just some text\r\n");
    // The zips folder must exist, or scan would stop at a usage error instead.
    std::filesystem::create_directories(dir.Sub("zips"));
    run = Cli({"scan", "--dat", dir.Sub("weird.dat"), "--zips", dir.Sub("zips")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "This .dat file is weird.  Couldn't locate header information.\n");
}

TEST_F(CliTest, UsageErrorsEndWithStatusTwo) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    // In order: no command, an unknown one, no --dat, --dat without a value, --zips where games
    // takes none, no --zips, a folder that does not exist, --no-ignore with --ignore, no --zip, an
    // unknown --hide word, makedat without a job file and a stray argument.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"games"},
        {"games", "--dat"},
        {"games", "--dat", dat, "--zips", dir.Sub()},
        {"scan", "--dat", dat},
        {"scan", "--dat", dat, "--zips", dir.Sub("no-such-folder")},
        {"scan", "--dat", dat, "--zips", dir.Sub(), "--no-ignore", "--ignore", dat},
        {"contents", "--dat", dat},
        {"contents", "--dat", dat, "--zip", dat, "--hide", "crc,everything"},
        {"makedat"},
        {"games", "--dat", dat, "stray"},
    };
    for (const auto& args : cases) {
        CliRun run = Cli(args);
        // The arguments joined by spaces, naming the failing case.
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_EQ(run.out, "") << line;
        // Every usage error points to the help.
        EXPECT_NE(run.err.find("quillmark-cli --help"), std::string::npos) << line;
    }
}

// A name may hold any byte. Printed raw, a tab or a line break would split a row, and an
// escape sequence would reach the terminal: tab-separated output writes each byte below
// 0x20 and 0x7F as \xHH and every other byte as it is; aligned output shows them as "?".
TEST_F(CliTest, ControlBytesInNamesCannotSplitARowOrReachTheTerminal) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    // The zip's own name holds a tab; its entries hold a tab, a line feed, a colour escape, a
    // title escape ended by BEL, a DEL byte, a slash and a backslash.
    WriteZip("tab\there.zip", {{"A\tB.TXT", "a"},
                               {"LINE\nBREAK.TXT", "b"},
                               {"RED\x1b[31m.TXT", "c"},
                               {"TITLE\x1b]0;owned\x07.TXT", "d"},
                               {"DEL\x7f.TXT", "e"},
                               {"DIR/BACK\\SLASH.TXT", "f"}});
    // None of these contents match the game, so the zip scores 0 and its name shows the tab as
    // \x09.
    CliRun run = Cli({"scan", "--dat", dat, "--zips", dir.Sub("zips")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kZipHeadings) +
                           "0x000000\ttab\\x09here.zip\tno good matches\t0\t0\t0\t0\n");

    const std::string zip = dir.Sub("zips/tab\there.zip");
    const std::string date = "\t2002/09/10 12:00:00\t";
    // Every entry is one byte of unknown content, so each row is 0x000000 with size 1.
    auto row = [&](const std::string& name, const std::string& type, const std::string& content) {
        return "0x000000\t" + name + "\t" + type + "\t1" + date +
               StrFormat("%08x", Crc32(content)) + "\n";
    };
    run = Cli({"contents", "--dat", dat, "--zip", zip});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The slash is shown as a backslash and the backslash as it is; only bytes below 0x20 and 0x7F
    // become \xHH.
    EXPECT_EQ(run.out, std::string(kFileHeadings) + row("A\\x09B", "TXT", "a") +
                           row("LINE\\x0aBREAK", "TXT", "b") + row("RED\\x1b[31m", "TXT", "c") +
                           row("TITLE\\x1b]0;owned\\x07", "TXT", "d") +
                           row("DEL\\x7f", "TXT", "e") + row("DIR\\BACK\\SLASH", "TXT", "f"));

    // On the terminal, output and errors arrive together in out, so out is what a failure shows.
    run = RunQuillmarkCliOnTerminal(dir.Sub(), {"contents", "--dat", dat, "--zip", zip});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const char* shown :
         {"A?B", "LINE?BREAK", "RED?[31m", "TITLE?]0;owned?", "DEL?", "DIR\\BACK\\SLASH"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
    // The only escape sequences are the program's own: bold headings, row colours, reset.
    for (size_t at = run.out.find('\x1b'); at != std::string::npos;
         at = run.out.find('\x1b', at + 1)) {
        // Seven bytes are enough to tell the three allowed prefixes apart, the longest being the
        // 24-bit colour "\x1b[38;2;".
        const std::string sequence = run.out.substr(at, 7);
        EXPECT_TRUE(sequence.rfind("\x1b[1m", 0) == 0 || sequence.rfind("\x1b[0m", 0) == 0 ||
                    sequence.rfind("\x1b[38;2;", 0) == 0)
            << run.out;
    }
    // No BEL or DEL byte gets through either.
    EXPECT_EQ(run.out.find('\x07'), std::string::npos);
    EXPECT_EQ(run.out.find('\x7f'), std::string::npos);
}

// A FIFO named x.zip, or named as the catalogue, is no file to read: every command goes
// on without waiting for a writer. A run that hangs is killed, and the test fails.
TEST_F(CliTest, NoCommandWaitsForAFifo) {
    const std::string dat = WriteDat("test.dat", {{"Game.zip", game}});
    WriteZip("Game.zip", game);
    // A FIFO among the zips, and below another one in place of a DAT.
    ASSERT_EQ(::mkfifo(dir.Sub("zips/x.zip").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.Sub("fifo.dat").c_str(), 0644), 0);
    // Any run still going after 20 seconds is killed with status 137, failing the test instead of
    // hanging it.
    constexpr int kSeconds = 20;

    CliRun run =
        RunQuillmarkCli(dir.Sub(), {"scan", "--dat", dat, "--zips", dir.Sub("zips")}, "", kSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The FIFO is listed as a zip with no good matches, and the scan still succeeds.
    EXPECT_EQ(run.out, std::string(kZipHeadings) + "0x009900\tGame.zip\tperfect!\t100\t2\t0\t0\n" +
                           "0x000000\tx.zip\tno good matches\t0\t0\t0\t0\n");

    run = RunQuillmarkCli(dir.Sub(), {"contents", "--dat", dat, "--zip", dir.Sub("zips/x.zip")}, "",
                          kSeconds);
    // Naming the FIFO directly fails as a zip that cannot be opened.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "There's something goofy with this file. - can't open it!\n");

    run = RunQuillmarkCli(
        dir.Sub(), {"scan", "--dat", dir.Sub("fifo.dat"), "--zips", dir.Sub("zips")}, "", kSeconds);
    // As a DAT it fails as one that cannot be opened.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Failed to open dat file:" + dir.Sub("fifo.dat") +
                           "\r\nGo to settings to browse to your .dat file.\n");

    // A job file: the target DAT, the header text and the folders to catalogue.
    WriteFile(dir.Sub("job.txt"), "<target>" + dir.Sub("built.dat") +
                                      "</target>\n<header>\nQ (\n)\n</header>\n<paths>\n" +
                                      dir.Sub("zips") + "\n</paths>\n");
    run = RunQuillmarkCli(dir.Sub(), {"makedat", "job.txt"}, "", kSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The FIFO becomes a game with no file lines: its name line is followed straight by the
    // closing bracket.
    EXPECT_NE(ReadFile(dir.Sub("built.dat")).find("\tname \"x.zip\"\r\n)\r\n"), std::string::npos);

    // A job file that is itself a FIFO.
    ASSERT_EQ(::mkfifo(dir.Sub("fifo-job.txt").c_str(), 0644), 0);
    run = RunQuillmarkCli(dir.Sub(), {"makedat", "fifo-job.txt"}, "", kSeconds);
    EXPECT_EQ(run.exitCode, 1); // a job file that cannot be read is not carried out
    EXPECT_EQ(run.err,
              "quillmark-cli: job file fifo-job.txt not carried out: not a regular file\n");
}

TEST_F(CliTest, HelpExplainsEveryCommand) {
    CliRun run = Cli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The help must cover every command, the main options, the default ignore file and how names
    // with control bytes are shown.
    for (const char* word : {"scan", "contents", "games", "makedat", "--recursive", "--ignore",
                             "--no-ignore", "--hide", "--game", "QMignore.ini",
                             "byte 0x7F in a cell", "\\xHH, a tab as \\x09", "shown as \"?\""})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, MakedatRunsTheCatalogueJob) {
    WriteZip("Game.zip", game);
    const std::string target = dir.Sub("built.dat");
    // The header text goes into the built DAT, and zips/ is the only folder catalogued.
    WriteFile(dir.Sub("job.txt"), "<target>" + target +
                                      "</target>\n<header>\nQuillmark (\n\tName:Built\n)\n"
                                      "</header>\n<paths>\n" +
                                      dir.Sub("zips/") + "\n</paths>\n");
    // A relative job file name is found in the current folder.
    CliRun run = Cli({"makedat", "job.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // What it built reads back as a catalogue.
    run = Cli({"games", "--dat", target});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Color\tname\tcount\n0x000000\tGame.zip\t2\n");

    // A job whose DAT cannot be written fails, and says so.
    WriteFile(dir.Sub("bad.txt"), "<target>" + dir.Sub("none/x.dat") +
                                      "</target>\n<header>Q (\n)</header>\n<paths>\n</paths>\n");
    run = Cli({"makedat", "bad.txt"});
    EXPECT_EQ(run.exitCode, 1);
    // The message ends with the system's reason after CR LF.
    EXPECT_EQ(run.err, "Failed to open dat file:" + dir.Sub("none/x.dat") +
                           "\r\nNo such file or directory\n");

    // A job file that cannot be run is not a success.
    WriteFile(dir.Sub("empty.txt"), "");
    // Job files that are refused, with the reason given: one that does not exist, a folder, and an
    // empty file.
    const struct {
        std::string job, why;
    } refused[] = {
        {"missing.txt", "No such file or directory"},
        {"zips", "not a regular file"},
        {"empty.txt", "the file is empty"},
    };
    for (const auto& c : refused) {
        run = Cli({"makedat", c.job});
        EXPECT_EQ(run.exitCode, 1) << c.job;
        // Refusals name the job file as given and end with status 1.
        EXPECT_EQ(run.err,
                  "quillmark-cli: job file " + c.job + " not carried out: " + c.why + "\n");
    }
}

} // namespace
} // namespace qm::test
