// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MakeDatJob.h"

#include "app/CMainApp.h"
#include "app/CommandLine.h"
#include "support/FakeUi.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::FakeUi;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using test::WriteZipFixture;

// 2015-02-08 14:05 local time.
std::time_t SundayAfternoon() {
    // Tests the -makedat job: which command lines select it, which file it reads, its date stamp,
    // and how RunMakeDatJob parses the <target>, <header> and <paths> sections and writes the DAT.
    // The fixture writes each job's text to job.txt in a temp folder. It runs the job with the
    // fixed time from SundayAfternoon, so __DATE__ always becomes the same stamp. Failures are
    // checked through the FakeUi message log, and Names lists a folder so a test can see that no
    // work file was left beside the target.
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 115 and 1 give 2015 and February.
    tm.tm_year = 115;
    tm.tm_mon = 1;
    tm.tm_mday = 8;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    // -1 lets mktime decide whether daylight saving applies, so the result is 14:05 local time in
    // any zone.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class MakeDatJobTest : public ::testing::Test {
protected:
    std::string Job(const std::string& target, const std::string& header,
                    const std::string& paths) {
        // Each closing tag is followed by LF, and the header text sits directly between its tags,
        // so a test controls every blank around it.
        return "<target>" + target + "</target>\n<header>" + header + "</header>\n<paths>\n" +
               paths + "</paths>\n";
    }
    bool Run(const std::string& jobText) {
        WriteFile(jobPath, jobText);
        return RunMakeDatJob(app, ui, jobPath, SundayAfternoon());
    }
    // The names in a folder, to see that no work file was left behind.
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // The names are sorted because directory_iterator gives no order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir temp;
    std::string jobPath = temp.Sub("job.txt");
    std::string dat = temp.Sub("out.dat");
    CMainApp app;
    FakeUi ui;
};

TEST(CommandLineTest, MakedatAnywhereSelectsTheJob) {
    const struct {
        std::vector<std::string> parameters;
        bool job;
    } cases[] = {
        {{"-makedat", "job.txt"}, true},
        {{"job.txt", "-makedat"}, true},
        {{"-makedatx"}, true},
        {{"/tmp/x-makedat/job.txt"}, true},
        {{"-MAKEDAT", "job.txt"}, false},
        {{"-make", "dat"}, false},
        {{}, false},
    };
    // Any parameter containing "-makedat" selects the job, even as part of a path or with a
    // suffix. The match is case-sensitive, and "-make" "dat" as two words does not match.
    for (const auto& c : cases)
        EXPECT_EQ(IsMakeDatCommandLine(c.parameters), c.job)
            << ::testing::PrintToString(c.parameters);
}

TEST(CommandLineTest, TheJobFileIsTheFirstNameNotAnOption) {
    const struct {
        std::vector<std::string> parameters;
        std::string path;
    } cases[] = {
        {{"-makedat", "jobs/nightly.txt"}, "/opt/qm/jobs/nightly.txt"},
        {{"-makedat", "/data/jobs/nightly.txt", "other.txt"}, "/data/jobs/nightly.txt"},
        {{"-x", "-makedat", "j.txt"}, "/opt/qm/j.txt"},
        {{"-makedat"}, "/opt/qm/"}, // the program folder itself: it cannot be read
    };
    // The first parameter not starting with "-" is the job. A relative name is joined to the given
    // program folder, and an absolute one is kept. With no such name, the result is the program
    // folder plus "/".
    for (const auto& c : cases)
        EXPECT_EQ(JobFileFromCommandLine(c.parameters, "/opt/qm"), c.path)
            << ::testing::PrintToString(c.parameters);
}

TEST(CommandLineTest, ProgramFolderIsTheExecutablesFolder) {
    std::string folder = ProgramFolderOfExecutable(nullptr);
    // /proc/self/exe is Linux's link to the running test binary, and canonical resolves it before
    // its parent is taken.
    EXPECT_EQ(folder, fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(DateStampTest, NamesTheDayInFull) {
    // The stamp gives the weekday and month in full, a two-digit day, then "@" and the 24-hour
    // time.
    EXPECT_EQ(MakeDatDateStamp(SundayAfternoon()), "Sunday, February 08, 2015@14:05");
}

TEST_F(MakeDatJobTest, ReplacesEveryDateAndTrimsTheHeaderWithCrLf) {
    // The target has blanks and an LF around it, and the header has blank lines and blanks around
    // it. Both are trimmed, every __DATE__ is replaced (in the file name too), and each LF in the
    // header becomes CRLF.
    Run(Job(" " + temp.Sub("out __DATE__.dat") + " \n",
            "\n\n  Quillmark (\n\tName:Set\n\tDate: __DATE__ and __DATE__\n)  \n\n", ""));
    EXPECT_TRUE(ui.log.empty());
    std::string stamp = "Sunday, February 08, 2015@14:05";
    EXPECT_EQ(app.datPath, temp.Sub("out " + stamp + ".dat"));
    EXPECT_EQ(ReadFile(app.datPath),
              "Quillmark (\r\n\tName:Set\r\n\tDate: " + stamp + " and " + stamp + "\r\n)");
}

TEST_F(MakeDatJobTest, CrLfJobsReadLikeLfJobs) {
    std::string job = Job(dat, "\nQuillmark (\n\tName:x\n)\n", "");
    // Every LF, including those after the tags, becomes CRLF, and the DAT must come out the same.
    Run(ReplaceAll(job, "\n", "\r\n"));
    EXPECT_EQ(ReadFile(dat), "Quillmark (\r\n\tName:x\r\n)");
}

TEST_F(MakeDatJobTest, ARelativeJobNameIsReadBelowTheProgramFolder) {
    // The job name below is relative, so it resolves under this folder.
    app.programFolder = temp.Sub();
    WriteFile(temp.Sub("jobs/nightly.txt"), Job(dat, "Q (\n)", ""));
    RunMakeDatJob(app, ui,
                  JobFileFromCommandLine({"-makedat", "jobs/nightly.txt"}, app.programFolder),
                  SundayAfternoon());
    EXPECT_EQ(ReadFile(dat), "Q (\r\n)");
}

TEST_F(MakeDatJobTest, ScansEachFolderLineOnceSkippingCommentsAndBlanks) {
    WriteZipFixture(temp.Sub("g1/foo.zip"), {{"A.TXT", "x"}});
    WriteZipFixture(temp.Sub("g1/sub/b.zip"), {{"B.TXT", "x"}});
    WriteZipFixture(temp.Sub("old/old.zip"), {{"O.TXT", "x"}});
    WriteZipFixture(temp.Sub("g2/foo.zip"), {{"C.TXT", "x"}});
    WriteZipFixture(temp.Sub("after/late.zip"), {{"L.TXT", "x"}});
    // This job has a blank line between sections, an indented <paths> with a path on the same
    // line, ';' comments with and without leading blanks, and blank and whitespace-only lines. It
    // also names a missing folder, lists g2 with a slash and trailing blanks, and has an indented
    // "</paths>" that ends the list, so "after" is never scanned.
    std::string job = "<target>" + dat + "</target>\n\n<header>Q (\n)</header>\n  <paths>" +
                      temp.Sub("g1") + "\n;" + temp.Sub("old") + "\n   ; " + temp.Sub("old") +
                      "\n\n  \t\n" + temp.Sub("missing") + "\n  " + temp.Sub("g2") +
                      "/  \n  </paths>  \n" + temp.Sub("after") + "\n</paths>\n";
    Run(job);
    // The only message is the duplicate foo.zip, and the missing folder is passed over in silence.
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Duplicate file detected and skipped!\r\nfoo.zip"});
    const char* line = "\tfile ( name %s size 1 date 2010/04/10 12:00:00 crc 8cdc1683 )\r\n";
    EXPECT_EQ(ReadFile(dat),
              "Q (\r\n)" +
                  ("\r\ngame (\r\n\tname \"foo.zip\"\r\n" + StrFormat(line, "A.TXT") + ")\r\n") +
                  ("\r\ngame (\r\n\tname \"b.zip\"\r\n" + StrFormat(line, "B.TXT") + ")\r\n"));
    // collectionFolder ends as the last folder scanned, g2, trimmed and with one trailing slash.
    EXPECT_EQ(app.collectionFolder, temp.Sub("g2") + "/");
}

TEST_F(MakeDatJobTest, ATargetThatCannotBeWrittenIsRefusedAndLeftAlone) {
    WriteZipFixture(temp.Sub("g/a.zip"), {{"A.TXT", "x"}});
    ASSERT_EQ(::mkfifo(temp.Sub("fifo.dat").c_str(), 0666), 0);
    fs::create_directory(temp.Sub("folder.dat"));
    const struct {
        std::string target, reason;
    } cases[] = {
        {temp.Sub("no folder/out.dat"), "No such file or directory"},
        {temp.Sub("fifo.dat"), "Not a regular file"},
        {temp.Sub("folder.dat"), "Not a regular file"},
    };
    // Each bad target makes Run return false with a reason after CRLF. A missing parent folder
    // gives the system's error text, while a FIFO or a folder is refused as not a regular file.
    for (const auto& c : cases) {
        ui.log.clear();
        EXPECT_FALSE(Run(Job(c.target, "Q (\n)", temp.Sub("g") + "\n")));
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Failed to open dat file:" +
                                                              c.target + "\r\n" + c.reason});
    }
    // The FIFO and the folder are left as they were, and no new file appears beside them.
    EXPECT_TRUE(fs::is_fifo(temp.Sub("fifo.dat")));
    EXPECT_TRUE(fs::is_empty(temp.Sub("folder.dat")));
    EXPECT_EQ(Names(temp.Sub()),
              (std::vector<std::string>{"fifo.dat", "folder.dat", "g", "job.txt"}));
}

// A full disk must not turn a good catalogue into half of one.
TEST_F(MakeDatJobTest, AFullDiskLeavesTheOldDatAsItWas) {
    test::SmallDisk disk(temp.Sub("small"), 64 * 1024);
    const std::string target = temp.Sub("small/dos.dat");
    const std::string old = "Q (\r\n)\r\ngame (\r\n\tname \"old.zip\"\r\n)\r\n";
    WriteFile(target, old);
    std::vector<test::ZipFixtureEntry> entries;
    // Each file line is about 70 bytes, so 2000 of them come to well over the 64 * 1024 bytes of
    // the small disk.
    for (int i = 0; i < 2000; ++i)
        entries.push_back({StrFormat("FILE%04d.DAT", i), std::to_string(i)});
    WriteZipFixture(temp.Sub("g/big.zip"), entries);

    disk.Arm();
    const bool done = Run(Job(target, "Q (\n)", temp.Sub("g") + "\n"));
    disk.Disarm();
    EXPECT_FALSE(done);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Failed to write dat file:" + target +
                                                          "\r\n" + disk.FullText()});
    // The old DAT keeps its bytes, and no work file remains beside it.
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(Names(temp.Sub("small")), std::vector<std::string>{"dos.dat"});
}

// A link to the catalogue stays a link; the file it points to gets the new catalogue and
// keeps its permissions.
TEST_F(MakeDatJobTest, ALinkedTargetIsReplacedWhereItPoints) {
    WriteFile(temp.Sub("real/dos.dat"), "old");
    ::chmod(temp.Sub("real/dos.dat").c_str(), 0640);
    // dat is a link to real/dos.dat, a file with mode 0640.
    fs::create_symlink(temp.Sub("real/dos.dat"), dat);
    EXPECT_TRUE(Run(Job(dat, "Q (\n)", "")));
    EXPECT_TRUE(fs::is_symlink(dat));
    EXPECT_EQ(ReadFile(temp.Sub("real/dos.dat")), "Q (\r\n)");
    // After the run, the file still has owner read and write and group read, the same 0640 it had
    // before.
    EXPECT_EQ(fs::status(temp.Sub("real/dos.dat")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(temp.Sub("real")), std::vector<std::string>{"dos.dat"});
}

TEST_F(MakeDatJobTest, UnreadableOrEmptyJobsDoNothingSilently) {
    WriteFile(temp.Sub("empty.txt"), "");
    // A missing file, a folder and an empty file each do nothing: no message is logged and datPath
    // stays empty.
    for (const std::string& path : {temp.Sub("missing.txt"), temp.Sub(), temp.Sub("empty.txt")}) {
        RunMakeDatJob(app, ui, path, SundayAfternoon());
        EXPECT_TRUE(ui.log.empty()) << path;
        EXPECT_TRUE(app.datPath.empty()) << path;
    }
}

TEST_F(MakeDatJobTest, MalformedJobsAreReportedAndWriteNothing) {
    WriteZipFixture(temp.Sub("g/a.zip"), {{"A.TXT", "x"}});
    std::string t = "<target>" + dat + "</target>", h = "<header>Q (\n)</header>",
                p = "<paths>\n" + temp.Sub("g") + "\n";
    const struct {
        std::string job;
        std::string error;
    } cases[] = {
        {"junk\n" + t + h + p + "</paths>\n", "it must begin with \"<target>\""},
        {"<target>" + dat + h + p + "</paths>\n", "\"</target>\" not found"},
        {"<target>  </target>" + h + p + "</paths>\n", "no target file named"},
        {t + p + "</paths>\n", "\"<header>\" not found"},
        {t + "<header>Q (\n)" + p + "</paths>\n", "\"</header>\" not found"},
        {t + h + temp.Sub("g") + "\n</paths>\n", "\"<paths>\" not found"},
        {t + h + p, "no line \"</paths>\""},
        {t + h + p + "x </paths>\n", "no line \"</paths>\""},
    };
    // Each case breaks one rule. The text must start with <target>, which must close and name a
    // non-blank file. <header> and </header> must follow, then <paths>, and the list must end with
    // a line that is "</paths>" after trimming; "x </paths>" is not such a line.
    for (const auto& c : cases) {
        ui.log.clear();
        EXPECT_FALSE(Run(c.job));
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"Job file not carried out, " + c.error + ":" + jobPath})
            << c.job;
        // A malformed job never creates the target file.
        EXPECT_FALSE(fs::exists(dat)) << c.job;
    }
}

TEST_F(MakeDatJobTest, ASecondRunRewritesTheSameFile) {
    WriteZipFixture(temp.Sub("g/a.zip"), {{"A.TXT", "x"}});
    std::string job = Job(dat, "Q (\n)", temp.Sub("g") + "\n");
    Run(job);
    std::string first = ReadFile(dat);
    // A fresh CMainApp shows that the second run needs no state from the first, and it overwrites
    // the file without a message.
    CMainApp again;
    RunMakeDatJob(again, ui, jobPath, SundayAfternoon());
    EXPECT_EQ(ReadFile(dat), first);
    EXPECT_TRUE(ui.log.empty());
}

} // namespace
} // namespace qm
