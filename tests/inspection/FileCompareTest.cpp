// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileCompare.h"

#include "inspection/FileViewer.h"
#include "support/FakeUi.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace qm {
namespace {

using test::FakeUi;
using test::RawZipBuilder;
using test::RecordedMessage;
using test::TempDir;

class FakeViewer : public FileViewerUi {
public:
    bool ShowHexView(const FileView&) override { return false; }
    void ShowTextView(const std::string& title, std::string_view text) override {
        titles.push_back(title);
        texts.emplace_back(text);
    }
    std::vector<std::string> titles, texts;
};

// Answers each window from a script (Quit when it runs out) and keeps what it showed.
class FakeCompareDialog : public CompareUi {
public:
    CompareAnswer ShowComparison(const CompareWindow& window) override {
        windows.push_back(window);
        if (answers.empty())
            return CompareAnswer::Quit;
        const CompareAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<CompareAnswer> answers;
    std::vector<CompareWindow> windows;
};

// 0x200 bytes of a pattern, with the examined copy changed at the offsets given.
CompareBuffers Differing(std::vector<size_t> offsets, size_t size = 0x200) {
    std::string collection;
    for (size_t i = 0; i < size; ++i)
        collection += static_cast<char>('A' + i % 26);
    std::string examined = collection;
    for (size_t offset : offsets)
        examined[offset] = '*';
    return MakeCompareBuffers(collection, examined);
}

struct Walk {
    FakeUi ui;
    FakeViewer viewer;
    FakeCompareDialog dialog;

    Walk(const CompareBuffers& buffers, std::deque<CompareAnswer> answers) {
        dialog.answers = std::move(answers);
        RunComparison("FILE.DAT", buffers, "/c/game.zip", "/z/game.zip", ui, viewer, dialog);
    }
    std::vector<int64_t> Starts() const {
        std::vector<int64_t> starts;
        for (const CompareWindow& window : dialog.windows)
            starts.push_back(window.start);
        return starts;
    }
};

TEST(CompareWalk, OneDifferenceAt0x100) {
    const CompareBuffers buffers = Differing({0x100});
    Walk run(buffers, {CompareAnswer::NextDif});
    ASSERT_EQ(run.dialog.windows.size(), 1u);
    const CompareWindow& window = run.dialog.windows[0];
    EXPECT_EQ(window.start, 0xF0);
    EXPECT_EQ(window.difference, 0x100u);
    EXPECT_FALSE(window.prevEnabled);
    EXPECT_EQ(window.title, "FILE.DAT");
    EXPECT_EQ(window.topLabel, "/c/game.zip");
    EXPECT_EQ(window.bottomLabel, "/z/game.zip");
    EXPECT_EQ(window.top,
              "000000f0  47 48 49 4A 4B 4C 4D 4E - 4F 50 51 52 53 54 55 56   GHIJKLMNOPQRSTUV\r\n"
              "00000100  57 58 59 5A 41 42 43 44 - 45 46 47 48 49 4A 4B 4C   WXYZABCDEFGHIJKL\r\n"
              "00000110  4D 4E 4F 50 51 52 53 54 - 55 56 57 58 59 5A 41 42   MNOPQRSTUVWXYZAB\r\n");
    EXPECT_EQ(window.bottom,
              "000000f0  47 48 49 4A 4B 4C 4D 4E - 4F 50 51 52 53 54 55 56   GHIJKLMNOPQRSTUV\r\n"
              "00000100  2A 58 59 5A 41 42 43 44 - 45 46 47 48 49 4A 4B 4C   *XYZABCDEFGHIJKL\r\n"
              "00000110  4D 4E 4F 50 51 52 53 54 - 55 56 57 58 59 5A 41 42   MNOPQRSTUVWXYZAB\r\n");
    // "Next Dif" past the last difference ends the walk without a message.
    EXPECT_TRUE(run.ui.log.empty());
}

// "Next Dif" goes on at the window's start + 65: a difference at 0x140 shows at 0x130, one
// at 0x125 lies in the bytes passed over.
TEST(CompareWalk, NextDifSkipsTheBytesAfterTheWindow) {
    struct Case {
        std::vector<size_t> offsets;
        std::deque<CompareAnswer> answers;
        std::vector<int64_t> starts;
        std::vector<bool> prevEnabled;
    };
    using A = CompareAnswer;
    const Case cases[] = {
        {{0x100, 0x140}, {A::NextDif, A::NextDif}, {0xF0, 0x130}, {false, true}},
        {{0x100, 0x125}, {A::NextDif}, {0xF0}, {false}},
        {{0x100, 0x131}, {A::NextDif, A::NextDif}, {0xF0, 0x120}, {false, true}},
        {{0x100, 0x130}, {A::NextDif}, {0xF0}, {false}},
        // "Prev Dif" returns to the window shown before, again and again.
        {{0x100, 0x140},
         {A::NextDif, A::PrevDif, A::NextDif, A::PrevDif, A::PrevDif, A::Quit},
         {0xF0, 0x130, 0xF0, 0x130, 0xF0, 0xF0},
         {false, true, true, true, true, true}},
        // It stays off while the window left by "Next Dif" began at offset 0...
        {{0x18, 0x80}, {A::NextDif, A::Quit}, {0x00, 0x70}, {false, false}},
        // ... but not one that began a line before the file, and goes back to its start.
        {{0x03, 0x80},
         {A::NextDif, A::PrevDif, A::Quit},
         {-0x10, 0x70, -0x10},
         {false, true, true}},
    };
    for (const Case& c : cases) {
        Walk run(Differing(c.offsets), c.answers);
        EXPECT_EQ(run.Starts(), c.starts) << c.offsets[1];
        std::vector<bool> prev;
        for (const CompareWindow& window : run.dialog.windows)
            prev.push_back(window.prevEnabled);
        EXPECT_EQ(prev, c.prevEnabled) << c.offsets[1];
        EXPECT_TRUE(run.ui.log.empty());
    }
}

TEST(CompareWalk, IdenticalFilesShowNoWindow) {
    Walk run(Differing({}), {});
    EXPECT_TRUE(run.dialog.windows.empty());
    EXPECT_EQ(run.ui.log, (std::vector<RecordedMessage>{
                              {RecordedMessage::Information, "Files are identical."}}));
}

TEST(CompareWalk, QuitEndsTheWalk) {
    Walk run(Differing({0x20, 0x180}), {CompareAnswer::Quit});
    EXPECT_EQ(run.Starts(), std::vector<int64_t>{0x10});
    EXPECT_TRUE(run.ui.log.empty());
    EXPECT_TRUE(run.viewer.titles.empty());
}

// "Dif Out" lists every difference from offset 0, whatever window is shown, and ends.
TEST(CompareWalk, DifOutListsEveryDifference) {
    Walk run(Differing({0x03, 0x100, 0x1FF}), {CompareAnswer::NextDif, CompareAnswer::DifOut});
    EXPECT_EQ(run.Starts(), (std::vector<int64_t>{-0x10, 0xF0}));
    EXPECT_EQ(run.viewer.titles, std::vector<std::string>{"FC output"});
    EXPECT_EQ(run.viewer.texts, std::vector<std::string>{"Comparing FILE.DAT and FILE.DAT\r\n"
                                                         "00000003 44 2A \r\n"
                                                         "00000100 57 2A \r\n"
                                                         "000001ff 52 2A \r\n"});
    EXPECT_TRUE(run.ui.log.empty());
}

// However large and different the files, the FC output lists a stated number of
// differences and then says how many more there are; up to that number it lists them all.
TEST(CompareWalk, DifOutStopsAtItsLimitAndSaysHowManyMoreDiffer) {
    const CompareBuffers buffers = Differing({0x03, 0x100, 0x1FF});
    const std::string head = "Comparing FILE.DAT and FILE.DAT\r\n"
                             "00000003 44 2A \r\n"
                             "00000100 57 2A \r\n";
    EXPECT_EQ(FcOutput("FILE.DAT", buffers.collection, buffers.examined, 3),
              head + "000001ff 52 2A \r\n");
    EXPECT_EQ(FcOutput("FILE.DAT", buffers.collection, buffers.examined, 2),
              head + "Listed the first 2 differences; 1 more follow.\r\n");

    // Two files that differ in every byte, a hundred bytes more than the limit lists.
    const std::string collection(kFcOutputLimit + 100, 'A'), examined(kFcOutputLimit + 100, 'B');
    Walk run(MakeCompareBuffers(collection, examined), {CompareAnswer::DifOut});
    ASSERT_EQ(run.viewer.texts.size(), 1u);
    const std::string& text = run.viewer.texts[0];
    const std::string last = "000f423f 41 42 \r\n"
                             "Listed the first 1000000 differences; 100 more follow.\r\n";
    EXPECT_EQ(text.size(), 33 + 17 * kFcOutputLimit + 56);
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// The count of the differences not listed, against a plain byte-by-byte count, across the
// word boundaries of the counting.
TEST(CompareWalk, CountDifferencesCountsEveryDifferingByte) {
    std::string a, b;
    for (size_t i = 0; i < 40; ++i) {
        a += static_cast<char>(i * 7);
        b += static_cast<char>(i % 3 == 0 ? i * 7 : i * 5 + 1);
    }
    for (size_t length : {0, 1, 7, 8, 9, 16, 17, 40}) {
        for (uint64_t from : {0, 1, 5, 8, 13}) {
            uint64_t expected = 0;
            for (size_t i = from; i < length; ++i)
                expected += a[i] != b[i];
            EXPECT_EQ(CountDifferences(std::string_view(a).substr(0, length), b, from), expected)
                << length << " from " << from;
        }
    }
}

// A window reaching outside the buffers shows an empty line there, so the difference stays
// in the middle line.
TEST(CompareWalk, WindowLinesOutsideTheBuffersAreEmpty) {
    const CompareBuffers buffers = Differing({0x05}, 0x1C);
    ASSERT_EQ(buffers.examined.size(), 0x20u);
    Walk run(buffers, {CompareAnswer::NextDif});
    ASSERT_EQ(run.Starts(), std::vector<int64_t>{-0x10});
    EXPECT_EQ(run.dialog.windows[0].bottom,
              "\r\n"
              "00000000  41 42 43 44 45 2A 47 48 - 49 4A 4B 4C 4D 4E 4F 50   ABCDE*GHIJKLMNOP\r\n"
              "00000010  51 52 53 54 55 56 57 58 - 59 5A 41 42 00 00 00 00   QRSTUVWXYZAB....\r\n");
    EXPECT_EQ(CompareWindowDump(buffers.examined, 0x10),
              "00000010  51 52 53 54 55 56 57 58 - 59 5A 41 42 00 00 00 00   QRSTUVWXYZAB....\r\n"
              "\r\n\r\n");
}

// "Prev Dif" after a window that began before the file goes back to its first byte.
TEST(CompareWalk, PrevDifNeverGoesBeforeTheFile) {
    Walk run(Differing({0x02, 0x80}), {CompareAnswer::NextDif, CompareAnswer::PrevDif});
    EXPECT_EQ(run.Starts(), (std::vector<int64_t>{-0x10, 0x70, -0x10}));
}

// Only the examined file's length is compared; a shorter collection file leaves zeros.
TEST(CompareBuffers, TheExaminedFileSetsTheLength) {
    CompareBuffers longer = MakeCompareBuffers("0123456789abcdefghij", "0123456789");
    EXPECT_EQ(longer.collection, longer.examined);
    EXPECT_EQ(longer.examined, "0123456789" + std::string(6, '\0'));

    CompareBuffers shorter = MakeCompareBuffers("01234", "0123456789");
    EXPECT_EQ(shorter.collection, "01234" + std::string(11, '\0'));
    EXPECT_EQ(FindDifference(shorter.collection, shorter.examined, 0), 5u);
    EXPECT_EQ(FindDifference(shorter.collection, shorter.examined, 10), std::nullopt);
}

TEST(CompareLabels, LongPathsKeepTheirEnd) {
    const std::string fits(110, 'a');
    EXPECT_EQ(ShortenCompareLabel(fits), fits);
    const std::string longer = std::string(4, 'x') + std::string(107, 'b');
    EXPECT_EQ(ShortenCompareLabel(longer), "..." + std::string(107, 'b'));
}

class CompareFileTest : public ::testing::Test {
protected:
    CompareFileTest() {
        app.zipFolder = dir.Sub("zips") + "/";
        app.examinedZip = "mine.zip";
        collection = dir.Sub("coll") + "/";
        Zip(dir.Sub("zips/mine.zip"), {{"GAME/FILE.DAT", "0123456789*bcdefghij"}});
        Zip(dir.Sub("coll/Game (1993).zip"), {{"FILE.DAT", "0123456789abcdefghij"}});
        app.fileList.SetHeadings("Color,0; name,150; type,40; size,60; date,120; crc,70");
        const std::vector<std::string> texts = {"0x000000", "GAME\\FILE",          "DAT",
                                                "20",       "2001/01/15 12:00:00", "00000000"};
        const int row = app.fileList.AddItem(texts);
        app.fileRows[app.fileList.GetItemId(row)] = FileRow{FileRowKind::Entry, -1, 0, "", texts};
        app.fileList.SetSelected(row, true);
        app.zipList.SetHeadings("Color,0; Filename,150; New Filename,150");
    }

    static void Zip(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& files) {
        RawZipBuilder zip;
        for (const auto& [name, content] : files)
            zip.AddDeflated(name, content);
        zip.WriteTo(path);
    }

    void SelectZipRow(const std::string& newFilename) {
        const int row = app.zipList.AddItem({"0x000000", "mine.zip", newFilename});
        ZipRecord& record = ZipRecordOf(app, row);
        record.scanned = true;
        record.perfect = newFilename == kPerfectText;
        record.named = newFilename != kNoGoodMatchesText;
        app.zipList.SetSelected(row, true);
    }

    void Compare() { CompareFile(app, collection, ui, viewer, dialog); }

    TempDir dir;
    Workspace app;
    std::string collection;
    FakeUi ui;
    FakeViewer viewer;
    FakeCompareDialog dialog;
};

TEST_F(CompareFileTest, ComparesWithTheGamesZipInTheCollection) {
    SelectZipRow("Game (1993).zip");
    Compare();
    ASSERT_EQ(dialog.windows.size(), 1u);
    EXPECT_EQ(dialog.windows[0].title, "FILE.DAT");
    EXPECT_EQ(dialog.windows[0].start, -0x10);
    EXPECT_EQ(dialog.windows[0].topLabel, collection + "Game (1993).zip");
    EXPECT_EQ(dialog.windows[0].bottomLabel, app.zipFolder + "mine.zip");
    EXPECT_EQ(dialog.windows[0].top.substr(2, 78),
              "00000000  30 31 32 33 34 35 36 37 - 38 39 61 62 63 64 65 66   0123456789abcdef");
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(CompareFileTest, NoCollectionFolder) {
    collection.clear();
    Compare();
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error, no path to the DOS collection has been "
                                       "defined.\r\nUse the settings and tools button to set it."});
    EXPECT_TRUE(dialog.windows.empty());
}

// The game's zip missing from the collection: "Can't find " and its path, then the user
// picks a zip; without a game to look for, only the open-file dialog.
TEST_F(CompareFileTest, MissingCollectionZipAsksForAnother) {
    SelectZipRow("Gone.zip");
    ui.openFileAnswers.push_back(dir.Sub("coll/Game (1993).zip"));
    Compare();
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Warning, "Can't find " + collection + "Gone.zip"},
                          {RecordedMessage::OpenFile, "Locate a zip file to compare against..."}}));
    EXPECT_EQ(ui.lastFilter, (FileFilter{{"zip files (*.zip)", "*.zip"}}));
    EXPECT_EQ(ui.lastDefaultExtension, "zip");
    ASSERT_EQ(dialog.windows.size(), 1u);
    // The label names the zip looked for, as the user was told.
    EXPECT_EQ(dialog.windows[0].topLabel, collection + "Gone.zip");

    for (const std::string newFilename : {kPerfectText, kNoGoodMatchesText}) {
        ui.log.clear();
        app.zipList.DeleteAllItems();
        SelectZipRow(newFilename);
        ui.openFileAnswers.push_back(std::nullopt); // cancelled: ends without a message
        Compare();
        EXPECT_EQ(ui.log,
                  (std::vector<RecordedMessage>{
                      {RecordedMessage::OpenFile, "Locate a zip file to compare against..."}}));
    }
}

TEST_F(CompareFileTest, FileMissingFromTheCollectionZip) {
    Zip(dir.Sub("coll/Other.zip"), {{"OTHER.DAT", "x"}});
    SelectZipRow("Other.zip");
    Compare();
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{
                  "Ack.  An unzip error occurred. File not found or the zip may be corrupt."});
    EXPECT_TRUE(dialog.windows.empty());
}

TEST_F(CompareFileTest, UnreadableExaminedFile) {
    app.examinedZip = "absent.zip";
    SelectZipRow("Game (1993).zip");
    Compare();
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kUnzipErrorMessage});
    EXPECT_TRUE(dialog.windows.empty());
}

} // namespace
} // namespace qm
