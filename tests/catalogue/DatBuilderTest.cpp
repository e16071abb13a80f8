// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatBuilder.h"
#include "util/DosTime.h"
#include "zip/FileUtils.h"

#include "app/CMainApp.h"
#include "catalogue/DatReader.h"
#include "support/FakeUi.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "views/DatView.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm {
namespace {

using test::FakeProgress;
using test::FakeUi;
using test::ReadFile;
using test::RecordedMessage;
using test::TempDir;
using test::WriteFile;
using test::WriteZipFixture;

// Each test builds a collection under "g/" and writes to out.dat in a fresh folder.
class DatBuilderTest : public ::testing::Test {
protected:
    DatBuilderTest() : builder(app.datPath, app.collectionFolder, ui, progress) {
        app.collectionFolder = temp.Sub("g") + "/";
        app.datPath = temp.Sub("out.dat");
    }

    TempDir temp;
    CMainApp app;
    FakeUi ui;
    FakeProgress progress;
    DatBuilder builder;
};

// The two foo.zip files sit in different subfolders. The second is a duplicate by file name: it is
// warned about and left out of the file, yet still counted among the 3 zips.
TEST_F(DatBuilderTest, ShowsProgressAndTheSummaryWordForWord) {
    WriteZipFixture(temp.Sub("g/a/foo.zip"), {{"FOO.EXE", "MZ fake exe"}});
    WriteZipFixture(temp.Sub("g/b/foo.zip"), {{"OTHER.EXE", "x"}});
    WriteZipFixture(temp.Sub("g/c.zip"), {{"C1.TXT", "hello"}, {"C2.TXT", "zeta"}});
    builder.recursive = true;
    builder.ScanCollection();

    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{
                  {RecordedMessage::Warning, "Duplicate file detected and skipped!\r\nfoo.zip"},
                  {RecordedMessage::Information,
                   "Finished!\r\n" + app.datPath +
                       " created.\r\n.DAT contains 3 zip files with 3 files (roms)"}}));
    // Progress opens with an empty item, then names each zip by its path relative to the
    // collection folder.
    const std::string scanning = "Scanning files, hang on...";
    EXPECT_EQ(progress.texts,
              (std::vector<std::pair<std::string, std::string>>{{scanning, ""},
                                                                {scanning, "a/foo.zip"},
                                                                {scanning, "b/foo.zip"},
                                                                {scanning, "c.zip"}}));
    EXPECT_FALSE(progress.open);
    // The scan writes no header. It only appends blocks, creating the file when it is missing.
    EXPECT_EQ(ReadFile(app.datPath), "\r\ngame (\r\n"
                                     "\tname \"foo.zip\"\r\n"
                                     "\tfile ( name FOO.EXE size 11 date 2010/04/10 12:00:00 crc "
                                     "66285833 )\r\n"
                                     ")\r\n"
                                     "\r\ngame (\r\n"
                                     "\tname \"c.zip\"\r\n"
                                     "\tfile ( name C1.TXT size 5 date 2010/04/10 12:00:00 crc "
                                     "3610a686 )\r\n"
                                     "\tfile ( name C2.TXT size 4 date 2010/04/10 12:00:00 crc "
                                     "1a3c7b13 )\r\n"
                                     ")\r\n");
}

// Quiet mode shows no messages and no progress. Without recursion, sub/deep.zip is not written.
TEST_F(DatBuilderTest, QuietAndNotRecursiveScansOnlyTheFolderItself) {
    WriteZipFixture(temp.Sub("g/sub/deep.zip"), {{"D.TXT", "x"}});
    WriteZipFixture(temp.Sub("g/top.zip"), {{"T.TXT", "x"}});
    builder.quiet = true;
    builder.ScanCollection();
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_EQ(ReadFile(app.datPath),
              "\r\ngame (\r\n\tname \"top.zip\"\r\n"
              "\tfile ( name T.TXT size 1 date 2010/04/10 12:00:00 crc 8cdc1683 )\r\n)\r\n");
}

// With no zips, the summary is still shown with zero counts and the file keeps its exact contents.
TEST_F(DatBuilderTest, AnEmptyFolderReportsNoZips) {
    std::filesystem::create_directories(temp.Sub("g"));
    WriteFile(app.datPath, "Quillmark (\r\n)");
    builder.ScanCollection();
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Finished!\r\n" + app.datPath +
                                                          " created.\r\n.DAT contains 0 zip "
                                                          "files with 0 files (roms)"});
    EXPECT_EQ(ReadFile(app.datPath), "Quillmark (\r\n)");
}

// A file that cannot be read as a zip still gets a block carrying only its name, and returns 0
// entries.
TEST_F(DatBuilderTest, AnUnreadableZipGetsAnEmptyBlockAndCountsAsSeen) {
    WriteFile(temp.Sub("g/bad.zip"), "this is not a zip");
    EXPECT_EQ(builder.AddZipToDat("bad.zip"), 0);
    // A different path with the same file name counts as a duplicate: only a warning is shown and
    // nothing is written.
    EXPECT_EQ(builder.AddZipToDat("missing/bad.zip"), 0);
    EXPECT_EQ(ReadFile(app.datPath), "\r\ngame (\r\n\tname \"bad.zip\"\r\n)\r\n");
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Duplicate file detected and skipped!\r\nbad.zip"});
}

// "x.ZIP" and "X.zip" both get blocks, so the duplicate check tells names apart by case.
TEST_F(DatBuilderTest, NamesKeepTheirCaseAndFoldersTheirBackslash) {
    WriteZipFixture(temp.Sub("g/x.ZIP"), {{"DATA/", ""},
                                          {"DATA/A.BIN", std::string("\x00\x01\x02", 3)},
                                          {"READ ME.TXT", "hello", 0x46E1BF7D}});
    WriteZipFixture(temp.Sub("g/X.zip"), {});
    // The result counts the entries written: the folder entry and two files.
    EXPECT_EQ(builder.AddZipToDat("x.ZIP"), 3);
    EXPECT_EQ(builder.AddZipToDat("X.zip"), 0); // no entries, but a different name
    EXPECT_TRUE(ui.log.empty());
    // The folder entry becomes "DATA\\" with size 0 and crc 00000000. An entry given its own date
    // keeps it; the others carry the fixture's date.
    EXPECT_EQ(ReadFile(app.datPath),
              "\r\ngame (\r\n\tname \"x.ZIP\"\r\n"
              "\tfile ( name DATA\\ size 0 date 2010/04/10 12:00:00 crc 00000000 )\r\n"
              "\tfile ( name DATA\\A.BIN size 3 date 2010/04/10 12:00:00 crc 0854897f )\r\n"
              "\tfile ( name READ ME.TXT size 5 date 2015/07/01 23:59:58 crc 3610a686 )\r\n"
              ")\r\n"
              "\r\ngame (\r\n\tname \"X.zip\"\r\n)\r\n");
}

// Line ends become CR LF. When the file cannot be opened, a message names the path.
TEST_F(DatBuilderTest, AppendToDatWritesCrLfOrWarns) {
    builder.AppendToDat("a\nb\n");
    EXPECT_EQ(ReadFile(app.datPath), "a\r\nb\r\n");
    app.datPath = temp.Sub("no such folder/out.dat");
    builder.AppendToDat("lost\n");
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Failed to open dat file:" + app.datPath});
}

// The builder's output, read back by the loader, keeps each file's name, size, crc and date as
// they are in the zip.
TEST_F(DatBuilderTest, WhatItWritesLoadsBackWhole) {
    WriteZipFixture(temp.Sub("g/one.zip"), {{"READ ME.TXT", "hello", 0x46E1BF7D},
                                            {"DATA/", ""},
                                            {"DATA/A.BIN", std::string("\x00\x01\x02", 3)}});
    WriteZipFixture(temp.Sub("g/sub/two.zip"), {{"X.TXT", "x"}});
    WriteFile(app.datPath, "Quillmark (\r\n\tName:T\r\n)");
    builder.quiet = true;
    builder.recursive = true;
    builder.ScanCollection();
    LoadDat(app, ui, progress);
    EXPECT_TRUE(ui.log.empty());
    ASSERT_EQ(app.catalog.gameCount, 2);
    // Four files: three from one.zip and one from two.zip.
    EXPECT_EQ(app.catalog.fileCount, 4);
    const DatGame& one = app.catalog.games.at(0);
    EXPECT_EQ(one.name, "one.zip");
    ASSERT_EQ(one.files.size(), 3u);
    // The expected files in their order inside the zip, each with its exact date.
    const struct {
        const char* name;
        int32_t size;
        uint32_t crc, date;
    } files[] = {{"READ ME.TXT", 5, 0x3610a686, 0x46E1BF7D},
                 {"DATA\\", 0, 0, test::FixtureDosDate},
                 {"DATA\\A.BIN", 3, 0x0854897f, test::FixtureDosDate}};
    for (int i = 0; i < 3; ++i) {
        const DatFile& f = one.files.at(i);
        EXPECT_EQ(f.name(), files[i].name);
        EXPECT_EQ(f.size, files[i].size);
        EXPECT_EQ(f.crc, files[i].crc);
        EXPECT_EQ(f.dosDateTime, files[i].date);
    }
    EXPECT_EQ(app.catalog.games.at(1).name, "two.zip");
}

// The format cannot carry a quote inside a name: such a zip would load as another game.
TEST_F(DatBuilderTest, AZipNameWithAQuoteIsLeftOut) {
    WriteZipFixture(temp.Sub("g/a\"b.zip"), {{"A.TXT", "a"}});
    WriteZipFixture(temp.Sub("g/c.zip"), {{"C.TXT", "c"}});
    WriteFile(app.datPath, "Quillmark (\r\n\tName:T\r\n)");
    builder.ScanCollection();
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{"Zip name with a double quote skipped!\r\na\"b.zip",
                                        "Finished!\r\n" + app.datPath +
                                            " created.\r\n.DAT contains 2 zip files with 1 "
                                            "files (roms)"}));
    ui.log.clear();
    LoadDat(app, ui, progress);
    ASSERT_EQ(app.catalog.gameCount, 1);
    EXPECT_EQ(app.catalog.games.at(0).name, "c.zip");
}

// A file name is written unquoted: one holding a line break could write lines of its own,
// another game among them. Such a zip, and a zip whose own name holds a control byte, is
// left out with a warning naming it; the next zip of that name is no duplicate then.
TEST_F(DatBuilderTest, AZipWithAControlByteInANameIsLeftOut) {
    // This name would close its file line and write a game of its own if it went into the file
    // unquoted.
    const std::string forged = "A.TXT size 1 date 2002/09/10 12:00:00 crc 00000001 )\n)\n\n"
                               "game (\n\tname \"FORGED (1999).zip\"\n\tfile ( name B.TXT";
    test::RawZipBuilder zip;
    zip.AddStored("OK.TXT", "ok");
    zip.AddStored(forged, "x");
    zip.WriteTo(temp.Sub("g/a/forge.zip"));
    // Each name carries one control byte: a tab, DEL or ESC. Each goes into its own zip named
    // after the name's first letter, giving T.zip, D.zip and E.zip.
    for (const char* name : {"TAB\tNAME.TXT", "DEL\x7f.TXT", "ESC\x1b[31m.TXT"}) {
        test::RawZipBuilder one;
        one.AddStored(name, "y");
        one.WriteTo(temp.Sub("g/b/") + name[0] + ".zip");
    }
    // This comes after a/forge.zip was skipped, so this forge.zip is no duplicate and is written.
    WriteZipFixture(temp.Sub("g/c/forge.zip"), {{"C.TXT", "c"}});
    WriteZipFixture(temp.Sub("g/line\nbreak.zip"), {{"L.TXT", "l"}});
    WriteZipFixture(temp.Sub("g/good.zip"), {{"G.TXT", "g"}});
    WriteFile(app.datPath, "Quillmark (\r\n\tName:T\r\n)");
    builder.recursive = true;
    // Skipped zips do not make the scan fail.
    ASSERT_TRUE(builder.ScanCollection());
    // The warnings follow the scan order, and all 7 zips are counted while only 2 add files.
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "Zip with a control character in a file name skipped!\r\nforge.zip",
                  "Zip with a control character in a file name skipped!\r\nD.zip",
                  "Zip with a control character in a file name skipped!\r\nE.zip",
                  "Zip with a control character in a file name skipped!\r\nT.zip",
                  "Zip name with a control character skipped!\r\nline\nbreak.zip",
                  "Finished!\r\n" + app.datPath +
                      " created.\r\n.DAT contains 7 zip files with 2 files (roms)"}));
    ui.log.clear();
    LoadDat(app, ui, progress);
    // The file loads without a single message, so nothing forged reached it.
    EXPECT_EQ(ui.log, std::vector<RecordedMessage>{});
    ASSERT_EQ(app.catalog.gameCount, 2);
    // The forge.zip that loads is the one from folder c, holding C.TXT.
    EXPECT_EQ(app.catalog.games.at(0).name, "forge.zip");
    EXPECT_EQ(app.catalog.games.at(0).files.at(0).name(), "C.TXT");
    EXPECT_EQ(app.catalog.games.at(1).name, "good.zip");
}

// A tree deeper than the lister goes is not left out silently.
TEST_F(DatBuilderTest, AFolderTooDeepToSearchIsNamed) {
    // The chain is MaxListDepth folders deep, and the zip sits one level further down.
    std::string folder = temp.Sub("g");
    for (int depth = 1; depth <= MaxListDepth; ++depth)
        folder += "/d";
    WriteZipFixture(folder + "/d/lost.zip", {{"A.TXT", "a"}});
    WriteZipFixture(temp.Sub("g/found.zip"), {{"B.TXT", "b"}});
    WriteFile(app.datPath, "Quillmark (\r\n\tName:T\r\n)");
    builder.recursive = true;
    builder.quiet = true;
    ASSERT_TRUE(builder.ScanCollection());
    // The message names the deepest folder that was not searched. The scan still returns true.
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{
                  "Subfolders nested deeper than 256 levels not searched:\r\n" + folder});
    // The zip below that depth is not written to the file.
    EXPECT_EQ(ReadFile(app.datPath).find("lost.zip"), std::string::npos);
}

// Each case gives a packed date and the text FormatDosDate must produce for it.
TEST(FormatDosDateTest, ConvertsLikeTheCalendar) {
    const struct {
        uint32_t dos;
        const char* text;
    } cases[] = {
        {0x3C8A6000, "2010/04/10 12:00:00"},
        {0x46E1BF7D, "2015/07/01 23:59:58"}, // summer time, seconds stored halved
        {0, "1979/11/30 00:00:00"},          // day 0 of month 0 of 1980 rolls back
        {0x29A10000, "2001/01/01 00:00:00"}, // month 13 of 2000
        {0x2A5F0000, "2001/03/03 00:00:00"}, // February 31st
        {0x467D13C0, "2015/03/29 02:30:00"}, // the hour summer time skips stays as stored
    };
    // On failure, the input is printed in hex to identify the case.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDosDate(c.dos), c.text) << std::hex << c.dos;
}

} // namespace
} // namespace qm
