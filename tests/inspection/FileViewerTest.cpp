// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileViewer.h"

#include "platform/Progress.h"
#include "support/FakeUi.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "views/RowColours.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using test::FakeProgress;
using test::FakeUi;
using test::RawZipBuilder;
using test::TempDir;

// Builds a byte string from int values, for bytes such as 0x00 or those above 0x7F that are
// awkward in literals.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

// 0x00, 0x01, ... as many as asked.
std::string Counting(size_t count, int first = 0) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(first + static_cast<int>(i));
    return bytes;
}

// Layout traced: "00000000  " is 10 chars, eight "41 " groups 24, "- " 2, eight more bytes 23,
// three blanks 3, sixteen characters 16 and CRLF 2, which makes 80 in all.
TEST(HexDump, LineOfTheLettersAToP) {
    EXPECT_EQ(HexDumpLine(Counting(16, 0x41), 0),
              "00000000  41 42 43 44 45 46 47 48 - 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP\r\n");
    EXPECT_EQ(HexDumpLine(Counting(16, 0x41), 0).size(), kHexLineLength);
    // The heading's columns stand over the line's.
    const std::string heading = kHexDumpHeading;
    // 10, 36 and 62 are where the first byte, the ninth byte and the character column start on a
    // line.
    EXPECT_EQ(heading.find("x0"), 10u);
    EXPECT_EQ(heading.find("x8"), 36u);
    EXPECT_EQ(heading.find("ASCII"), 62u);
}

// 20 bytes fill two lines; 32 bytes are followed by a whole line of zeros.
TEST(HexDump, TwentyAndThirtyTwoBytesWithTheirPadding) {
    const FileView twenty("t.bin", Counting(20, 0x30));
    // The buffer is padded to (size / 16 + 1) * 16 bytes: 20 gives 32, and 32 gives 48, a whole
    // extra zero line.
    EXPECT_EQ(twenty.buffer().size(), 32u);
    // LineCount is the padded buffer size over 16.
    ASSERT_EQ(twenty.LineCount(), 2u);
    EXPECT_EQ(HexDump(twenty.buffer()),
              "00000000  30 31 32 33 34 35 36 37 - 38 39 3A 3B 3C 3D 3E 3F   0123456789:;<=>?\r\n"
              "00000010  40 41 42 43 00 00 00 00 - 00 00 00 00 00 00 00 00   @ABC............\r\n");

    const FileView thirtyTwo("t.bin", Counting(32, 0x00));
    EXPECT_EQ(thirtyTwo.buffer().size(), 48u);
    ASSERT_EQ(thirtyTwo.LineCount(), 3u);
    EXPECT_EQ(thirtyTwo.Line(0),
              "00000000  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F   ................\r\n");
    EXPECT_EQ(
        thirtyTwo.Line(1),
        "00000010  10 11 12 13 14 15 16 17 - 18 19 1A 1B 1C 1D 1E 1F   ...............\x1F\r\n");
    EXPECT_EQ(thirtyTwo.Line(2),
              "00000020  00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00   ................\r\n");
    // A line index past the end gives an empty string.
    EXPECT_EQ(thirtyTwo.Line(3), "");
    // HexDump with 1, 1 yields exactly Line(1); with no range it yields all lines joined.
    EXPECT_EQ(HexDump(thirtyTwo.buffer(), 1, 1), thirtyTwo.Line(1));
    EXPECT_EQ(HexDump(thirtyTwo.buffer()),
              thirtyTwo.Line(0) + thirtyTwo.Line(1) + thirtyTwo.Line(2));
}

// A byte above 30 shows as itself, bytes above 127 included; 30 and below as ".".
TEST(HexDump, CharacterColumnShowsBytesAboveThirty) {
    const std::string bytes = Bytes({0x1E, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xB0, 0xFF, 0x00, 0x09,
                                     0x0A, 0x0D, 0x1A, 0x41, 0x61, 0x30});
    // Traced: 0x1E gives ".", the seven bytes 0x1F to 0xFF appear raw, 00 09 0A 0D 1A give five
    // dots, then "Aa0".
    EXPECT_EQ(HexDumpLine(bytes, 0),
              "00000000  1E 1F 20 7E 7F 80 B0 FF - 00 09 0A 0D 1A 41 61 30   ." +
                  Bytes({0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xB0, 0xFF}) + ".....Aa0\r\n");
}

TEST(HexDump, OffsetsAreEightLowerCaseDigits) {
    const std::string buffer(0x1000, 'x');
    EXPECT_EQ(HexDumpLine(buffer, 0xab).substr(0, 10), "00000ab0  ");
    // 0x1000 bytes over 16 bytes a line gives 0x100 lines.
    EXPECT_EQ(HexDumpLineCount(buffer), 0x100u);
}

TEST(FileView, TextOrHexByTheLowestByte) {
    struct Case {
        std::string bytes;
        bool text;
    };
    // The cases put the dividing line between 0x08, which makes hex, and 0x09, which stays text;
    // 0x7F, 0xFF and 0x1A do not make a file binary.
    const Case cases[] = {
        {"", true},
        {"plain text", true},
        {"tab\there\r\nand LF\n", true},
        {Bytes({0x09, 0x7F, 0xFF, 0x1A}), true},
        {"back" + Bytes({0x08}) + "space", false},
        {"nul" + Bytes({0x00}), false},
        {Bytes({0x01}), false},
    };
    for (const Case& c : cases) {
        const FileView view("f", c.bytes);
        EXPECT_EQ(view.isText(), c.text) << testing::PrintToString(c.bytes);
        // fileSize is the size read, without the hex padding.
        EXPECT_EQ(view.fileSize(), c.bytes.size());
    }
    // The text view shows the file, and an empty file an empty text.
    EXPECT_EQ(FileView("f", "tab\there\r\n").Text(), "tab\there\r\n");
    EXPECT_EQ(FileView("f", "").Text(), "");
}

TEST(Strings, RunsOfMoreThanFourPrintableBytes) {
    struct Case {
        std::string buffer, strings;
    };
    const std::string zero(1, '\0');
    // Runs end at tab, NUL, 0x1F, 0x7F and 0x80; "abc" and "tab" are dropped for being shorter
    // than five, and each kept run ends in CRLF.
    const Case cases[] = {
        {"abcd" + zero, ""},
        {"abcde" + zero, "abcde\r\n"},
        {"abcde", "abcde\r\n"}, // the end of the buffer ends the run
        {"hello" + Bytes({0x7F}) + "world!" + Bytes({0x1F}) + "abc" + Bytes({0x80}) + "12345" +
             zero,
         "hello\r\nworld!\r\n12345\r\n"},
        {"tab\tsplits it" + zero, "splits it\r\n"},
        {"~~~~~ !\"#$" + zero, "~~~~~ !\"#$\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractStrings(c.buffer), c.strings) << testing::PrintToString(c.buffer);
    // "MZ" is too short to count, so only "Hello there" is listed.
    EXPECT_EQ(FileView("f", "MZ" + Bytes({0x00}) + "Hello there" + Bytes({0x01})).Strings(),
              "Hello there\r\n");
}

TEST(TextSearch, FindsTheNextMatchAndStartsOverAfterAMiss) {
    // "Needle" sits at 0 and "nEEDLE" at 6 + 94 = 100; the search ignores case.
    std::string text = "Needle" + std::string(94, '.') + "nEEDLE" + std::string(10, '.');
    TextSearch search;
    EXPECT_EQ(search.Next(text, "needle"), 0u);
    EXPECT_EQ(search.Next(text, "needle"), 100u);
    // After a miss, lastMatch is cleared and the next search starts again from 0.
    EXPECT_EQ(search.Next(text, "needle"), std::nullopt);
    EXPECT_EQ(search.lastMatch(), std::nullopt);
    EXPECT_EQ(search.Next(text, "NEEDLE"), 0u);
    // An empty search text does nothing.
    EXPECT_EQ(search.Next(text, ""), std::nullopt);
    EXPECT_EQ(search.lastMatch(), 0u);
    // A match may overlap the last one: the next search starts one byte after it.
    EXPECT_EQ(FindNoCase("aaaa", "aa", 1), 1u);
    // A pattern longer than the text, or a start past its end, finds nothing.
    EXPECT_EQ(FindNoCase("abc", "abcd", 0), std::nullopt);
    EXPECT_EQ(FindNoCase("abc", "c", 4), std::nullopt);
    // ASCII letters match without case, and the byte 0xC4 matches itself.
    EXPECT_EQ(FindNoCase("x\xC4y", "\xC4Y", 0), 1u);
}

TEST(Cp437, GlyphsOfTheDosFont) {
    // Tab, CR, LF and NUL pass through unchanged; other control bytes and all bytes above 0x7F
    // become their code page 437 glyphs, encoded as UTF-8.
    EXPECT_EQ(Cp437ToUtf8("A\t\r\n" + Bytes({0x00})), "A\t\r\n" + Bytes({0x00}));
    EXPECT_EQ(Cp437ToUtf8(Bytes({0x01, 0x1F, 0x7F})), "\u263A\u25BC\u2302");
    EXPECT_EQ(Cp437ToUtf8(Bytes({0x80, 0x9E, 0xB0, 0xC9, 0xDB, 0xE1, 0xFE, 0xFF})),
              "\u00C7\u20A7\u2591\u2554\u2588\u00DF\u25A0\u00A0");
}

// What the viewer dialogs were asked to show.
class RecordingViewer : public FileViewerUi {
public:
    // Records the title, gathers every line through LineCount and Line (replacing earlier lines),
    // and returns pressStrings to stand for the strings button.
    bool ShowHexView(const FileView& view) override {
        shown.push_back("hex " + view.title());
        lines.clear();
        for (uint64_t i = 0; i < view.LineCount(); ++i)
            lines += view.Line(i);
        return pressStrings;
    }
    // Copies the text so that it can be checked after ViewFile returns.
    void ShowTextView(const std::string& title, std::string_view text) override {
        shown.push_back("text " + title);
        texts.emplace_back(text);
    }

    // What ShowHexView returns; when true, ViewFile goes on to show the strings view.
    bool pressStrings = false;
    // Each dialog's kind and title, in call order.
    std::vector<std::string> shown;
    std::string lines;
    std::vector<std::string> texts;
};

// Each test gets game.zip in a fresh folder, with readmes at the top and in A and B, the binary
// GAME.EXE and NOTYPE, which has no type.
class ViewFileTest : public ::testing::Test {
protected:
    ViewFileTest() {
        app.zipFolder = dir.Sub() + "/";
        app.examinedZip = "game.zip";
        RawZipBuilder zip;
        zip.AddDeflated("README.TXT", "Top readme\r\n");
        zip.AddStored("A/README.TXT", "Readme of A\r\n");
        zip.AddDeflated("B/README.TXT", "Readme of B\r\n");
        zip.AddStored("GAME.EXE", "MZ" + std::string(3, '\0') + "Copyright 1993" + '\x01');
        zip.AddStored("NOTYPE", "no type here");
        zip.WriteTo(dir.Sub("game.zip"));
        // Six columns, in the order of the six texts AddRow adds.
        app.fileList.SetHeadings("Color,0; name,150; type,40; size,60; date,120; crc,70");
    }

    // A file-list row and its record, as the contents view adds them.
    int AddRow(FileRowKind kind, const std::string& colour, const std::string& name,
               const std::string& type, int index = -1) {
        std::vector<std::string> texts = {colour,    name, type, "1", "2001/01/15 12:00:00",
                                          "00000000"};
        const int row = app.fileList.AddItem(texts);
        // Rows are keyed by item id; an index of -1 leaves the entry to be found by the name and
        // type columns.
        app.fileRows[app.fileList.GetItemId(row)] = FileRow{kind, index, 0, "", texts};
        return row;
    }

    void Select(int row) {
        // Clearing first leaves exactly one row selected.
        app.fileList.ClearSelection();
        app.fileList.SetSelected(row, true);
    }

    TempDir dir;
    Workspace app;
    FakeUi ui;
    FakeProgress progress;
    RecordingViewer viewer;
};

TEST_F(ViewFileTest, TextFileOpensTheTextView) {
    Select(AddRow(FileRowKind::Entry, "0x000000", "README", "TXT"));
    ViewFile(app, ui, progress, viewer);
    // The name and type columns are joined with a dot; a small file shows no progress.
    EXPECT_EQ(viewer.shown, std::vector<std::string>{"text README.TXT"});
    EXPECT_EQ(viewer.texts, std::vector<std::string>{"Top readme\r\n"});
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(progress.shown, 0);
}

// Two files of one name in different folders: the row's own entry is read.
TEST_F(ViewFileTest, TheRowsOwnEntryOfTwoOfOneName) {
    app.zipEntries.resize(3);
    // Index 2 picks B's readme even though the top-level README.TXT has the same name; the title
    // shows only the file's own name.
    app.zipEntries[2].name = "B\\README.TXT";
    Select(AddRow(FileRowKind::Entry, "0x000000", "B\\README", "TXT", 2));
    ViewFile(app, ui, progress, viewer);
    EXPECT_EQ(viewer.shown, std::vector<std::string>{"text README.TXT"});
    EXPECT_EQ(viewer.texts, std::vector<std::string>{"Readme of B\r\n"});
}

TEST_F(ViewFileTest, BinaryFileShowsTheDumpAndStringsOnRequest) {
    const int row = AddRow(FileRowKind::Entry, "0x000000", "GAME", "EXE");
    Select(row);
    ViewFile(app, ui, progress, viewer);
    EXPECT_EQ(viewer.shown, std::vector<std::string>{"hex GAME.EXE"});
    // GAME.EXE is 20 bytes, so its dump is two lines with zero padding.
    EXPECT_EQ(viewer.lines,
              "00000000  4D 5A 00 00 00 43 6F 70 - 79 72 69 67 68 74 20 31   MZ...Copyright 1\r\n"
              "00000010  39 39 33 01 00 00 00 00 - 00 00 00 00 00 00 00 00   993.............\r\n");

    viewer.shown.clear();
    viewer.pressStrings = true;
    // The hex view shows again, then the strings text; texts holds only this text, since the first
    // call showed none.
    ViewFile(app, ui, progress, viewer);
    EXPECT_EQ(viewer.shown, (std::vector<std::string>{"hex GAME.EXE", "text GAME.EXE"}));
    EXPECT_EQ(viewer.texts, std::vector<std::string>{"Copyright 1993\r\n"});
}

// A file without a type is looked for without a trailing dot.
TEST_F(ViewFileTest, NameWithoutTypeHasNoDot) {
    Select(AddRow(FileRowKind::Entry, "0x000000", "NOTYPE", ""));
    ViewFile(app, ui, progress, viewer);
    EXPECT_EQ(viewer.shown, std::vector<std::string>{"text NOTYPE"});
}

TEST_F(ViewFileTest, RowsThatAreNoEntryShowNothing) {
    // Missing-file, warning and game-file rows all lead to no view and no message, as does an
    // empty selection.
    AddRow(FileRowKind::Missing, ColourText(RowColour::MissingFile), "README", "TXT");
    AddRow(FileRowKind::Missing, ColourText(RowColour::MissingIgnored), "README", "TXT");
    AddRow(FileRowKind::Warning, ColourText(RowColour::Warning), kBuriedWarningText, "A\\");
    AddRow(FileRowKind::GameFile, "0x000000", "README", "TXT");
    for (int row = 0; row < app.fileList.GetItemCount(); ++row) {
        Select(row);
        ViewFile(app, ui, progress, viewer);
    }
    app.fileList.ClearSelection();
    ViewFile(app, ui, progress, viewer);
    EXPECT_TRUE(viewer.shown.empty());
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(ViewFileTest, UnreadableFileShowsTheUnzipError) {
    const std::string ack =
        "Ack.  An unzip error occurred. This zip file might be old and compressed with Shrink "
        "based compression. \t\t  \r\nYou should try to refresh/recompress this zip file with "
        "winRAR or similar and try again.";
    RawZipBuilder zip;
    // A wrong CRC makes reading this entry fail.
    zip.AddStored("BAD.TXT", "some text").crc = 0x12345678;
    zip.WriteTo(dir.Sub("bad.zip"));
    Select(AddRow(FileRowKind::Entry, "0x000000", "BAD", "TXT"));
    for (const std::string zipName : {"bad.zip", "absent.zip", "game.zip"}) {
        app.examinedZip = zipName; // CRC wrong, zip missing, entry missing
        ViewFile(app, ui, progress, viewer);
    }
    // One and the same message for each of the three failures, and no view opens.
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{ack, ack, ack}));
    EXPECT_TRUE(viewer.shown.empty());
}

// Above 1 MiB "Creating display..." shows while the file is read, and is gone before the
// view opens.
TEST_F(ViewFileTest, BigFileShowsProgressWhileItIsRead) {
    RawZipBuilder zip;
    // One byte over kViewProgressSize, just past the point where progress is shown.
    zip.AddDeflated("BIG.BIN", std::string(kViewProgressSize + 1, '\0'));
    zip.WriteTo(dir.Sub("big.zip"));
    app.examinedZip = "big.zip";
    Select(AddRow(FileRowKind::Entry, "0x000000", "BIG", "BIN"));
    ViewFile(app, ui, progress, viewer);
    EXPECT_EQ(progress.texts,
              (std::vector<std::pair<std::string, std::string>>{{"Creating display...", ""}}));
    // The progress display has closed by the time the call returns.
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(viewer.shown, std::vector<std::string>{"hex BIG.BIN"});
    // The padding adds a line, as in TwentyAndThirtyTwoBytesWithTheirPadding, so there are size /
    // 16 + 1 lines of kHexLineLength each.
    EXPECT_EQ(viewer.lines.size(), (kViewProgressSize / 16 + 1) * kHexLineLength);
}

} // namespace
} // namespace qm
