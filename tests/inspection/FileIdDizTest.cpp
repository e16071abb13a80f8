// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileIdDiz.h"
#include "support/FakeUi.h"
#include "support/FaultyFileOps.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// Each case pairs a zip name given to WriteFileIdDiz with the exact bytes file_id.diz must then
// hold.
struct DizCase {
    std::string name;
    std::string bytes;
};

// Every expected text has eight CRLF-ended lines: the zip's own name, then Name, Version,
// Language/Country, Flags, Year, Publisher and Genre(s). A name without version or language tags
// still gets Version 1.0 and English, so even the empty name yields all eight lines with only
// those two filled.
const std::vector<DizCase> kDizCases = {
    {"Alpha Quest v1.1 (1992)(Maker Soft)(De)[!][a2][Adventure].zip",
     "Alpha Quest v1.1 (1992)(Maker Soft)(De)[!][a2][Adventure].zip\r\n"
     "Name:Alpha Quest\r\n"
     "Version:1.1\r\n"
     "Language/Country:German\r\n"
     "Flags:Known good dump!, Alternate version 2\r\n"
     "Year:1992\r\n"
     "Publisher:Maker Soft\r\n"
     "Genre(s):Adventure\r\n"},
    {"Beta (1994)(Firm).zip", "Beta (1994)(Firm).zip\r\n"
                              "Name:Beta\r\n"
                              "Version:1.0\r\n"
                              "Language/Country:English\r\n"
                              "Flags:\r\n"
                              "Year:1994\r\n"
                              "Publisher:Firm\r\n"
                              "Genre(s):\r\n"},
    // Only the zip's own name is described.
    {"sub\\Beta (1994)(Firm).zip", "Beta (1994)(Firm).zip\r\n"
                                   "Name:Beta\r\n"
                                   "Version:1.0\r\n"
                                   "Language/Country:English\r\n"
                                   "Flags:\r\n"
                                   "Year:1994\r\n"
                                   "Publisher:Firm\r\n"
                                   "Genre(s):\r\n"},
    {"", "\r\nName:\r\nVersion:1.0\r\nLanguage/Country:English\r\nFlags:\r\nYear:\r\n"
         "Publisher:\r\nGenre(s):\r\n"},
};

// Runs EightLinesByteForByte once per DizCase, each in a fresh temporary folder.
class FileIdDizBytesTest : public ::testing::TestWithParam<DizCase> {};

TEST_P(FileIdDizBytesTest, EightLinesByteForByte) {
    TempDir dir;
    FakeUi ui;
    EXPECT_EQ(WriteFileIdDiz(GetParam().name, dir.Sub(), ui), Status::Ok());
    // The whole file is compared, so a missing final CRLF or any extra byte fails.
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Names, FileIdDizBytesTest, ::testing::ValuesIn(kDizCases));

// "[a]" with no digit makes the flags line take the following "]" as the version. The warning
// names only the zip's own name without the "games\" folder, and the write still returns Ok.
TEST(FileIdDizTest, WarningsNameTheZipAndTheFileIsWrittenAllTheSame) {
    TempDir dir;
    FakeUi ui;
    EXPECT_EQ(WriteFileIdDiz("games\\Delta (1993)(Firm)[a][Action].zip", dir.Sub(), ui),
              Status::Ok());
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Please rename Delta (1993)(Firm)[a][Action].zip"});
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")), "Delta (1993)(Firm)[a][Action].zip\r\n"
                                                "Name:Delta\r\n"
                                                "Version:1.0\r\n"
                                                "Language/Country:English\r\n"
                                                "Flags:Alternate version ]\r\n"
                                                "Year:1993\r\n"
                                                "Publisher:Firm\r\n"
                                                "Genre(s):Action\r\n");
}

TEST(FileIdDizTest, ReplacesAnOlderFileWholeAndLeavesNothingElse) {
    TempDir dir;
    // The old content is 5000 bytes, far longer than the new text, so leftover bytes past the new
    // end would show in the comparison.
    WriteFile(dir.Sub("file_id.diz"), std::string(5000, 'x'));
    FakeUi ui;
    // The folder is passed with a trailing "/" here, while the other tests pass it without one.
    EXPECT_EQ(WriteFileIdDiz("Beta (1994)(Firm).zip", dir.Sub() + "/", ui), Status::Ok());
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")), kDizCases[1].bytes);
    // Exactly one directory entry: no temporary or extra file remains beside file_id.diz.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file that cannot be written shows no message: the Status says why and an older file
// stays as it was.
TEST(FileIdDizTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    TempDir dir;
    WriteFile(dir.Sub("file_id.diz"), "old\r\n");
    FakeUi ui;
    // Index of the first Write call, found by the traced run so the fault can target it without
    // hard-coding the call sequence.
    size_t write = 0;
    {
        FaultyFileOps trace;
        WriteFileIdDiz("Beta (1994)(Firm).zip", dir.Sub(), ui);
        // at() throws if no Write is recorded, which fails the test.
        while (trace.calls().at(write).kind != FaultyFileOps::Kind::Write)
            ++write;
    }
    // The traced run replaced the file with the Beta text, so "old" is restored before the failing
    // run.
    WriteFile(dir.Sub("file_id.diz"), "old\r\n");
    {
        FaultyFileOps ops;
        // Fails the call one index past the first recorded Write with ENOSPC.
        ops.FailCall(write + 1, ENOSPC);
        const Status status = WriteFileIdDiz("Beta (1994)(Firm).zip", dir.Sub(), ui);
        // On a mismatch the whole Status is printed, not only its code.
        EXPECT_EQ(status.code(), StatusCode::WriteFailed) << ::testing::PrintToString(status);
        EXPECT_EQ(status.systemError(), ENOSPC);
    }
    EXPECT_TRUE(ui.log.empty());
    // After the failed write the old bytes are still in place and, per the next line, no other
    // file was left behind.
    EXPECT_EQ(ReadFile(dir.Sub("file_id.diz")), "old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    fs::create_directory(dir.Sub("folder/"));
    // A directory named file_id.diz makes the target exist but not be a regular file.
    fs::create_directory(dir.Sub("folder/file_id.diz"));
    EXPECT_EQ(WriteFileIdDiz("Beta (1994)(Firm).zip", dir.Sub("folder"), ui).code(),
              StatusCode::NotRegularFile);
    // A folder that does not exist reports ENOENT through systemError().
    EXPECT_EQ(WriteFileIdDiz("Beta (1994)(Firm).zip", dir.Sub("missing"), ui).systemError(),
              ENOENT);
    // Neither of these two failures shows a message either.
    EXPECT_TRUE(ui.log.empty());
}

} // namespace
