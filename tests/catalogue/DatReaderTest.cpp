// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatReader.h"
#include "views/DatView.h"

#include "app/CMainApp.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// Header in the shape the reader expects: an opening line ending in "(", seven "Key: value" lines
// taken by position, a ")" line and a blank line. "Name:" has no space after its colon, yet the
// first test expects "Test Title", so whatever separates key from value is trimmed.
const std::string Header = "Quillmark (\n"
                           "\tName:Test Title\n"
                           "\tDescription: A test catalogue\n"
                           "\tVersion: 1\n"
                           "\tDate: 2010\n"
                           "\tAuthor: Someone\n"
                           "\tHomepage: example.org\n"
                           "\tComment: none\n"
                           ")\n\n";

// Builds one tab-indented file record with its keys in the order name, size, date, crc. The name
// is not quoted, so names with spaces or backslashes reach the reader exactly as given.
std::string Record(const std::string& name, const std::string& size, const std::string& date,
                   const std::string& crc) {
    return "\tfile ( name " + name + " size " + size + " date " + date + " crc " + crc + " )\n";
}

// Wraps records in a game block with a quoted name and a closing ")" at the start of its own line.
// Empty `records` gives a game with no files.
std::string Game(const std::string& name, const std::string& records) {
    return "game (\n\tname \"" + name + "\"\n" + records + ")\n\n";
}

// Turns every LF into CR LF, so the same text can be read with either line ending.
std::string WithCrLf(const std::string& text) {
    return ReplaceAll(text, "\n", "\r\n");
}

// Loads `text` as a DAT file into `app` through a fake Ui and progress window.
class DatReaderTest : public ::testing::Test {
protected:
    // Each call overwrites the same test.dat, so a second Load in one test reads new text into the
    // same `app`. The tests use this to check whether a load replaces or keeps the catalogue.
    void Load(const std::string& text) {
        WriteFile(dir.Sub("test.dat"), text);
        app.datPath = dir.Sub("test.dat");
        LoadDat(app, ui, progress);
    }

    // gtest builds a new fixture for each test, so each test starts with its own temp folder, app
    // and fakes.
    TempDir dir;
    CMainApp app;
    FakeUi ui;
    FakeProgress progress;
};

// Collects game names in the iteration order of `games`, whose keys are the game indices.
std::vector<std::string> GameNames(const DatCatalog& catalog) {
    std::vector<std::string> names;
    for (const auto& [index, game] : catalog.games)
        names.push_back(game.name.str());
    return names;
}

} // namespace

// One load covers all header fields, names with spaces and backslashes, a zero-size folder-like
// entry and a negative size.
TEST_F(DatReaderTest, ReadsHeaderGamesAndRecordsAsWritten) {
    Load(Header +
         Game("Example Game (1991).zip",
              Record("GAME.EXE", "12345", "1994/05/12 10:20:30", "0a1b2c3d") +
                  Record("SOUND\\DIGI FILE.DAT", "7", "1995\\01\\02 03:04:06", "00000001") +
                  Record("SOUND\\", "0", "1995/01/02 03:04:06", "00000000")) +
         Game("Second.zip", Record("READ ME.TXT", "-1", "1996/12/24 23:32:00", "FFFFFFFF")));

    // An empty log means the well-formed file gave no warning.
    EXPECT_TRUE(ui.log.empty());
    const DatCatalog& c = app.catalog;
    EXPECT_TRUE(c.loaded);
    EXPECT_EQ(c.header.name, "Test Title");
    EXPECT_EQ(c.header.description, "A test catalogue");
    EXPECT_EQ(c.header.version, "1");
    EXPECT_EQ(c.header.date, "2010");
    EXPECT_EQ(c.header.author, "Someone");
    EXPECT_EQ(c.header.homepage, "example.org");
    EXPECT_EQ(c.header.comment, "none");
    EXPECT_EQ(c.gameCount, 2);
    // Four records in all: three in the first game and one in the second, with the "SOUND\\" entry
    // of size 0 counted.
    EXPECT_EQ(c.fileCount, 4);
    EXPECT_EQ(GameNames(c), (std::vector<std::string>{"Example Game (1991).zip", "Second.zip"}));

    const DatGame& first = c.games.at(0);
    EXPECT_EQ(first.fileCount, 3);
    EXPECT_EQ(first.flags, 0u);
    ASSERT_EQ(first.files.size(), 3u);
    EXPECT_EQ(first.files.at(0).name(), "GAME.EXE");
    EXPECT_EQ(first.files.at(0).size, 12345);
    // Dates are compared through ParseDatDate rather than a raw value. The second record's
    // backslash date must equal its slash form.
    EXPECT_EQ(first.files.at(0).dosDateTime, DatCatalog::ParseDatDate("1994/05/12 10:20:30"));
    EXPECT_EQ(first.files.at(0).crc, 0x0a1b2c3du);
    EXPECT_EQ(first.files.at(1).name(), "SOUND\\DIGI FILE.DAT");
    EXPECT_EQ(first.files.at(1).dosDateTime, DatCatalog::ParseDatDate("1995/01/02 03:04:06"));
    EXPECT_EQ(first.files.at(2).name(), "SOUND\\");
    EXPECT_EQ(first.files.at(2).size, 0);

    const DatGame& second = c.games.at(1);
    // A size written as "-1" stays -1. This record's date is the one that marks a game; see
    // MarkedGames.
    EXPECT_EQ(second.files.at(0).size, -1);
    EXPECT_EQ(second.flags, DatGameMarked);
    // The index key is the CRC text as written.
    ASSERT_NE(c.FindCrcEntry("FFFFFFFF"), nullptr);
    EXPECT_EQ(c.FindCrcEntry("FFFFFFFF")->gameIndex, 1);
    // Lower case misses even though "ffffffff" would parse to the same CRC value.
    EXPECT_EQ(c.FindCrcEntry("ffffffff"), nullptr);
    ASSERT_NE(c.FindCrcEntry("0a1b2c3d"), nullptr);
    EXPECT_EQ(c.FindCrcEntry("0a1b2c3d")->name(), "GAME.EXE");
}

TEST_F(DatReaderTest, ShowsProgressAndEmptiesTheDatView) {
    // Stale view state is set before loading, so the test can see the load clear it.
    app.datViewFilled = true;
    app.datList.SetHeadings("Color,0; name,150; count,40");
    app.datList.AddItem({"0x000000", "Old.zip", "1"});
    Load(Header + Game("A.zip", Record("A", "1", "1994/05/12 10:20:30", "00000001")));
    // Exactly one progress text is shown, with an empty second part, and the window is closed
    // again after the load.
    EXPECT_EQ(progress.texts,
              (std::vector<std::pair<std::string, std::string>>{{"Loading .dat file...", ""}}));
    EXPECT_FALSE(progress.open);
    EXPECT_FALSE(app.datViewFilled);
    EXPECT_EQ(app.datList.GetItemCount(), 0);
}

TEST_F(DatReaderTest, HeaderLinesCountByPosition) {
    // Leading blank lines are skipped and the opening line's own text does not matter. Date and
    // Version are swapped here, so the fourth slot (version) receives the whole "Date: 2010" line.
    Load("   \n\nAnything at all (\n"
         "\tName:Title Name: again\n"
         "\tDescription: D\n"
         "\tDate: 2010\n"
         "\tVersion: 1\n"
         "\tAuthor: A\n"
         "\tHomepage: H\n"
         "\tComment: C\n"
         "\textra line\n"
         ")\n" +
         Game("A.zip", ""));
    const DatHeader& h = app.catalog.header;
    // The expected value is what removing both "Name:" gives: "Title Name: again" becomes "Title
    // again", with two spaces. A key that does not belong to its slot stays in the value, as the
    // version and date slots show.
    EXPECT_EQ(h.name, "Title  again");
    EXPECT_EQ(h.version, "Date: 2010");
    EXPECT_EQ(h.date, "Version: 1");
    // The eighth line "extra line" does not displace the comment slot.
    EXPECT_EQ(h.comment, "C");
}

TEST_F(DatReaderTest, ShortHeaderLeavesTheRestEmpty) {
    // A value left from an earlier catalogue must be cleared, not kept, when the header runs out
    // of lines early.
    app.catalog.header.comment = "old";
    Load("Quillmark (\n\tName:Only\n" + Game("A.zip", ""));
    EXPECT_EQ(app.catalog.header.name, "Only");
    EXPECT_EQ(app.catalog.header.description, "");
    EXPECT_EQ(app.catalog.header.comment, "");
    // The game block right after the short header is still read.
    EXPECT_EQ(app.catalog.gameCount, 1);
}

TEST_F(DatReaderTest, MissingFileWarnsAndKeepsEverything) {
    // A good catalogue is loaded first, so the failed loads can be shown to leave it in place.
    Load(Header + Game("Kept.zip", Record("A", "1", "1994/05/12 10:20:30", "00000001")));
    app.catalog.loaded = false;
    ui.log.clear();
    // A missing file and the temp folder itself both fail to open. Each gives the same warning,
    // carrying its own path.
    for (const std::string& path : {dir.Sub("missing.dat"), dir.Sub()}) {
        app.datPath = path;
        app.datViewFilled = true;
        LoadDat(app, ui, progress);
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                              {RecordedMessage::Warning,
                               "Failed to open dat file:" + path +
                                   "\r\nGo to settings to browse to your .dat file."}}));
        // The failure does not set `loaded`, yet the earlier games and counts stay. The view flag
        // is still cleared and the progress window closed.
        EXPECT_FALSE(app.catalog.loaded);
        EXPECT_EQ(GameNames(app.catalog), std::vector<std::string>{"Kept.zip"});
        EXPECT_EQ(app.catalog.fileCount, 1);
        EXPECT_FALSE(app.datViewFilled);
        EXPECT_FALSE(progress.open);
        ui.log.clear();
    }
}

TEST_F(DatReaderTest, FileWithoutHeaderIsWeird) {
    const std::string weird = "This .dat file is weird.  Couldn't locate header information.";
    // Four texts with no usable header before a game: a header with no game after it, a game block
    // first, blank lines and then a game, and an empty file.
    const std::string texts[] = {Header, "game (\n\tname \"A.zip\"\n)\n", "  \n\t\ngame (\n)\n",
                                 ""};
    for (const std::string& text : texts) {
        // Each round first loads a good catalogue and clears `loaded` and the log, so each weird
        // case is judged against known state.
        Load(Header + Game("Kept.zip", Record("A", "1", "1994/05/12 10:20:30", "00000001")));
        app.catalog.loaded = false;
        ui.log.clear();
        Load(text);
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Warning, weird}}))
            << text;
        // After the warning `loaded` is true again, and the earlier games, header and CRC index
        // are all kept.
        EXPECT_TRUE(app.catalog.loaded);
        EXPECT_EQ(GameNames(app.catalog), std::vector<std::string>{"Kept.zip"});
        EXPECT_EQ(app.catalog.header.name, "Test Title");
        EXPECT_NE(app.catalog.FindCrcEntry("00000001"), nullptr);
    }
}

TEST_F(DatReaderTest, NewLoadReplacesTheCatalogue) {
    Load(Header + Game("Old.zip", Record("A", "1", "1994/05/12 10:20:30", "00000001")));
    Load(Header + Game("New.zip", Record("B", "2", "1994/05/12 10:20:30", "00000002")));
    EXPECT_EQ(GameNames(app.catalog), std::vector<std::string>{"New.zip"});
    EXPECT_EQ(app.catalog.fileCount, 1);
    // The old CRC key is gone from the index, not merely hidden behind the new game.
    EXPECT_EQ(app.catalog.FindCrcEntry("00000001"), nullptr);
}

TEST_F(DatReaderTest, IndentedCloseSwallowsTheNextGame) {
    // First.zip closes with a tab before ")", which does not end the block. Second.zip's opening
    // and name lines therefore fall inside First.zip, and its record B becomes First.zip's second
    // file.
    Load(Header + "game (\n\tname \"First.zip\"\n" +
         Record("A", "1", "1994/05/12 10:20:30", "00000001") + "\t)\n\n" +
         Game("Second.zip", Record("B", "2", "1994/05/12 10:20:30", "00000002")) +
         Game("Third.zip", Record("C", "3", "1994/05/12 10:20:30", "00000003")));
    // Second.zip's own ")" then ends the merged block, leaving Third.zip as the second game.
    EXPECT_EQ(GameNames(app.catalog), (std::vector<std::string>{"First.zip", "Third.zip"}));
    const DatGame& first = app.catalog.games.at(0);
    EXPECT_EQ(first.fileCount, 2);
    EXPECT_EQ(first.files.at(1).name(), "B");
    EXPECT_EQ(app.catalog.FindCrcEntry("00000002")->gameIndex, 0);
}

TEST_F(DatReaderTest, BlocksWithoutAQuotedNameAreSkipped) {
    // One game names itself without quotes and one with an empty quoted name. Both blocks are
    // dropped along with their records.
    Load(Header + "game (\n\tname NoQuotes.zip\n" +
         Record("A", "1", "1994/05/12 10:20:30", "00000001") + ")\n" + "game (\n\tname \"\"\n" +
         Record("B", "1", "1994/05/12 10:20:30", "00000002") + ")\n" +
         Game("Real.zip", Record("C", "1", "1994/05/12 10:20:30", "00000003")));
    EXPECT_EQ(GameNames(app.catalog), std::vector<std::string>{"Real.zip"});
    EXPECT_EQ(app.catalog.gameCount, 1);
    EXPECT_EQ(app.catalog.fileCount, 1);
    // The dropped block's record is not indexed either, so no CRC entry points at a game that was
    // never added.
    EXPECT_EQ(app.catalog.FindCrcEntry("00000001"), nullptr);
}

TEST_F(DatReaderTest, RecordWithAMissingKeyEndsTheGamesRecords) {
    const std::string good1 = Record("ONE", "1", "1994/05/12 10:20:30", "00000001");
    const std::string good3 = Record("THREE", "3", "1994/05/12 10:20:30", "00000003");
    // Each case leaves out one key of the record placed between ONE and THREE.
    struct Case {
        const char* what;
        std::string bad;
    } cases[] = {
        {"no date", "\tfile ( name TWO size 2 crc 00000002 )\n"},
        {"no size", "\tfile ( name TWO date 1994/05/12 10:20:30 crc 00000002 )\n"},
        {"no crc", "\tfile ( name TWO size 2 date 1994/05/12 10:20:30 )\n"},
    };
    for (const Case& c : cases) {
        // In the middle the record does not borrow keys from the next one; at the end the
        // block's own ")" does not close it either.
        Load(Header + Game("Middle.zip", good1 + c.bad + good3) + Game("Last.zip", good1 + c.bad));
        // Both games survive. Each keeps only ONE, so a bad record ends its game's records, THREE
        // after it is dropped, and fileCount is 2 across the catalogue.
        ASSERT_EQ(app.catalog.gameCount, 2) << c.what;
        for (const auto& [index, game] : app.catalog.games) {
            EXPECT_EQ(game.fileCount, 1) << c.what << " " << game.name;
            EXPECT_EQ(game.files.size(), 1u) << c.what;
            EXPECT_EQ(game.files.at(0).name(), "ONE") << c.what;
        }
        EXPECT_EQ(app.catalog.fileCount, 2) << c.what;
        EXPECT_EQ(app.catalog.FindCrcEntry("00000003"), nullptr) << c.what;
    }
}

TEST_F(DatReaderTest, RecordsMaySpanLinesAndSpaces) {
    // The first record is split over three lines with runs of spaces, and the second begins "file
    // (" with no tab. The name "LONG NAME.TXT" keeps its inner space.
    Load(Header + "game (\n\tname \"A.zip\"\n\tfile ( name  LONG NAME.TXT   size  42\n " +
         "date 1994/05/12 10:20:30\n crc   0000abcd  )\n" + "file ( name B size 1 date " +
         "1994/05/12 10:20:30 crc 0000abce )\n)\n");
    const DatGame& game = app.catalog.games.at(0);
    ASSERT_EQ(game.fileCount, 2);
    EXPECT_EQ(game.files.at(0).name(), "LONG NAME.TXT");
    EXPECT_EQ(game.files.at(0).size, 42);
    EXPECT_NE(app.catalog.FindCrcEntry("0000abcd"), nullptr);
    // The CRC text "0000abce" is read as hex, giving 0xabce.
    EXPECT_EQ(game.files.at(1).crc, 0xabceu);
}

TEST_F(DatReaderTest, MarkedGames) {
    const std::string plain = Record("P", "1", "1994/05/12 10:20:30", "00000001");
    const std::string marker = Record("M", "1", "1996/12/24 23:32:00", "00000002");
    const std::string markerBackslash = Record("M", "1", "1996\\12\\24 23:32:00", "00000003");
    // The 1996/12/24 23:32:00 record is placed last, first, nowhere and alone with backslashes in
    // the four games.
    Load(Header + Game("LastMarked.zip", plain + marker) + Game("FirstMarked.zip", marker + plain) +
         Game("Empty.zip", "") + Game("OnlyMarker.zip", markerBackslash));
    auto flags = [&](int i) { return app.catalog.games.at(i).flags; };
    // Only the last record's date counts. LastMarked is flagged, FirstMarked and the empty game
    // are not, and the backslash form still flags OnlyMarker.
    EXPECT_EQ(flags(0), DatGameMarked);
    EXPECT_EQ(flags(1), 0u);
    EXPECT_EQ(flags(2), 0u);
    EXPECT_EQ(app.catalog.games.at(2).fileCount, 0);
    EXPECT_EQ(flags(3), DatGameMarked);
}

TEST_F(DatReaderTest, CrLfAndLfGiveTheSameCatalogue) {
    std::string text =
        Header +
        Game("A B.zip", Record("X\\Y Z.DAT", "10", "1994/05/12 10:20:30", "00000001") +
                            Record("W", "11", "1996/12/24 23:32:00", "00000002")) +
        Game("C.zip", Record("V", "12", "1994/05/12 10:20:30", "00000001"));
    // The LF copy is read straight into a DatCatalog with ReadDatFile, without the app, to serve
    // as the reference for the CR LF load.
    DatCatalog lf;
    WriteFile(dir.Sub("lf.dat"), text);
    ASSERT_TRUE(ReadDatFile(lf, dir.Sub("lf.dat")));
    Load(WithCrLf(text));
    const DatCatalog& crlf = app.catalog;
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(crlf.header.comment, lf.header.comment);
    EXPECT_EQ(crlf.header.name, lf.header.name);
    ASSERT_EQ(crlf.gameCount, lf.gameCount);
    EXPECT_EQ(crlf.fileCount, lf.fileCount);
    for (const auto& [index, game] : lf.games) {
        const DatGame& other = crlf.games.at(index);
        EXPECT_EQ(other.name, game.name);
        EXPECT_EQ(other.flags, game.flags);
        ASSERT_EQ(other.files.size(), game.files.size());
        for (const auto& [position, file] : game.files) {
            const DatFile& o = other.files.at(position);
            EXPECT_EQ(o.name(), file.name());
            EXPECT_EQ(o.size, file.size);
            EXPECT_EQ(o.crc, file.crc);
            EXPECT_EQ(o.dosDateTime, file.dosDateTime);
        }
    }
    // The CRC index is compared key by key, including each entry's game and hasNext. X\\Y Z.DAT
    // and V share CRC 00000001, so that shared key is compared too.
    ASSERT_EQ(crlf.CrcIndexSize(), lf.CrcIndexSize());
    lf.ForEachCrcEntry([&crlf](const std::string& key, const DatCrcEntry& entry) {
        const DatCrcEntry* o = crlf.FindCrcEntry(key);
        ASSERT_NE(o, nullptr) << key;
        EXPECT_EQ(o->name(), entry.name());
        EXPECT_EQ(o->gameIndex, entry.gameIndex);
        EXPECT_EQ(o->hasNext, entry.hasNext);
    });
}

TEST_F(DatReaderTest, ReadsEveryGamePastTwentyThousand) {
    std::string text = Header;
    // Each game gets a unique CRC key from "%08x" of its index. The last game, 20049, is named
    // "Game 20049.zip" and has key "00004e51".
    const int games = 20050;
    for (int i = 0; i < games; ++i)
        text += Game(StrFormat("Game %05d.zip", i),
                     Record("F.EXE", "1", "1994/05/12 10:20:30", StrFormat("%08x", i)));
    Load(text);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(app.catalog.gameCount, games);
    EXPECT_EQ(app.catalog.fileCount, games);
    EXPECT_EQ(app.catalog.games.at(games - 1).name, "Game 20049.zip");
    ASSERT_NE(app.catalog.FindCrcEntry(StrFormat("%08x", games - 1)), nullptr);
    EXPECT_EQ(app.catalog.FindCrcEntry(StrFormat("%08x", games - 1))->gameIndex, games - 1);
}

TEST_F(DatReaderTest, LastBlockCutOffByTheEndStillCounts) {
    // The block has no closing ")" line before the file ends, yet it is still added with its one
    // record.
    Load(Header + "game (\n\tname \"Cut.zip\"\n" +
         Record("A", "1", "1994/05/12 10:20:30", "00000001"));
    EXPECT_EQ(GameNames(app.catalog), std::vector<std::string>{"Cut.zip"});
    EXPECT_EQ(app.catalog.games.at(0).fileCount, 1);
}

TEST(TextFile, LineReadersOnCrLfLfAndLongLines) {
    TempDir dir;
    std::string longLine(3 << 20, 'x'); // longer than one read chunk
    // Mixed endings: CR LF and LF both end a line, a lone CR does not, and the last line has no
    // ending at all.
    WriteFile(dir.Sub("a.txt"), "one\r\ntwo\nthree\rstill three\r\n\r\n" + longLine + "\nlast");
    TextFile file;
    ASSERT_TRUE(file.Open(dir.Sub("a.txt")));
    // Every line comes back LF-ended. The 3 << 20 = 3145728-byte line is intact, and "last" gains
    // a newline.
    EXPECT_EQ(ReadWholeFile(file), "one\ntwo\nthree\rstill three\n\n" + longLine + "\nlast\n");
    EXPECT_TRUE(file.AtEnd());
    // Rewind returns to the start, so the first ReadLine gives "one" without its CR.
    file.Rewind();
    std::string_view line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "one");
    // Open fails both for a missing path and for a folder.
    EXPECT_FALSE(file.Open(dir.Sub("missing.txt")));
    EXPECT_FALSE(file.Open(dir.Sub()));
}

// A line longer than the limit refuses the file and names the line; nothing half read
// stays. A line of the limit itself is read.
TEST_F(DatReaderTest, ALineAboveTheLimitRefusesTheFile) {
    // A record line of `length` bytes in all, its name padded out.
    auto recordLine = [](size_t length) {
        // Record ends with a newline. Dropping it and padding the name after "N" with 'n's leaves
        // a line of exactly `length` bytes, newline not counted.
        std::string line = Record("N", "1", "1994/05/12 10:20:30", "00000002");
        line.pop_back();
        line.insert(line.find("N ") + 1, length - line.size(), 'n');
        return line;
    };
    // A catalogue is loaded first to show that the refused file leaves nothing of it.
    Load(Header + Game("Kept.zip", Record("K", "1", "1994/05/12 10:20:30", "00000003")));
    ui.log.clear();
    Load(Header + Game("A.zip", Record("A", "1", "1994/05/12 10:20:30", "00000001")) +
         "game (\n\tname \"B.zip\"\n" + recordLine(kMaxDatLineLength + 1) + "\n)\n");
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Warning,
                           "This .dat file is weird.  Line 18 is longer than 16 MiB.\r\n"
                           "No catalogue is loaded."}}));
    // Unlike a missing or weird file, this refusal empties the catalogue instead of keeping
    // Kept.zip.
    EXPECT_FALSE(app.catalog.loaded);
    EXPECT_EQ(app.catalog.gameCount, 0);
    EXPECT_EQ(app.catalog.fileCount, 0);
    EXPECT_EQ(app.catalog.FindCrcEntry("00000003"), nullptr);
    EXPECT_FALSE(progress.open);

    ui.log.clear();
    // A line of exactly the limit followed by CR LF is read, so the CR before LF does not count
    // toward the limit.
    Load(WithCrLf(Header + "game (\n\tname \"B.zip\"\n" + recordLine(kMaxDatLineLength) + "\n)\n"));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(app.catalog.loaded);
    ASSERT_EQ(app.catalog.gameCount, 1);
    EXPECT_EQ(app.catalog.games.at(0).fileCount, 1);
    EXPECT_NE(app.catalog.FindCrcEntry("00000002"), nullptr);
}

// Past the limit a line ends the file, whatever ends it and wherever it is, and the line
// is named; lines up to the limit, CR LF or not, read as before.
TEST(TextFile, ALineAboveTheLimitEndsTheFile) {
    TempDir dir;
    // The limit below is 8: `fits` has 8 bytes, `over` 9, and `far` is far past the limit.
    const std::string fits(8, 'f'), over(9, 'o'), far(1000, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        uint64_t longLine; // 0: none
    } const cases[] = {
        {"a\n" + fits + "\r\n" + fits + "\nb", {"a", fits, fits, "b"}, 0},
        {fits + "\r", {}, 1}, // a lone CR at the end belongs to the line
        {"a\n" + over + "\nb\n", {"a"}, 2},
        {"a\r\nb\r\n" + over + "\r\nc\r\n", {"a", "b"}, 3},
        {"a\n" + over, {"a"}, 2},
        {far + "\nb\n", {}, 1},
        {far, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        WriteFile(dir.Sub("a.txt"), c.text);
        TextFile file;
        ASSERT_TRUE(file.Open(dir.Sub("a.txt")));
        // The limit is set after Open and before the first read.
        file.SetLineLimit(8);
        std::vector<std::string> lines;
        std::string_view line;
        while (file.ReadLine(line))
            lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(file.tooLong(), c.longLine != 0);
        if (c.longLine) {
            EXPECT_EQ(file.lineNumber(), c.longLine);
        }
        // Once a line is too long, reading stays ended: in the `over` cases the lines after it are
        // never returned.
        EXPECT_FALSE(file.ReadLine(line)); // the file ends there
    }
}

TEST(TextFile, ReadGameBlockReportsTheEnd) {
    TempDir dir;
    // The second block has an indented " )" that does not close it before ")" does. "head" and
    // "after" lie outside any block.
    WriteFile(dir.Sub("a.dat"), "head\ngame (\n a\n)\n\ngame (\n b\n )\n)\nafter\n");
    TextFile file;
    ASSERT_TRUE(file.Open(dir.Sub("a.dat")));
    std::string header, block;
    // ReadDatHeader gives the first line. Rewind then lets ReadGameBlock start from the top, and
    // it passes over "head".
    EXPECT_TRUE(ReadDatHeader(file, header));
    EXPECT_EQ(header, "head");
    file.Rewind();
    // The return value tells whether the file has ended. It is false while text remains after the
    // block, and true on the call that finds only "after" and then the end, with an empty block.
    EXPECT_FALSE(ReadGameBlock(file, block));
    EXPECT_EQ(block, "game (\n a\n)\n");
    EXPECT_FALSE(ReadGameBlock(file, block));
    EXPECT_EQ(block, "game (\n b\n )\n)\n");
    EXPECT_TRUE(ReadGameBlock(file, block));
    EXPECT_EQ(block, "");

    WriteFile(dir.Sub("b.dat"), "game (\n a\n)\n");
    ASSERT_TRUE(file.Open(dir.Sub("b.dat")));
    EXPECT_TRUE(ReadGameBlock(file, block)); // the end comes with the closing line
    EXPECT_EQ(block, "game (\n a\n)\n");
}

TEST_F(DatReaderTest, DamagedFilesKeepTheCatalogueConsistent) {
    const std::string base =
        Header +
        Game("A.zip", Record("X", "1", "1994/05/12 10:20:30", "00000001") +
                          Record("Y Z", "2", "1996/12/24 23:32:00", "00000001")) +
        Game("B.zip", Record("W", "3", "1995\\01\\01 00:00:00", "0000abcd"));
    // Pieces chosen to break the syntax: stray line ends, parentheses and quotes, keys, block
    // openers, an indented close, a number too big for 32 bits, a minus sign and the marking date.
    const char* pieces[] = {"\n",
                            ")",
                            "\"",
                            " size ",
                            " date ",
                            " crc ",
                            "game (",
                            "file ( name ",
                            "\r",
                            "?",
                            "\t)",
                            "99999999999",
                            "-",
                            "\r\n",
                            "1996/12/24 23:32:00"};
    uint32_t seed = 7;
    // A fixed linear congruential step from seed 7, so every run makes the same edits and a
    // failing text can be replayed. It uses the bits above the low 8.
    auto random = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        // One to four edits per round. Each picks a position up to the end of the text, then
        // either replaces up to 7 bytes there or inserts, using one piece.
        for (int edit = 1 + static_cast<int>(random(4)); edit > 0; --edit) {
            size_t at = random(static_cast<uint32_t>(text.size() + 1));
            // `cut` is capped by the bytes left after `at`, so the replaced range stays inside the
            // text.
            size_t cut = std::min<size_t>(random(8), text.size() - at);
            text.replace(at, random(2) ? cut : 0, pieces[random(std::size(pieces))]);
        }
        Load(text);
        const DatCatalog& c = app.catalog;
        // Whatever the damage, the counts must match the containers, every game must have a name,
        // and every CRC entry must point at a game that exists.
        ASSERT_EQ(c.gameCount, static_cast<int>(c.games.size())) << text;
        int records = 0;
        for (const auto& [index, game] : c.games) {
            ASSERT_EQ(game.fileCount, static_cast<int>(game.files.size())) << text;
            EXPECT_FALSE(game.name.empty()) << text;
            records += game.fileCount;
        }
        ASSERT_EQ(records, c.fileCount) << text;
        c.ForEachCrcEntry([&c, &text](const std::string&, const DatCrcEntry& entry) {
            ASSERT_TRUE(c.games.count(entry.gameIndex)) << text;
        });
    }
}
