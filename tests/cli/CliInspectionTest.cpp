// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli's decode, diz and verify commands.
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {
namespace {

// gtest builds a fresh fixture for each test, so each test has its own TempDir and its own copy of
// whatever the program writes there.
class CliInspectionTest : public ::testing::Test {
protected:
    // Runs the program in the temporary folder.
    CliRun Cli(const std::vector<std::string>& args) { return RunQuillmarkCli(dir.Sub(), args); }

    // The folder the program runs in: dir.Sub() with no argument names the folder itself, and
    // dir.Sub(name) names a path inside it, as the diz and verify calls below use it.
    TempDir dir;
};

// The header row decode prints first: eight tab-separated columns, the first holding the name
// exactly as given and the rest the fields decoded from it.
constexpr const char* kHeadings =
    "fullName\ttitle\tyear\tpublisher\tgenre\tversion\tlanguageText\tflagText\n";
// kAlpha fills every column, kDelta decodes but draws the rename warning, and kZeta has only a
// title and a year and draws the other warning.
const std::string kAlpha = "Alpha Quest v1.1 (1992)(Maker Soft)(De)[!][a2][Adventure].zip";
const std::string kDelta = "Delta (1993)(Firm)[a][Action].zip";
const std::string kZeta = "Zeta (1996).zip";

// Where a name gives no version or language the row shows 1.0 and English, and trailing empty
// columns stay in the row, as kZeta's empty publisher, genre and flags show.
TEST_F(CliInspectionTest, DecodePrintsARowPerNameAndWarnsOnlyWhenAsked) {
    const std::string rows = std::string(kHeadings) + kAlpha +
                             "\tAlpha Quest\t1992\tMaker Soft\tAdventure\t1.1\tGerman\t"
                             "Known good dump!, Alternate version 2\n" +
                             kDelta +
                             "\tDelta\t1993\tFirm\tAction\t1.0\tEnglish\tAlternate version ]\n" +
                             kZeta + "\tZeta\t1996\t\t\t1.0\tEnglish\t\n";

    // Without --warnings standard error stays empty; the second run shows that the flag changes
    // nothing on standard output.
    CliRun run = Cli({"decode", kAlpha, kDelta, kZeta});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, rows);
    EXPECT_EQ(run.err, "");

    run = Cli({"decode", "--warnings", kAlpha, kDelta, kZeta});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, rows);
    // Each warning is a prefix, the name and a newline, in the order the names were given; kAlpha
    // draws none.
    EXPECT_EQ(run.err, "Please rename " + kDelta + "\nWTF is this? " + kZeta + "\n");
}

TEST_F(CliInspectionTest, DecodeWritesControlBytesSoThatNoNameSplitsARow) {
    // A tab, a newline and the DEL byte inside the name are printed as \x and two lowercase hex
    // digits, so the characters that separate columns and rows never appear raw inside a field.
    const CliRun run = Cli({"decode", "Tab\there (1990)(Line\nbreak)\x7f.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kHeadings) +
                           "Tab\\x09here (1990)(Line\\x0abreak)\\x7f.zip\tTab\\x09here\t1990\t"
                           "Line\\x0abreak\t\t1.0\tEnglish\t\n");
}

TEST_F(CliInspectionTest, DizWritesTheDescriptionFileWithTheWarningsOnStandardError) {
    // The name comes after a backslash folder prefix, yet file_id.diz starts with the bare name,
    // so the folder part is dropped; every line ends with CR LF, and nothing goes to standard
    // output.
    CliRun run = Cli({"diz", "--out", dir.Sub(), "games\\" + kAlpha});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")),
              kAlpha + "\r\n"
                       "Name:Alpha Quest\r\n"
                       "Version:1.1\r\n"
                       "Language/Country:German\r\n"
                       "Flags:Known good dump!, Alternate version 2\r\n"
                       "Year:1992\r\n"
                       "Publisher:Maker Soft\r\n"
                       "Genre(s):Adventure\r\n");

    // --out may also follow the name. This run replaces the file_id.diz written above, and kZeta's
    // warning reaches standard error without --warnings. Empty fields still get their label line,
    // e.g. "Flags:" with nothing after it.
    run = Cli({"diz", kZeta, "--out", dir.Sub()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "WTF is this? " + kZeta + "\n");
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")), kZeta + "\r\nName:Zeta\r\nVersion:1.0\r\n"
                                                        "Language/Country:English\r\nFlags:\r\n"
                                                        "Year:1996\r\nPublisher:\r\nGenre(s):\r\n");
}

TEST_F(CliInspectionTest, DizThatCannotWriteSaysWhyAndEndsWithOne) {
    // A folder named file_id.diz stands where the file would go, so the write fails; the run ends
    // with 1, names the path and the reason, and leaves the folder as it was.
    std::filesystem::create_directories(dir.Sub("out/file_id.diz"));
    const CliRun run = Cli({"diz", "--out", dir.Sub("out"), kAlpha});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quillmark-cli: cannot write " + dir.Sub("out/file_id.diz") +
                           ": Not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Sub("out/file_id.diz")));
}

TEST_F(CliInspectionTest, UsageErrorsEndWithTwo) {
    // Each case is a malformed command line: decode with no name, diz without --out, with no name
    // or with two names, an --out folder that does not exist, verify without --zips, a missing
    // --zips folder, and --jobs of 0, of a non-number and of 257.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode"},
             {"decode", "--warnings"},
             {"diz", kAlpha},
             {"diz", "--out", dir.Sub()},
             {"diz", "--out", dir.Sub(), kAlpha, kZeta},
             {"diz", "--out", dir.Sub("missing"), kAlpha},
             {"verify"},
             {"verify", "--zips", dir.Sub("missing")},
             {"verify", "--zips", dir.Sub(), "--jobs", "0"},
             {"verify", "--zips", dir.Sub(), "--jobs", "x"},
             {"verify", "--zips", dir.Sub(), "--jobs", "257"},
         }) {
        const CliRun run = Cli(args);
        // The argument count is printed to tell a failing case apart, since several cases share
        // their first words.
        EXPECT_EQ(run.exitCode, 2) << args.size() << " " << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Try 'quillmark-cli --help'."), std::string::npos) << run.err;
    }
    // None of the diz cases got as far as writing file_id.diz, not even those whose --out is this
    // folder.
    EXPECT_FALSE(std::filesystem::exists(dir.Sub("file_id.diz")));
}

// A collection with a sound zip, a rotted one, one with an entry that cannot be checked and
// a file that is no zip: a row per problem in list order, the count on standard error, exit
// status 1; the same on one thread and on several; nothing changed.
TEST_F(CliInspectionTest, VerifyPrintsEveryProblemAndEndsWithOneWhenAnythingIsDamaged) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.Sub("zips/sub"));
    // sound holds GAME.EXE compressed and README.TXT stored; rotted and other are copies of this
    // builder with one field changed, so the three zips are counted at one size each below.
    RawZipBuilder sound;
    sound.AddDeflated("GAME.EXE", Noise(5000));
    sound.AddStored("README.TXT", "read me");
    sound.WriteTo(dir.Sub("zips/a.zip"));
    RawZipBuilder rotted = sound;
    // entries[1] is README.TXT, the second entry added; its directory CRC is set to a value the
    // data does not have, which verify reports as a wrong CRC.
    rotted.entries[1].crc = 0xdeadbeef;
    rotted.WriteTo(dir.Sub("zips/sub/b.zip"));
    RawZipBuilder other = sound;
    // entries[0] is GAME.EXE; method 14 is one verify cannot check, so it gets an
    // unsupported-method row but is not counted as damage.
    other.entries[0].method = 14;
    other.WriteTo(dir.Sub("zips/c.zip"));
    // d.zip is 9 bytes of text: verify reports it as unreadable, counts it as damaged and adds its
    // 9 bytes to the total.
    WriteFile(dir.Sub("zips/d.zip"), "not a zip");
    // Kept to show, after both runs, that verify did not rewrite the damaged zip.
    const std::string before = ReadFile(dir.Sub("zips/sub/b.zip"));

    // One worker and three must print the same rows in the same order, whatever order the zips are
    // finished in.
    for (const char* jobs : {"1", "3"}) {
        const CliRun run =
            Cli({"verify", "--zips", dir.Sub("zips"), "--recursive", "--jobs", jobs});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out,
                  "Filename\tEntry\tProblem\n"
                  "c.zip\tGAME.EXE\tunsupported method (method 14)\n"
                  "d.zip\t\tunreadable (Not a zip file)\n"
                  "sub/b.zip\tREADME.TXT\twrong CRC (directory DEADBEEF, data 7B7278E1)\n");
        // Bytes are a.zip, sub/b.zip and c.zip at one size each, plus the 9 bytes of d.zip;
        // entries are 3 zips times 2 = 6, since d.zip has none; damaged is 2, the bad CRC and the
        // unreadable file.
        const uint64_t zipBytes = 3 * sound.Build().size() + 9;
        EXPECT_EQ(run.err, "4 zips, 6 entries, " + std::to_string(zipBytes) +
                               " bytes verified: 2 damaged\n");
    }
    EXPECT_EQ(ReadFile(dir.Sub("zips/sub/b.zip")), before);

    // Without --recursive only the folder itself; an entry that cannot be checked is no
    // damage.
    fs::remove(dir.Sub("zips/d.zip"));
    // Without --recursive sub/b.zip is not read, leaving 2 zips (a.zip, c.zip), 4 entries and no
    // damage, so the exit status is 0 even though c.zip still gets a row.
    const CliRun run = Cli({"verify", "--zips", dir.Sub("zips")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tEntry\tProblem\n"
                       "c.zip\tGAME.EXE\tunsupported method (method 14)\n");
    EXPECT_EQ(run.err, "2 zips, 4 entries, " + std::to_string(2 * sound.Build().size()) +
                           " bytes verified: 0 damaged\n");
}

// With a catalogue that gives SHA-1s, the one entry whose data is not the catalogue's,
// though its CRC-32 is, is reported; the same catalogue as text, without hashes, reports
// nothing, as verify always did.
TEST_F(CliInspectionTest, VerifyWithTheCatalogueHashesReportsTheEntryThatDisagrees) {
    namespace fs = std::filesystem;
    // Game.zip and copy.zip hold the same bytes; the catalogue describes one game named Game, yet
    // both zips get a row below.
    const std::string exe = Noise(5000), text = "read me";
    fs::create_directories(dir.Sub("zips"));
    RawZipBuilder zip;
    zip.AddDeflated("GAME.EXE", exe);
    zip.AddStored("DOCS/README.TXT", text);
    zip.WriteTo(dir.Sub("zips/Game.zip"));
    zip.WriteTo(dir.Sub("zips/copy.zip"));
    // Forty hex digits in the form of a SHA-1 that GAME.EXE's data does not have; its size and
    // CRC-32 in the catalogue are right, so only the SHA-1 comparison can catch it.
    const std::string wrong = "0123456789abcdef0123456789abcdef01234567";
    WriteFile(dir.Sub("cat.xml"),
              "<?xml version=\"1.0\"?>\n<datafile><game name=\"Game\">" +
                  StrFormat("<rom name=\"GAME.EXE\" size=\"%zu\" crc=\"%08x\" sha1=\"%s\"/>",
                            exe.size(), Crc32(exe), wrong.c_str()) +
                  StrFormat("<rom name=\"DOCS/README.TXT\" size=\"7\" crc=\"%08x\" "
                            "md5=\"ef7b5181c1f63f8ca8eebaab0829ee38\"/>",
                            Crc32(text)) +
                  "</game></datafile>\n");
    // The MD5 of "read me" is the catalogue's: only GAME.EXE disagrees, in both zips.
    const CliRun run = Cli({"verify", "--zips", dir.Sub("zips"), "--dat", dir.Sub("cat.xml")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string sha1Row = "\tGAME.EXE\twrong SHA-1 (catalogue " + wrong + ", data ";
    // The header comes first, copy.zip's row right after it, and Game.zip's row somewhere; three
    // newlines in all mean exactly those two rows, so README.TXT, whose MD5 matches, gets none.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Filename\tEntry\tProblem\n");
    EXPECT_EQ(run.out.find("copy.zip" + sha1Row), run.out.find('\n') + 1) << run.out;
    EXPECT_NE(run.out.find("Game.zip" + sha1Row), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;

    ASSERT_EQ(Cli({"convert", dir.Sub("cat.xml"), dir.Sub("cat.dat")}).exitCode, 0);
    // With the converted catalogue the wrong SHA-1 is no longer known, so the same zips pass with
    // status 0 and only the header is printed.
    const CliRun plain = Cli({"verify", "--zips", dir.Sub("zips"), "--dat", dir.Sub("cat.dat")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "Filename\tEntry\tProblem\n");
    // Neither verify run removed or moved the zips.
    EXPECT_TRUE(fs::exists(dir.Sub("zips/Game.zip")));
}

// makedat --hashes writes every file's MD5 and SHA-1, which a verify against the new
// catalogue then finds right; a damaged entry gets none; the text form has no room for them.
TEST_F(CliInspectionTest, MakedatWithHashesWritesWhatVerifyFindsRight) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.Sub("zips"));
    const std::string exe = Noise(5000);
    RawZipBuilder zip;
    zip.AddDeflated("GAME.EXE", exe);
    zip.AddStored("README.TXT", "read me");
    zip.WriteTo(dir.Sub("zips/Game.zip"));
    RawZipBuilder rotted = zip;
    rotted.entries[1].crc = 0xdeadbeef;
    rotted.WriteTo(dir.Sub("zips/Rotted.zip"));
    // The job file names the target catalogue, a header block with the name H, and the folder to
    // scan between the paths tags.
    WriteFile(dir.Sub("job.txt"), "<target>" + dir.Sub("cat.xml") +
                                      "</target>\n<header>\nQuillmark (\n\tName:H\n)\n"
                                      "</header>\n<paths>\n" +
                                      dir.Sub("zips") + "\n</paths>\n");
    // --hashes is accepted together with --format xml, and the run must succeed before the
    // catalogue is read.
    ASSERT_EQ(Cli({"makedat", "--format", "xml", "--hashes", dir.Sub("job.txt")}).exitCode, 0);
    const std::string xml = ReadFile(dir.Sub("cat.xml"));
    // Game.zip's README.TXT gets its CRC, MD5 and SHA-1, in that attribute order.
    EXPECT_NE(xml.find("<rom name=\"README.TXT\" size=\"7\" crc=\"7b7278e1\" "
                       "md5=\"ef7b5181c1f63f8ca8eebaab0829ee38\" "
                       "sha1=\"347b54b8e7e4f74f95cb26f58bc2ad13b94cc816\""),
              std::string::npos)
        << xml;
    // The rotted README has no hashes; its GAME.EXE has them.
    EXPECT_NE(xml.find("<rom name=\"README.TXT\" size=\"7\" crc=\"deadbeef\" date="),
              std::string::npos)
        << xml;
    // Against the catalogue makedat just wrote, the CRC row is the only one, so each hash it wrote
    // agrees with the data.
    const CliRun run = Cli({"verify", "--zips", dir.Sub("zips"), "--dat", dir.Sub("cat.xml")});
    EXPECT_EQ(run.out, "Filename\tEntry\tProblem\n"
                       "Rotted.zip\tREADME.TXT\twrong CRC (directory DEADBEEF, data 7B7278E1)\n");

    // Without --format the catalogue would be text, so --hashes is a usage error with exit status
    // 2.
    const CliRun text = Cli({"makedat", "--hashes", dir.Sub("job.txt")});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_NE(text.err.find("--hashes needs --format xml or cmpro"), std::string::npos);
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Ctrl+C or SIGTERM while verify prints: it ends after the zip it is at, having printed
// that zip's rows and no others, says how far it got and ends with 128 + the signal.
TEST_F(CliInspectionTest, VerifyStopsOnASignalAfterTheZipItIsAt) {
    // 400 files of "no zip", 6 bytes each, give verify enough work that the signal lands before it
    // finishes; the four-digit zero padding gives each row the same length and makes name order
    // match number order.
    const int count = 400;
    for (int n = 0; n < count; ++n)
        WriteFile(dir.Sub("zips/" + StrFormat("junk%04d.zip", n)), "no zip");
    const std::string row = "junk0000.zip\t\tunreadable (Not a zip file)\n";
    // SIGINT is 2 and SIGTERM 15 on POSIX, so the expected statuses are 128 + 2 = 130 and 128 + 15
    // = 143.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const InterruptedRun run =
            RunQuillmarkCliInterrupted(dir.Sub(), {"verify", "--zips", "zips", "--jobs", "2"},
                                       signal, static_cast<int>(row.size()));
        ASSERT_TRUE(run.signalled);
        // The program must catch the signal and exit with a status of its own rather than be
        // killed by it.
        EXPECT_FALSE(run.killedBySignal);
        EXPECT_EQ(run.exitCode, status);
        const std::vector<std::string> lines = CompleteLines(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Filename\tEntry\tProblem");
        // Each complete line after the header stands for one finished zip; fewer than 400 shows
        // the run stopped early, and the rows must be junk0000 onward with none skipped.
        const size_t done = lines.size() - 1;
        EXPECT_LT(done, static_cast<size_t>(count));
        for (size_t n = 0; n < done; ++n)
            EXPECT_EQ(lines[n + 1], StrFormat("junk%04zu.zip\t\tunreadable (Not a zip file)", n));
        // The summary counts only finished zips, each unreadable: with 37 done it reads "37 zips,
        // 0 entries, 222 bytes verified: 37 damaged" and then "Stopped: 37 of 400 zips done".
        EXPECT_EQ(run.err, StrFormat("%zu zips, 0 entries, %zu bytes verified: %zu damaged\n"
                                     "Stopped: %zu of %d zips done\n",
                                     done, done * 6, done, done, count));
    }
}

} // namespace
} // namespace qm::test
