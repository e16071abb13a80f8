// SPDX-License-Identifier: GPL-3.0-or-later
// A FIFO named like a zip, a DAT or a job is not one: every reader of outside input
// refuses it as a file it cannot read, without waiting for a writer that never comes.
// Should one wait after all, the guard opens the other end after a second, so the test
// fails instead of hanging.
#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "catalogue/DatBuilder.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "support/FakeUi.h"
#include "support/FifoGuard.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"
#include "views/ZipContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::FakeProgress;
using test::FakeUi;
using test::ReturnsWithoutTheOtherEnd;
using test::TempDir;
using test::WriteFile;
using test::WriteZipFixture;

// Checks that a named pipe named like a zip, a DAT or a job file is refused by each reader that
// takes outside input. The fixture puts a real zip, good.zip, and a FIFO, x.zip, in the zips
// folder, and points both zipFolder and collectionFolder at that folder. Listing it therefore
// gives two zips, and the tests expect the FIFO in row 1. Each test wraps the reader in
// ReturnsWithoutTheOtherEnd on the FIFO's path, and expects it to return true. It then checks what
// the reader reported or wrote.
class FifoReadersTest : public ::testing::Test {
protected:
    FifoReadersTest() {
        // Headings are set as the main window sets them, so the rows have the columns that the
        // tests read by index, such as kZipFilename.
        app.zipList.SetHeadings(kZipListColumns);
        app.fileList.SetHeadings(kFileListColumns);
        app.datList.SetHeadings(kDatListColumns);
        // The trailing slash is kept, and the builder test scans collectionFolder, which is this
        // same folder.
        app.zipFolder = temp.Sub("zips") + "/";
        app.collectionFolder = app.zipFolder;
        WriteZipFixture(temp.Sub("zips/good.zip"), {{"GOOD.TXT", "good"}});
        // The FIFO sits next to good.zip, so every listing, scan and build of the folder meets it.
        EXPECT_EQ(::mkfifo(temp.Sub("zips/x.zip").c_str(), 0644), 0);
    }

    TempDir temp;
    CMainApp app;
    ZipMatcher matcher{app};
    FakeUi ui;
    FakeProgress progress;
};

TEST_F(FifoReadersTest, TheScanListsAFifoZipWithNoEntries) {
    ListZips(app);
    // Both files count as zips by their names alone, so the FIFO is listed before anything opens
    // it.
    ASSERT_EQ(app.zipCount, 2);
    // The scan must come back on its own, since a scan that waited on the pipe would block until
    // the guard's writer arrived.
    EXPECT_TRUE(ReturnsWithoutTheOtherEnd(temp.Sub("zips/x.zip"),
                                          [&] { ScanAll(app, matcher, progress); }));
    EXPECT_EQ(app.zipList.GetItemText(1, kZipFilename), "x.zip");
    // The FIFO is listed with no entries, so it gets the no-good-matches text and a matched count
    // of 0.
    EXPECT_EQ(app.zipList.GetItemText(1, kZipNewFilename), kNoGoodMatchesText);
    EXPECT_EQ(app.zipList.GetItemText(1, kZipMatched), "0");
}

TEST_F(FifoReadersTest, TheContentsViewCannotOpenAFifoZip) {
    ListZips(app);
    // Row 1 is the FIFO, so this selects it as the zip whose contents are shown.
    app.zipList.SetSelected(1, true);
    Status status;
    EXPECT_TRUE(ReturnsWithoutTheOtherEnd(temp.Sub("zips/x.zip"),
                                          [&] { status = OpenZipContents(app, matcher, ui); }));
    // A failed open gives a false status, exactly one message and an empty file list.
    EXPECT_FALSE(status);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"There's something goofy with this file. - can't open it!"});
    EXPECT_EQ(app.fileList.GetItemCount(), 0);
}

TEST_F(FifoReadersTest, TheBuilderWritesAFifoZipAsAZipThatCannotBeRead) {
    app.datPath = temp.Sub("out.dat");
    // The DAT holds a header only, and the builder appends one game block per zip after it.
    WriteFile(app.datPath, "Q (\r\n)");
    DatBuilder builder(app.datPath, app.collectionFolder, ui, progress);
    builder.quiet = true;
    EXPECT_TRUE(
        ReturnsWithoutTheOtherEnd(temp.Sub("zips/x.zip"), [&] { builder.ScanCollection(); }));
    // good.zip gets its one file line, while x.zip still gets a game block with no file lines in
    // it. Each block starts with CRLF, which puts a blank line between blocks.
    EXPECT_EQ(test::ReadFile(app.datPath),
              "Q (\r\n)\r\ngame (\r\n\tname \"good.zip\"\r\n\tfile ( name GOOD.TXT size 4 date " +
                  FormatDosDate(test::FixtureDosDate) +
                  StrFormat(" crc %08x )\r\n)\r\n", test::Crc32("good")) +
                  "\r\ngame (\r\n\tname \"x.zip\"\r\n)\r\n");
}

TEST_F(FifoReadersTest, AFifoDatCannotBeOpened) {
    app.datPath = temp.Sub("fifo.dat");
    // This is a second FIFO, standing in the place of the DAT file itself.
    ASSERT_EQ(::mkfifo(app.datPath.c_str(), 0644), 0);
    Status status;
    EXPECT_TRUE(
        ReturnsWithoutTheOtherEnd(app.datPath, [&] { status = LoadDat(app, ui, progress); }));
    // A FIFO DAT gives NotFound with its path, and the message tells the user to browse to the
    // file in settings.
    EXPECT_EQ(status, Status(StatusCode::NotFound, app.datPath));
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Failed to open dat file:" + app.datPath +
                                       "\r\nGo to settings to browse to your .dat file."});
}

// A job file that cannot be read does nothing, as one that is missing.
TEST_F(FifoReadersTest, AFifoJobDoesNothing) {
    const std::string job = temp.Sub("job.txt");
    ASSERT_EQ(::mkfifo(job.c_str(), 0644), 0);
    bool done = false;
    // RunMakeDatJob returns true and logs nothing, just as it does when the job file is missing.
    EXPECT_TRUE(ReturnsWithoutTheOtherEnd(job, [&] { done = RunMakeDatJob(app, ui, job); }));
    EXPECT_TRUE(done);
    EXPECT_EQ(ui.log, std::vector<test::RecordedMessage>{});
}

} // namespace
} // namespace qm
