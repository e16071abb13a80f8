// SPDX-License-Identifier: GPL-3.0-or-later
// The save of the ignore-list editor ("Scoring Options"): the file rewritten from the rows,
// its head kept, and nothing changed when it cannot be written.
#include "matching/IgnoreList.h"

#include "support/FakeUi.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm {
namespace {

using test::FakeUi;
using test::ReadFile;
using test::SmallDisk;
using test::TempDir;
using test::WriteFile;
using SaveResult = IgnoreList::SaveResult;

// The one message both a missing file and a save that finds no minimum-size line report, compared
// whole against what FakeUi recorded.
const std::string kMissing =
    "Failed to open QMIgnore.ini!  Should be in the same path as Quillmark.exe.";

// Each test gets its own temporary folder, a UI that records messages instead of showing them, and
// one list loaded from a file the test writes.
class IgnoreEditorTest : public ::testing::Test {
protected:
    // Writes `bytes` to `where`, or to the list's usual name in the temporary folder when `where`
    // is empty, then loads it. The assertion requires that loading said nothing, so a later
    // message can only come from the save.
    void Load(const std::string& bytes, const std::string& where = "") {
        path = where.empty() ? IgnoreList::PathIn(dir.Sub()) : where;
        WriteFile(path, bytes);
        list.LoadIgnoreList(path, ui);
        ASSERT_TRUE(ui.log.empty());
    }

    TempDir dir;
    FakeUi ui;
    IgnoreList list;
    // The file the last Load wrote, which the saves under test write back to.
    std::string path;
};

TEST_F(IgnoreEditorTest, OpensWithOneRowPerEntry) {
    Load("min_filesize = 10\r\nfile_id, diz, *\r\nreadme, , 0x0012abcd\r\n");
    // One row per entry line, and none for the minimum-size line. A CRC is shown in hex without
    // its leading zeros (0x0012abcd becomes 0x12abcd), an any-CRC as "*", and an empty type stays
    // empty.
    std::vector<IgnoreRowText> rows = list.EditorRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name + "|" + rows[0].type + "|" + rows[0].crc, "file_id|diz|*");
    EXPECT_EQ(rows[1].name + "|" + rows[1].type + "|" + rows[1].crc, "readme||0x12abcd");

    // A new row is "*" in all three fields. A modified row with an empty CRC gets "*", and a CRC
    // typed in is kept as typed.
    const IgnoreRowText added = NewIgnoreRow();
    EXPECT_EQ(added.name + added.type + added.crc, "***");
    EXPECT_EQ(ModifiedIgnoreRow({"a", "b", ""}).crc, "*");
    EXPECT_EQ(ModifiedIgnoreRow({"a", "b", "0x1"}).crc, "0x1");
}

// Saving twice leaves the head as it was but for the number; each entry line ends with a
// blank after its CRC.
TEST_F(IgnoreEditorTest, SavingKeepsTheHeadAndRewritesTheEntries) {
    // The head is everything before the first entry, here two comment lines (one indented), the
    // minimum-size line and a blank line.
    Load("; my list\r\n  ; indented comment\r\nmin_filesize = 10\r\n\r\nfile_id, diz, *\r\n"
         "readme, , 0x1234abcd\r\n");
    std::vector<IgnoreRowText> rows = list.EditorRows();
    rows.push_back({"GAME", "EXE", "0xdeadbeef"});
    // With the box checked, the text "25" replaces the number on the minimum-size line. Each entry
    // is then written from its row as "name, type, crc" followed by a blank and CRLF.
    EXPECT_EQ(list.SaveEditedList(path, true, "25", rows, ui), SaveResult::Saved);
    const std::string head = "; my list\r\n  ; indented comment\r\n";
    EXPECT_EQ(ReadFile(path), head + "min_filesize = 25\r\n\r\nfile_id, diz, * \r\n"
                                     "readme, , 0x1234abcd \r\nGAME, EXE, 0xdeadbeef \r\n");
    EXPECT_TRUE(list.ignoreListChanged);
    EXPECT_EQ(list.minFileSize, 25);
    ASSERT_EQ(list.entryCount(), 3);
    EXPECT_EQ(list.entries[2].crc, 0xdeadbeefu);

    // The flag is cleared so the second save must set it again. Saving the rows read back from the
    // saved list gives the same entry lines, so a round trip through the editor is stable.
    list.ignoreListChanged = false;
    EXPECT_EQ(list.SaveEditedList(path, true, "30", list.EditorRows(), ui), SaveResult::Saved);
    EXPECT_EQ(ReadFile(path), head + "min_filesize = 30\r\n\r\nfile_id, diz, * \r\n"
                                     "readme, , 0x1234abcd \r\nGAME, EXE, 0xdeadbeef \r\n");
    EXPECT_TRUE(list.ignoreListChanged);
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(IgnoreEditorTest, WhatTheSaveWrites) {
    struct Case {
        const char* what;
        std::string before;
        bool checked;
        std::string minText;
        std::vector<IgnoreRowText> rows;
        std::string after;
        int minFileSize;
    };
    // Among the cases: an unchecked box writes -1, whatever the text. Rows after the first row
    // with an empty name are dropped ("c, d" is never written). A size typed with a line break
    // keeps only "8", and the text after the break is not written into the file.
    const Case cases[] = {
        {"unchecked writes -1",
         "min_filesize = 10\r\nfoo, txt, *\r\n",
         false,
         "10",
         {{"foo", "txt", "*"}},
         "min_filesize = -1\r\nfoo, txt, * \r\n",
         -1},
        {"a row without a name ends the list",
         "min_filesize = 10\r\n",
         true,
         "10",
         {{"a", "b", "*"}, {"", "x", "*"}, {"c", "d", "*"}},
         "min_filesize = 10\r\na, b, * \r\n",
         10},
        {"no rows leave the head alone",
         "; c\r\nmin_filesize = 10\r\nfoo, txt, *\r\n",
         true,
         "4",
         {},
         "; c\r\nmin_filesize = 4\r\n",
         4},
        // The minimum-size line among the entries goes with them.
        {"the minimum-size line after the first entry",
         "; head\r\nfoo, txt, *\r\nmin_filesize = 5\r\nbar, txt, *\r\n",
         true,
         "7",
         {{"foo", "txt", "*"}},
         "; head\r\nfoo, txt, * \r\n",
         7},
        // The first "min_filesize = " of the text is the line changed, in a comment too.
        {"a comment mentioning the line",
         "; min_filesize = 99 is an example\r\nmin_filesize = 5\r\n",
         true,
         "6",
         {},
         "; min_filesize = 6\r\nmin_filesize = 5\r\n",
         5},
        // The head goes out byte for byte: its LF line ends stay.
        {"a head with LF line ends",
         "; c\nmin_filesize = 3\n\nfoo, txt, *\n",
         true,
         "4",
         {{"foo", "txt", "*"}},
         "; c\nmin_filesize = 4\n\nfoo, txt, * \r\n",
         4},
        {"a line break typed into the size",
         "min_filesize = 5\r\n",
         true,
         "8\r\nevil, exe, *",
         {},
         "min_filesize = 8\r\n",
         8},
        // Nothing is added to the head but where an entry would join its last line.
        {"a file without a last line break",
         "min_filesize = 5",
         true,
         "9",
         {{"a", "b", "*"}},
         "min_filesize = 9\r\na, b, * \r\n",
         9},
        {"a file without a last line break and no rows",
         "; c\r\nmin_filesize = 5",
         true,
         "9",
         {},
         "; c\r\nmin_filesize = 9",
         9},
    };
    // A fresh UI and list for each case, so no case sees another's entries or messages.
    for (const Case& c : cases) {
        FakeUi caseUi;
        IgnoreList caseList;
        // The case's index, taken from its address in the array, names its file: the third case
        // writes case2.ini.
        const std::string file = dir.Sub(StrFormat("case%d.ini", static_cast<int>(&c - cases)));
        WriteFile(file, c.before);
        caseList.LoadIgnoreList(file, caseUi);
        EXPECT_EQ(caseList.SaveEditedList(file, c.checked, c.minText, c.rows, caseUi),
                  SaveResult::Saved)
            << c.what;
        EXPECT_EQ(ReadFile(file), c.after) << c.what;
        EXPECT_EQ(caseList.minFileSize, c.minFileSize) << c.what;
        EXPECT_TRUE(caseUi.log.empty()) << c.what;
    }
}

// The head says "min_filesize:", not "min_filesize = ", so no minimum-size line is found. The save
// stops before writing, and both the file and the loaded entries stay as they were.
TEST_F(IgnoreEditorTest, NoMinimumSizeLineWritesNothing) {
    const std::string before = "; min_filesize: none here\r\nfoo, txt, *\r\n";
    Load(before);
    EXPECT_EQ(list.SaveEditedList(path, true, "10", {{"x", "y", "*"}}, ui),
              SaveResult::NoMinSizeLine);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kMissing});
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(list.ignoreListChanged);
    EXPECT_EQ(list.entryCount(), 1);
}

// A minimum-size line among the entries is gone after a save, and the next save finds none.
TEST_F(IgnoreEditorTest, AMinimumSizeLineAmongTheEntriesGoesWithThem) {
    // The minimum-size line comes after the first entry, so it counts as part of the entries and
    // the first save drops it. The second save then finds none.
    Load("foo, txt, *\r\nmin_filesize = 5\r\n");
    EXPECT_EQ(list.SaveEditedList(path, true, "6", list.EditorRows(), ui), SaveResult::Saved);
    EXPECT_EQ(ReadFile(path), "foo, txt, * \r\n");
    EXPECT_EQ(list.SaveEditedList(path, true, "7", list.EditorRows(), ui),
              SaveResult::NoMinSizeLine);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kMissing});
    EXPECT_EQ(ReadFile(path), "foo, txt, * \r\n");
}

// A full disk: the file and the list stay as they were, and the user is told.
TEST_F(IgnoreEditorTest, FailedWriteKeepsFileAndList) {
    // A 64 KiB disk. 4000 rows of "file0000, dat, * " plus CRLF are 19 bytes each, 76,000 in all,
    // which cannot fit.
    SmallDisk disk(dir.Sub("small"), 64 * 1024);
    const std::string before = "; head\r\nmin_filesize = 10\r\nfoo, txt, 0x1234\r\n";
    Load(before, dir.Sub("small/QMignore.ini"));
    // Saved so the test can check that the in-memory text and head end are restored, not just the
    // file.
    const std::string textBefore = list.ignoreText;
    const int offsetBefore = list.firstEntryOffset;

    std::vector<IgnoreRowText> rows;
    for (int i = 0; i < 4000; ++i)
        rows.push_back({StrFormat("file%04d", i), "dat", "*"});
    // The disk is full only around the save, so the Load above could write its file.
    disk.Arm();
    const SaveResult result = list.SaveEditedList(path, true, "25", rows, ui);
    disk.Disarm();

    EXPECT_EQ(result, SaveResult::WriteFailed);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Failed to write ignore file:" + path +
                                                          "\r\n" + disk.FullText()});
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(list.ignoreText, textBefore);
    EXPECT_EQ(list.firstEntryOffset, offsetBefore);
    EXPECT_EQ(list.minFileSize, 10);
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entries[0].crc, 0x1234u);
    EXPECT_FALSE(list.ignoreListChanged);
    // No work file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Sub("small")))
        ++files;
    EXPECT_EQ(files, 1);
}

} // namespace
} // namespace qm
