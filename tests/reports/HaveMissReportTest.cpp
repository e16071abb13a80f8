// SPDX-License-Identifier: GPL-3.0-or-later
#include "reports/HaveMissReport.h"

#include "support/FakeUi.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "views/ViewsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qm::test {
namespace {

// 2015-02-09 14:03:22 local time, whatever the time zone.
std::time_t MondayAfternoon() {
    // tm_year counts from 1900 and tm_mon from zero, so 115 and 1 give February 2015; tm_isdst =
    // -1 lets mktime work out daylight saving itself, which is what keeps the wall-clock time
    // fixed. The report's date line in kCounts is this same moment printed back.
    std::tm tm{};
    tm.tm_year = 115;
    tm.tm_mon = 1;
    tm.tm_mday = 9;
    tm.tm_hour = 14;
    tm.tm_min = 3;
    tm.tm_sec = 22;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// directory_iterator gives no fixed order, so the names are sorted before being compared with an
// expected list. The full-disk test uses this to show that nothing besides the two target files is
// left in the folder.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ViewsApp supplies the app, the temporary dir and the AddGame and AddScannedRow helpers used
// below, so each test starts from an empty catalogue and zip list.
class HaveMissReportTest : public ::testing::Test, public ViewsApp {
protected:
    // Each game gets one file, A.DAT, whose content is the game's own name, so no two games share
    // a file. The scan result is then set on the entry at the index AddGame returned.
    void AddGameWithResult(const std::string& name, uint32_t result) {
        const int index = AddGame(app.catalog, name, {{"A.DAT", name}});
        SetScanResult(app.catalog.games[index], result);
    }

    // A game of every kind, and a zip list whose third row was never scanned.
    void MakeCollection() {
        // Traced into kCounts: eight games are known. Alpha and Theta carry ResultNone and make
        // the two missing. Beta is the one perfect zip. Gamma, Delta, Eps and Zeta each add one to
        // their own count. Eta, as ResultAmbiguous, shows up in no count and no detail section.
        AddGameWithResult("Alpha (1991)(Firm).zip", ResultNone);
        AddGameWithResult("Beta (1992)(Firm).zip", ResultPerfect);
        AddGameWithResult("Gamma.zip", ResultRename);
        AddGameWithResult("Delta (1993).zip", ResultCrcCollision);
        AddGameWithResult("Eps.zip", ResultExtra);
        AddGameWithResult("Zeta (1995)(X).zip", ResultMissing);
        AddGameWithResult("Eta.zip", ResultAmbiguous);
        AddGameWithResult("Theta.zip", ResultNone);
        // The marks in the upper bits do not change the kind.
        app.catalog.games[1].flags |= DatGameMarked;

        // Each row pairs an on-disk path with its match text. The first path's folder is dropped
        // in the report, which prints gamma.zip. The empty text of new.zip ends the Scan Results
        // section, so the Beta row after it never appears.
        AddScannedRow(app, "sub/gamma.zip", "Gamma.zip");
        AddScannedRow(app, "junk.zip", kNoGoodMatchesText);
        AddScannedRow(app, "new.zip", "");
        AddScannedRow(app, "Beta (1992)(Firm).zip", kPerfectText);
    }

    // The fields are detailed, perfect, queue, site and download folder, in that order. The folder
    // keeps its trailing slash because queue lines append the game name straight after it, as in
    // /home/me/dl/A.zip.
    HaveMissOptions Options(bool detailed, bool perfect, bool queue) const {
        return {detailed, perfect, queue, "mysite", "/home/me/dl/"};
    }

    // The ui records every message shown; the tests compare ui.log, which holds kind and text, or
    // just the texts.
    FakeUi ui;
};

// Every line ends in CR LF. The date line is MondayAfternoon formatted as weekday, month, day,
// time, year, and the counts follow from MakeCollection.
const std::string kCounts = "Report generated on: Mon Feb 09 14:03:22 2015\r\n"
                            "You are missing 2 of 8 known files.\r\n"
                            "You have 1 perfect zips out of 8 known files.\r\n"
                            ".zip filename is incorrect: 1\r\n"
                            "CRC collisions: 1\r\n"
                            ".zip has extra files: 1\r\n"
                            ".zip is missing files: 1\r\n";

// The separator line, spelled out once so that the texts below read as the file does.
#define SEP "-----------------------------------\r\n"

// One line of the file a line.
// clang-format off
const std::string kDetails =
    "Detailed Report\r\n"
    SEP
    "--        Missing ZIP Files      --\r\n"
    SEP
    "Alpha (1991)(Firm).zip\r\n"
    "Theta.zip\r\n"
    SEP
    "--        Rename these           --\r\n"
    SEP
    "use Quillmark to rename zips that display as BROWN in the left hand window\r\n"
    "Gamma.zip\r\n"
    SEP
    "--        CRC collisions         --\r\n"
    SEP
    "Delta (1993).zip\r\n"
    SEP
    "--        ZIP has extra files    --\r\n"
    "use Quillmark to examine these zips to know which files are extra\r\n"
    SEP
    "Eps.zip\r\n"
    SEP
    "--        ZIP is missing files   --\r\n"
    "use Quillmark to examine these zips to know which files are missing\r\n"
    SEP
    "Zeta (1995)(X).zip\r\n";

// Beta is listed here even though a mark bit was set on its flags, because the kind is read from
// the result alone. This section only ever follows kDetails.
const std::string kPerfectList =
    SEP
    "--        Perfect Files          --\r\n"
    SEP
    "Beta (1992)(Firm).zip\r\n";

// Two lines: the third row was never scanned, so the fourth is not reached.
const std::string kScanResults =
    SEP
    "--        Scan Results           --\r\n"
    SEP
    "gamma.zip| Gamma.zip\r\n"
    "junk.zip| no good matches\r\n";
// clang-format on

TEST_F(HaveMissReportTest, ReportTextByteForByte) {
    // Each case pairs the two section options with the full text expected; the queue option stays
    // off throughout.
    struct Case {
        bool detailed, perfect;
        std::string text;
    };
    // Setting perfect without detailed adds nothing, as the second row shows: the perfect list
    // only comes after the detailed section.
    const Case cases[] = {
        {false, false, kCounts + kScanResults},
        {false, true, kCounts + kScanResults},
        {true, false, kCounts + kDetails + kScanResults},
        {true, true, kCounts + kDetails + kPerfectList + kScanResults},
    };
    // The collection is built once, and all four reports are made from the same app one after
    // another.
    MakeCollection();
    for (const Case& c : cases) {
        const HaveMissTexts texts =
            BuildHaveMissReport(app, Options(c.detailed, c.perfect, false), MondayAfternoon());
        // Streaming the two flags labels a failing case, for example "10" for detailed without
        // perfect.
        EXPECT_EQ(texts.report, c.text) << c.detailed << c.perfect;
        // With the queue option off, no queue text is built at all.
        EXPECT_EQ(texts.queue, "");
    }
    // BuildHaveMissReport takes no ui, and nothing reached this one; only WriteHaveMissReport
    // reports to the user.
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(HaveMissReportTest, QueueLineCarriesTheYearFromTheName) {
    // A Windows-style folder with backslashes is joined to the name as given, so the separator is
    // whatever the folder ends in.
    const HaveMissOptions options{false, false, true, "mysite", "d:\\dl\\"};
    // The year in "(1994)" becomes a folder in the server path, and the local target is the folder
    // followed by the name.
    EXPECT_EQ(DownloadQueueLine("Foo (1994)(Maker).zip", options),
              "0\x01"
              "5\x01\x02mysite\x01\x02-\x01/Tolvex/1994/Foo (1994)(Maker).zip\x01"
              "d:\\dl\\Foo (1994)(Maker).zip\x01"
              "99999999\r\n");
    // No year: an empty folder in the server path, and no warning.
    EXPECT_EQ(DownloadQueueLine("Foo.zip", options),
              "0\x01"
              "5\x01\x02mysite\x01\x02-\x01/Tolvex//Foo.zip\x01"
              "d:\\dl\\Foo.zip\x01"
              "99999999\r\n");
}

TEST_F(HaveMissReportTest, WritesBothFilesAndNamesThem) {
    MakeCollection();
    // Both files live in the test's temporary directory.
    const std::string report = dir.Sub("QMreport.txt");
    const std::string queue = dir.Sub("QMDownload.fqf");
    // The old text must be replaced entirely, not appended to or partly overwritten.
    WriteFile(report, "an older, longer report that must go entirely");

    // All three options are on, so every section is written and a queue file is produced.
    EXPECT_TRUE(
        WriteHaveMissReport(app, Options(true, true, true), report, queue, ui, MondayAfternoon()));
    EXPECT_EQ(ReadFile(report), kCounts + kDetails + kPerfectList + kScanResults);
    // Missing zips and zips missing files, in catalogue order.
    const HaveMissOptions options = Options(true, true, true);
    // Games with ResultNone and ResultMissing are both queued, in catalogue order: Alpha (index
    // 0), Zeta (5), then Theta (7), not grouped by kind.
    EXPECT_EQ(ReadFile(queue), DownloadQueueLine("Alpha (1991)(Firm).zip", options) +
                                   DownloadQueueLine("Zeta (1995)(X).zip", options) +
                                   DownloadQueueLine("Theta.zip", options));
    // The report message comes first, then the queue message worded "created too".
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Information, "File " + report + " created."},
                          {RecordedMessage::Information, "File " + queue + " created too."}}));

    // Without the queue option the queue file is left alone.
    ui.log.clear();
    // Giving the queue file known content shows it is neither truncated nor rewritten when the
    // queue is off.
    WriteFile(queue, "kept");
    EXPECT_TRUE(WriteHaveMissReport(app, Options(false, false, false), report, queue, ui,
                                    MondayAfternoon()));
    EXPECT_EQ(ReadFile(report), kCounts + kScanResults);
    EXPECT_EQ(ReadFile(queue), "kept");
    // MessageTexts drops the message kinds; here only one message appears, since no queue file is
    // written.
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"File " + report + " created."});
}

// A game name is a target path and a field of the queue: names that would leave the
// download folder or forge fields and lines are left out, and the user is told which.
// Names that only look alike are queued, and a hostile name of a game not queued is
// nobody's concern.
TEST_F(HaveMissReportTest, HostileNamesAreLeftOutOfTheQueueAndNamed) {
    struct Case {
        std::string name;
        bool queued;
    } const cases[] = {
        {"..\\..\\..\\Windows\\evil (1994).zip", false},
        {"../../.bashrc", false},
        {"sub\\..", false},
        {"..", false},
        {"Forged\x01"
         "5\x01\x02site.zip",
         false},
        {"Two\r\n0\x01lines.zip", false},
        {"Tab\there.zip", false},
        {"Del\x7f.zip", false},
        {"Fine (1994)(Maker).zip", true},
        {"Dots...zip", true},
        {"a..b\\c..\\..d.zip", true},
    };
    // ResultNone and ResultMissing both make a game a queue candidate, so every case here would be
    // queued if not for its name.
    for (const Case& c : cases)
        AddGameWithResult(c.name, c.queued ? ResultMissing : ResultNone);
    // A perfect game is never a queue candidate, so its ".." name draws no warning.
    AddGameWithResult("..\\perfect.zip", ResultPerfect);
    const std::string report = dir.Sub("QMreport.txt");
    const std::string queue = dir.Sub("QMDownload.fqf");

    const HaveMissOptions options = Options(false, false, true);
    EXPECT_TRUE(WriteHaveMissReport(app, options, report, queue, ui, MondayAfternoon()));
    // The expected queue is built from the safe names alone, in catalogue order.
    std::string queued;
    for (const Case& c : cases)
        if (c.queued)
            queued += DownloadQueueLine(c.name, options);
    EXPECT_EQ(ReadFile(queue), queued);
    // The warning sits between the two "created" messages. Control bytes are written as \x and two
    // upper-case hex digits, so CR becomes \x0D and DEL becomes \x7F. The names are joined by CR
    // LF with none after the last. ".." only counts as a whole path part, which is why
    // "Dots...zip" and "c..\..d" pass.
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Information, "File " + report + " created."},
                          {RecordedMessage::Warning,
                           "Left out of the download queue, as their names hold control bytes "
                           "or \"..\" parts:\r\n"
                           "..\\..\\..\\Windows\\evil (1994).zip\r\n"
                           "../../.bashrc\r\n"
                           "sub\\..\r\n"
                           "..\r\n"
                           "Forged\\x015\\x01\\x02site.zip\r\n"
                           "Two\\x0D\\x0A0\\x01lines.zip\r\n"
                           "Tab\\x09here.zip\r\n"
                           "Del\\x7F.zip"},
                          {RecordedMessage::Information, "File " + queue + " created too."}}));

    // Without the queue, nothing is left out.
    const HaveMissTexts texts = BuildHaveMissReport(app, Options(false, false, false), 0);
    // leftOut is only filled while a queue is being built.
    EXPECT_TRUE(texts.leftOut.empty());
}

// Games no scan has found since the catalogue was loaded count as missing, and are queued.
TEST_F(HaveMissReportTest, NothingScannedCountsEveryGameMissing) {
    // No scan result is set, so each game keeps the state it was loaded with.
    for (const char* name : {"A.zip", "B (1990).zip", "C.zip"})
        AddGame(app.catalog, name, {{"X.DAT", name}});
    // A time of 0 gives a date line that is not checked; the search below starts after it.
    const HaveMissTexts texts = BuildHaveMissReport(app, Options(false, false, true), 0);
    // The search runs from the CR LF that ends the date line through to the first separator, so
    // everything except the date is compared exactly.
    EXPECT_NE(texts.report.find("\r\nYou are missing 3 of 3 known files.\r\n"
                                "You have 0 perfect zips out of 3 known files.\r\n"
                                ".zip filename is incorrect: 0\r\n"
                                "CRC collisions: 0\r\n"
                                ".zip has extra files: 0\r\n"
                                ".zip is missing files: 0\r\n" SEP),
              std::string::npos)
        << texts.report;
    // A name without a year gives an empty server folder, "//"; B (1990) gets "/1990/".
    EXPECT_EQ(
        texts.queue,
        "0\x01"
        "5\x01\x02mysite\x01\x02-\x01/Tolvex//A.zip\x01/home/me/dl/A.zip\x01"
        "99999999\r\n"
        "0\x01"
        "5\x01\x02mysite\x01\x02-\x01/Tolvex/1990/B (1990).zip\x01/home/me/dl/B (1990).zip\x01"
        "99999999\r\n"
        "0\x01"
        "5\x01\x02mysite\x01\x02-\x01/Tolvex//C.zip\x01/home/me/dl/C.zip\x01"
        "99999999\r\n");
}

// A full disk must not leave half a report, nor claim one was made.
TEST_F(HaveMissReportTest, AFullDiskKeepsTheOldFilesAndSaysSo) {
    // Each name is 39 characters, so the missing list alone is 1000 × 41 bytes with CR LF, about
    // 41000 bytes. That is well beyond the 16384 bytes the small disk holds, and the queue lines
    // are longer still.
    for (int i = 0; i < 1000; ++i)
        AddGame(app.catalog, StrFormat("A game with a long enough name %04d.zip", i),
                {{"X.DAT", std::to_string(i)}});
    SmallDisk disk(dir.Sub("small"), 16 * 1024);
    const std::string report = dir.Sub("small/QMreport.txt");
    const std::string queue = dir.Sub("small/QMDownload.fqf");
    // The old contents must survive the failed write unchanged.
    WriteFile(report, "old report");
    WriteFile(queue, "old queue");

    // The disk only runs out of space while armed. This call uses the default time, since the text
    // is never compared.
    disk.Arm();
    const Status status = WriteHaveMissReport(app, Options(true, false, true), report, queue, ui);
    disk.Disarm();
    // The status is false, and its path names the report, the first file that could not be
    // written.
    EXPECT_FALSE(status);
    EXPECT_EQ(status.path(), report);
    // The queue is still attempted after the report fails. Each failure is a warning with the
    // disk's error text, and no "created" message appears.
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Warning,
                           "File " + report + " could not be written: " + disk.FullText()},
                          {RecordedMessage::Warning,
                           "File " + queue + " could not be written: " + disk.FullText()}}));
    EXPECT_EQ(ReadFile(report), "old report");
    EXPECT_EQ(ReadFile(queue), "old queue");
    // Only the two original files remain, so a failed write leaves no partial or extra file
    // behind.
    EXPECT_EQ(Names(dir.Sub("small")),
              (std::vector<std::string>{"QMDownload.fqf", "QMreport.txt"}));
}

} // namespace
} // namespace qm::test
