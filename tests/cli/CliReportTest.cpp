// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli's report and listing commands.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace qm::test {
namespace {

// Name and content of one file; DatText derives a DAT line's size and CRC from the content.
struct GameFile {
    std::string name, content;
};

class CliReportTest : public ::testing::Test {
protected:
    // Runs the program in the temporary folder.
    CliRun Cli(const std::vector<std::string>& args) { return RunQuillmarkCli(dir.Sub(), args); }

    // A DAT file as the catalogue builder writes it.
    std::string WriteDat(const std::string& name,
                         const std::vector<std::pair<std::string, std::vector<GameFile>>>& games) {
        const std::string text = DatText(games);
        WriteFile(dir.Sub(name), text);
        // The DAT lies in the temporary folder under name; its path is returned for --dat.
        return dir.Sub(name);
    }

    void WriteZip(const std::string& relative, const std::vector<GameFile>& files) {
        RawZipBuilder zip;
        for (const auto& file : files)
            zip.AddStored(file.name, file.content);
        // Zips go under the temporary folder's zips sub-folder.
        zip.WriteTo(dir.Sub("zips/" + relative));
    }

    // A perfect zip, a game without a zip and one whose zip in a sub-folder lacks a file.
    std::string MakeCollection() {
        // Foo's zip holds exactly its DAT entry, so it is perfect.
        WriteZip("Foo (1994)(Maker).zip", {{"FOO.EXE", "foo"}});
        // baz.zip lacks BAZ.DAT and differs from Baz.zip in case, so it counts as missing files
        // and the scan results list it beside Baz.zip.
        WriteZip("sub/baz.zip", {{"BAZ.EXE", "baz"}});
        // Bar (1990).zip has no zip at all, the one missing game of three.
        return WriteDat("test.dat", {{"Foo (1994)(Maker).zip", {{"FOO.EXE", "foo"}}},
                                     {"Bar (1990).zip", {{"BAR.EXE", "bar"}}},
                                     {"Baz.zip", {{"BAZ.EXE", "baz"}, {"BAZ.DAT", "data"}}}});
    }

    TempDir dir;
};

// A macro, not a constant, so that it joins the neighbouring string literals at compile time.
#define SEP "-----------------------------------\r\n"

// What follows the time.
// clang-format off
const std::string kCounts =
    "\r\nYou are missing 1 of 3 known files.\r\n"
    "You have 1 perfect zips out of 3 known files.\r\n"
    ".zip filename is incorrect: 0\r\n"
    "CRC collisions: 0\r\n"
    ".zip has extra files: 0\r\n"
    ".zip is missing files: 1\r\n";
// Each line is the zip's name, "| " and then its game's name or "perfect!".
const std::string kScanResults =
    SEP
    "--        Scan Results           --\r\n"
    SEP
    "Foo (1994)(Maker).zip| perfect!\r\n"
    "baz.zip| Baz.zip\r\n";
// clang-format on

// "Report generated on: " and the time; the rest of the text.
std::string AfterTheTime(const std::string& report) {
    // The time line the report starts with: weekday and month abbreviations, two-digit day, time
    // and four-digit year, then CR LF.
    static const std::regex time("Report generated on: [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "
                                 "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n");
    std::smatch match;
    // A time anywhere but at the start gives a text no expectation equals, so the test fails and
    // shows the report.
    if (!std::regex_search(report, match, time) || match.position(0) != 0)
        return "no time at the start: " + report;
    // Cutting two bytes short keeps the time line's CR LF, so the rest begins with "\r\n" as
    // kCounts does.
    return report.substr(match.length(0) - 2);
}

TEST_F(CliReportTest, ReportAndQueueAsTheWindowWritesThem) {
    const std::string dat = MakeCollection();
    const std::string queue = dir.Sub("QMDownload.fqf");
    // One CR LF line per game without a perfect zip, Bar and Baz; fields are separated by \x01,
    // and each line holds the --login value and the --dlpath folder joined with the zip's name.
    const std::string queueText = "0\x01"
                                  "5\x01\x02mysite\x01\x02-\x01/Tolvex/1990/Bar (1990).zip\x01"
                                  "/home/me/dl/Bar (1990).zip\x01"
                                  "99999999\r\n"
                                  "0\x01"
                                  "5\x01\x02mysite\x01\x02-\x01/Tolvex//Baz.zip\x01"
                                  "/home/me/dl/Baz.zip\x01"
                                  "99999999\r\n";

    // Without --out the report goes to standard output and only the queue's note to standard
    // error.
    CliRun run = Cli({"report", "--dat", dat, "--zips", dir.Sub("zips"), "--recursive", "--queue",
                      queue, "--login", "mysite", "--dlpath", "/home/me/dl"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(AfterTheTime(run.out), kCounts + kScanResults);
    EXPECT_EQ(ReadFile(queue), queueText);
    EXPECT_EQ(run.err, "File " + queue + " created.\n");

    // Detailed, with the perfect list, into a file that replaces an older one.
    const std::string report = dir.Sub("QMreport.txt");
    // An existing file at the report path shows that --out replaces it.
    WriteFile(report, "older");
    // This --dlpath ends in "/" and the one above does not, yet the queue text is the same, so
    // folder and name are joined by exactly one slash.
    run = Cli({"report", "--dat", dat, "--zips", dir.Sub("zips"), "--recursive", "--detailed",
               "--perfect", "--out", report, "--queue", queue, "--login", "mysite", "--dlpath",
               "/home/me/dl/"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With --out nothing goes to standard output.
    EXPECT_EQ(run.out, "");
    // clang-format off
    EXPECT_EQ(AfterTheTime(ReadFile(report)), kCounts +
              "Detailed Report\r\n"
              SEP
              "--        Missing ZIP Files      --\r\n"
              SEP
              "Bar (1990).zip\r\n"
              SEP
              "--        Rename these           --\r\n"
              SEP
              "use Quillmark to rename zips that display as BROWN in the left hand window\r\n"
              SEP
              "--        CRC collisions         --\r\n"
              SEP
              SEP
              "--        ZIP has extra files    --\r\n"
              "use Quillmark to examine these zips to know which files are extra\r\n"
              SEP
              SEP
              "--        ZIP is missing files   --\r\n"
              "use Quillmark to examine these zips to know which files are missing\r\n"
              SEP
              "Baz.zip\r\n"
              SEP
              "--        Perfect Files          --\r\n"
              SEP
              "Foo (1994)(Maker).zip\r\n" + kScanResults);
    // clang-format on
    EXPECT_EQ(ReadFile(queue), queueText);
    // The queue's note says "too" when the report file was written as well.
    EXPECT_EQ(run.err, "File " + report + " created.\nFile " + queue + " created too.\n");
}

TEST_F(CliReportTest, ReportFailuresAndUsage) {
    const std::string dat = MakeCollection();
    const std::string zips = dir.Sub("zips");
    // Its folder does not exist, so the report cannot be written.
    const std::string nowhere = dir.Sub("no such folder/QMreport.txt");
    const std::string queue = dir.Sub("QMDownload.fqf");

    // The queue is written even when the report could not be.
    CliRun run = Cli({"report", "--dat", dat, "--zips", zips, "--out", nowhere, "--queue", queue,
                      "--login", "me", "--dlpath", "/dl/"});
    // Status 1 for the failed report, even though the queue was written after it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "File " + nowhere + " could not be written: No such file or directory\n" +
                           "File " + queue + " created.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(queue).substr(0, 2), "0\x01");

    // A DAT that does not exist ends with status 1 before any report is printed.
    run = Cli({"report", "--dat", dir.Sub("none.dat"), "--zips", zips});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");

    // Options added after the base arguments, and the message expected for them.
    struct Usage {
        std::vector<std::string> args;
        std::string error;
    };
    const Usage usages[] = {
        {{"--login", "me"}, "--login and --dlpath go with --queue"},
        {{"--queue", queue, "--login", "me"}, "report needs --dlpath"},
        {{"--queue", queue, "--dlpath", "/dl/"}, "report needs --login"},
    };
    for (const Usage& usage : usages) {
        std::vector<std::string> args = {"report", "--dat", dat, "--zips", zips};
        args.insert(args.end(), usage.args.begin(), usage.args.end());
        run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << usage.error;
        // Usage errors name the program, give the reason and point to --help on the next line.
        EXPECT_EQ(run.err, "quillmark-cli: " + usage.error + "\nTry 'quillmark-cli --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliReportTest, ListingOfTheRowsContentsPrints) {
    const std::string dat =
        WriteDat("test.dat", {{"Game.zip", {{"GAME.EXE", "exe"}, {"GAME.DAT", "data"}}},
                              {"Other.zip", {{"OTHER.TXT", "other"}}}});
    // GAME.EXE matches Game.zip; README.TXT has the content of Other.zip's OTHER.TXT under another
    // name; JUNK matches nothing.
    WriteZip("mixed.zip", {{"GAME.EXE", "exe"}, {"README.TXT", "other"}, {"JUNK", "junk"}});
    const std::string zip = dir.Sub("zips/mixed.zip");
    // The date sits between single spaces that separate it from the size and the CRC.
    const std::string date = " 2002/09/10 12:00:00 ";
    // CRCs as eight lower-case hex digits, as DatText writes them.
    const std::string exe = StrFormat("%08x", Crc32("exe"));
    const std::string other = StrFormat("%08x", Crc32("other"));
    const std::string junk = StrFormat("%08x", Crc32("junk"));
    const std::string data = StrFormat("%08x", Crc32("data"));

    CliRun run = Cli({"listing", "--dat", dat, "--zip", zip});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Rows end with a space and CR LF; JUNK, which has no extension, is shown as "JUNK.", and
    // GAME.DAT, which the zip lacks, follows the zip's own entries.
    EXPECT_EQ(run.out, "mixed.zip\r\nGAME.EXE 3" + date + exe + " \r\nREADME.TXT 5" + date + other +
                           " \r\nJUNK. 4" + date + junk + " \r\nGAME.DAT 4" + date + data +
                           " \r\n");
    EXPECT_EQ(run.err, "");

    // --color wraps each row in a colour tag, and --hide unknown drops only JUNK's row.
    run = Cli({"listing", "--dat", dat, "--zip", zip, "--color", "--hide", "unknown"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "mixed.zip\r\n[color=green]GAME.EXE 3" + date + exe +
                           " [/color]\r\n[color=purple]README.TXT 5" + date + other +
                           " [/color]\r\n[color=red]GAME.DAT 4" + date + data + " [/color]\r\n");

    // A zip that does not exist ends with status 1 and the same message as one that cannot be
    // read.
    run = Cli({"listing", "--dat", dat, "--zip", dir.Sub("zips/none.zip")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "There's something goofy with this file. - can't open it!\n");
}

} // namespace
} // namespace qm::test
