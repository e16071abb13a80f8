// SPDX-License-Identifier: GPL-3.0-or-later
// "Add to database", "Add to .dat file", "Make a .dat file" and the texts of the DAT
// information dialog.
#include "catalogue/CatalogueCommands.h"

#include "catalogue/DatReader.h"
#include "platform/ListControl.h"
#include "support/FakeUi.h"
#include "support/MemorySettingsStore.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace qm {
namespace {

using test::FakeProgress;
using test::FakeUi;
using test::MemorySettingsStore;
using test::ReadFile;
using test::RecordedMessage;
using test::TempDir;
using test::WriteFile;
using test::WriteZipFixture;

// Lists the plain names directly inside a folder; the tests use it to show that a command left no
// temporary or stray file beside the DAT file.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified, so the names are sorted before being compared with
    // an expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// The file list as the contents view leaves it.
class FileListTest : public ::testing::Test {
protected:
    // Each heading is "title,width". The first column holds the row's colour as text, and the rest
    // give name, type, size, date and crc, which is the order Row takes its cells in.
    FileListTest() { files.SetHeadings("Color,0; name,150; type,40; size,60; date,120; crc,70"); }
    void Row(std::initializer_list<std::string_view> cells) { files.AddItem(cells); }

    // Four rows, the third a file the zip lacks: the example of the catalogue commands.
    void FourRows() {
        Row({"0x009900", "GAME", "EXE", "12345", "1996/12/24 23:32:00", "0a1b2c3d"});
        Row({"0x000000", "README", "", "20", "2001/01/15 12:00:00", "00000001"});
        // The MISSING row is the one the block on disk stops at. In memory it is passed over, but
        // its position still counts.
        Row({"0x0000ff", "MISSING", "DAT", "7", "2001/01/15 12:00:00", "00000002"});
        // A backslash in the name is kept as it is, and the type is still joined after a dot:
        // "DATA\\LEVEL.1".
        Row({"0x999999", "DATA\\LEVEL", "1", "0", "1980/01/01 00:00:00", "00000000"});
    }

    // Gives each test a fresh folder, so DAT files written here never meet those of another test.
    TempDir temp;
    // Plays the contents view's list; the commands read their rows from it.
    ListControl files;
    // Records every message and dialog the commands raise, and hands out scripted answers to
    // dialogs.
    FakeUi ui;
};

// Three adds follow, so the returned positions run 0, 1, 2. The first add's contents are checked
// one field at a time.
TEST_F(FileListTest, AddToDatabaseTakesTheRowsTheUserSees) {
    FourRows();
    DatCatalog catalog;
    // The result is the new game's position in the catalogue: 0 here, and 2 for the third add
    // below.
    EXPECT_EQ(AddZipToCatalogue(catalog, "sub/Game (1996).zip", files), 0);
    ASSERT_EQ(catalog.gameCount, 1);
    const DatGame& game = catalog.games.at(0);
    // Only the last part of the path is kept as the game's name: "sub/Game (1996).zip" gives "Game
    // (1996).zip".
    EXPECT_EQ(game.name, "Game (1996).zip");
    // fileCount counts all four rows, the passed-over one included, while only three records are
    // made.
    EXPECT_EQ(game.fileCount, 4);
    EXPECT_EQ(game.flags, 0u);
    // files is keyed by row position, so the records sit at 0, 1 and 3 and nothing sits at 2. That
    // is why at(3) below reaches the fourth row.
    ASSERT_EQ(game.files.size(), 3u);
    EXPECT_EQ(game.files.at(0).name(), "GAME.EXE");
    EXPECT_EQ(game.files.at(0).size, 12345);
    EXPECT_EQ(game.files.at(0).crc, 0x0a1b2c3du);
    // The date text in the row is not kept in memory; the record gets DatMarkerDate instead.
    EXPECT_EQ(game.files.at(0).dosDateTime, DatMarkerDate);
    EXPECT_EQ(game.files.at(1).name(), "README");
    EXPECT_EQ(game.files.at(3).name(), "DATA\\LEVEL.1");
    // The catalogue's fileCount sums the records made (3), not the game's fileCount (4).
    EXPECT_EQ(catalog.fileCount, 3);
    // CRC lookup takes the crc as text. The passed-over row's crc is never entered, so searching
    // for it finds nothing.
    ASSERT_NE(catalog.FindCrcEntry("00000001"), nullptr);
    EXPECT_EQ(catalog.FindCrcEntry("00000002"), nullptr);

    // Twice adds it twice; no zip shown adds a nameless game without records.
    AddZipToCatalogue(catalog, "sub/Game (1996).zip", files);
    ListControl empty;
    // Even an empty name with an empty list adds a game, at position 2.
    EXPECT_EQ(AddZipToCatalogue(catalog, "", empty), 2);
    EXPECT_EQ(catalog.gameCount, 3);
    // The second add of the same zip holds the same three records: duplicates are not merged.
    EXPECT_EQ(catalog.games.at(1).files.size(), 3u);
    EXPECT_EQ(catalog.games.at(2).name, "");
    EXPECT_EQ(catalog.games.at(2).fileCount, 0);
}

// In memory the rows go up to the first without a colour, and red and dark red rows are
// passed over (their row numbers used up), colours compared exactly; light red rows are
// added. The block on disk ends at the first red row; the warning row names no file and is
// passed over there too.
TEST_F(FileListTest, RowsPassedOverAndTheEndOfTheRows) {
    // Rows with no name are left out of the records. This one sits at position 0, and no record
    // appears there below.
    Row({"0x042690", "Warning, all files inside folder", "GAME\\", "", "", ""});
    Row({"0x009900", "GAME\\A", "TXT", "1", "2001/01/15 12:00:00", "00000011"});
    // Despite its name this row is kept, in memory and on disk alike: its colour is not one of
    // those passed over.
    Row({"0x9999ff", "GAME\\IGNORED", "TXT", "2", "2001/01/15 12:00:00", "00000012"});
    Row({"0x009999", "GAME\\B", "TXT", "3", "2001/01/15 12:00:00", "00000013"});
    // This colour is passed over in memory, using up position 4, and it is also where the block on
    // disk ends.
    Row({"0x0000ff", "GAME\\MISSING", "TXT", "6", "2001/01/15 12:00:00", "00000016"});
    // The same colour in capitals does not match, because colours are compared exactly. So the row
    // is recorded at position 5 in memory but lies past the end of the block on disk.
    Row({"0x0000FF", "GAME\\E", "TXT", "7", "2001/01/15 12:00:00", "00000017"});
    // An empty colour ends the rows in memory, so this row and the next are never counted.
    Row({"", "GAME\\C", "TXT", "4", "2001/01/15 12:00:00", "00000014"});
    Row({"0x000000", "GAME\\D", "TXT", "5", "2001/01/15 12:00:00", "00000015"});
    DatCatalog catalog;
    AddZipToCatalogue(catalog, "buried.zip", files);
    const DatGame& game = catalog.games.at(0);
    // Six rows are counted, positions 0 through 5, up to the row without a colour.
    EXPECT_EQ(game.fileCount, 6);
    std::vector<std::pair<int, std::string>> records;
    for (const auto& [position, file] : game.files)
        records.emplace_back(position, std::string(file.name()));
    // Positions 0 and 4 are missing: the nameless warning row and the passed-over row.
    EXPECT_EQ(
        records,
        (std::vector<std::pair<int, std::string>>{
            {1, "GAME\\A.TXT"}, {2, "GAME\\IGNORED.TXT"}, {3, "GAME\\B.TXT"}, {5, "GAME\\E.TXT"}}));
    // The block uses plain "\n" line ends and carries the rows before the first passed-over row,
    // minus the warning row.
    EXPECT_EQ(DatGameBlock("buried.zip", files),
              "\ngame (\n\tname \"buried.zip\"\n"
              "\tfile ( name GAME\\A.TXT size 1 date 2001/01/15 12:00:00 crc 00000011 )\n"
              "\tfile ( name GAME\\IGNORED.TXT size 2 date 2001/01/15 12:00:00 crc 00000012 )\n"
              "\tfile ( name GAME\\B.TXT size 3 date 2001/01/15 12:00:00 crc 00000013 )\n"
              ")\n");

    // A row without a name ends the block as well.
    files.SetItemText(4, 0, "0x000000");
    // Row 4 now has an ordinary colour but no name. It still ends the block, so the expected text
    // is unchanged.
    files.SetItemText(4, 1, "");
    EXPECT_EQ(DatGameBlock("buried.zip", files),
              "\ngame (\n\tname \"buried.zip\"\n"
              "\tfile ( name GAME\\A.TXT size 1 date 2001/01/15 12:00:00 crc 00000011 )\n"
              "\tfile ( name GAME\\IGNORED.TXT size 2 date 2001/01/15 12:00:00 crc 00000012 )\n"
              "\tfile ( name GAME\\B.TXT size 3 date 2001/01/15 12:00:00 crc 00000013 )\n"
              ")\n");
}

// The block holds the rows before the first red one, in CR LF: of four rows, the third
// red, only the first two (in memory three records); twice gives two blocks, the reader
// reads them back, and nothing is said.
TEST_F(FileListTest, AddToDatFileAppendsTheGameBlock) {
    // The file already holds a header; the test appends the same game twice and reads the result
    // back.
    FourRows();
    const std::string dat = temp.Sub("dos.dat");
    // The header has no line end of its own. Each block starts with CR LF, which puts "game (" on
    // a fresh line.
    const std::string header = "Quillmark (\r\n\tName:Test\r\n)";
    WriteFile(dat, header);
    DatCatalog catalog;
    // Each call appends one block and adds the game to the catalogue in memory, as
    // AddZipToCatalogue does.
    EXPECT_TRUE(AddZipToDatFile(catalog, dat, "Game (1996).zip", files, ui));
    EXPECT_TRUE(AddZipToDatFile(catalog, dat, "Game (1996).zip", files, ui));
    const std::string block =
        "\r\ngame (\r\n\tname \"Game (1996).zip\"\r\n"
        "\tfile ( name GAME.EXE size 12345 date 1996/12/24 23:32:00 crc 0a1b2c3d )\r\n"
        "\tfile ( name README size 20 date 2001/01/15 12:00:00 crc 00000001 )\r\n"
        ")\r\n";
    // The block holds only the first two rows, because the third row ends it. Both appends are
    // identical and the header is untouched.
    EXPECT_EQ(ReadFile(dat), header + block + block);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(catalog.gameCount, 2);
    // In memory, fileCount still counts four rows and three records, unlike the two file lines on
    // disk.
    EXPECT_EQ(catalog.games.at(1).fileCount, 4);
    EXPECT_EQ(catalog.games.at(1).files.size(), 3u);
    // Only the DAT file remains in the folder: no copy or temporary file is left behind.
    EXPECT_EQ(Names(temp.Sub()), std::vector<std::string>{"dos.dat"});

    DatCatalog read;
    // Reading back gives two files per game. Their dates become DatMarkerDate, so the written date
    // text is not carried into memory.
    ASSERT_TRUE(ReadDatFile(read, dat));
    ASSERT_EQ(read.gameCount, 2);
    EXPECT_EQ(read.games.at(1).name, "Game (1996).zip");
    EXPECT_EQ(read.games.at(1).files.size(), 2u);
    EXPECT_EQ(read.games.at(1).files.at(0).dosDateTime, DatMarkerDate);
}

// Each refusal shows one message, writes nothing to the file, and still adds the game in memory;
// gameCount reaches 3 further on.
TEST_F(FileListTest, AddToDatFileFailures) {
    FourRows();
    DatCatalog catalog;
    // No DAT file named, a folder in its place, a quote in the zip name.
    EXPECT_FALSE(AddZipToDatFile(catalog, "", "a.zip", files, ui));
    std::filesystem::create_directory(temp.Sub("folder.dat"));
    // A folder where the DAT file should be also fails as an open, and this message names the
    // path.
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("folder.dat"), "a.zip", files, ui));
    WriteFile(temp.Sub("dos.dat"), "Q (\r\n)");
    // A double quote in the zip name is refused before anything is written.
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("dos.dat"), "say \"hi\".zip", files, ui));
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "Failed to open dat file:", "Failed to open dat file:" + temp.Sub("folder.dat"),
                  "Zip name with a double quote skipped!\r\nsay \"hi\".zip"}));
    // The refused call left the existing file byte for byte as it was.
    EXPECT_EQ(ReadFile(temp.Sub("dos.dat")), "Q (\r\n)");
    // The game is in memory all the same.
    EXPECT_EQ(catalog.gameCount, 3);

    // Nor can a line of the format carry a control byte, in the zip's name or a file's.
    ui.log.clear();
    // A line break in the zip name is refused as a control character.
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("dos.dat"), "line\nbreak.zip", files, ui));
    // This name would end the file line and open a game of its own. The whole zip is refused, not
    // just the one row.
    files.SetItemText(1, 1, "FORGED )\n)\n\ngame (\n\tname \"X.zip\"\n\tfile ( name Y");
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("dos.dat"), "a.zip", files, ui));
    EXPECT_EQ(ui.MessageTexts(),
              (std::vector<std::string>{
                  "Zip name with a control character skipped!\r\nline\nbreak.zip",
                  "Zip with a control character in a file name skipped!\r\na.zip"}));
    // Neither refusal touched the file.
    EXPECT_EQ(ReadFile(temp.Sub("dos.dat")), "Q (\r\n)");
    // The README name is put back so that the next part writes ordinary rows.
    files.SetItemText(1, 1, "README");

    // A missing file is made.
    ui.log.clear();
    // A DAT file that does not exist yet is created. It holds only the block, with no header,
    // converted to CR LF.
    EXPECT_TRUE(AddZipToDatFile(catalog, temp.Sub("new.dat"), "a.zip", files, ui));
    EXPECT_EQ(ReadFile(temp.Sub("new.dat")),
              ReplaceAll(DatGameBlock("a.zip", files), "\n", "\r\n"));
}

// The game goes into the file in the file's own form; the file loads with it.
TEST_F(FileListTest, AddToDatFileInTheFilesOwnForm) {
    // Both files are written in their own dialect rather than the text form of the earlier tests.
    FourRows();
    // The comment after "</datafile>" shows that the new game goes in before the closing tag, not
    // at the file's end.
    const std::string xml = "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"old\"/>\n"
                            "</datafile>\n<!-- the end -->\n";
    // A file in this dialect gets its block appended at the end, in that dialect's quoted syntax.
    const std::string cmpro = "clrmamepro ( name x )\ngame ( name old )\n";
    WriteFile(temp.Sub("x.xml"), xml);
    WriteFile(temp.Sub("c.dat"), cmpro);
    DatCatalog catalog;
    // Both calls use "sub/new.zip". The game's name in these forms drops both the folder and
    // ".zip".
    EXPECT_TRUE(AddZipToDatFile(catalog, temp.Sub("x.xml"), "sub/new.zip", files, ui));
    EXPECT_TRUE(AddZipToDatFile(catalog, temp.Sub("c.dat"), "sub/new.zip", files, ui));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{});
    // The game sits just before "</datafile>". Its lines end in CR LF while the lines around it
    // keep their LF, and the trailing comment survives.
    EXPECT_EQ(ReadFile(temp.Sub("x.xml")),
              "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"old\"/>\n"
              "\t<game name=\"new\">\r\n\t\t<description>new</description>\r\n"
              "\t\t<rom name=\"GAME.EXE\" size=\"12345\" crc=\"0a1b2c3d\" date=\"1996/12/24 "
              "23:32:00\"/>\r\n"
              "\t\t<rom name=\"README\" size=\"20\" crc=\"00000001\" date=\"2001/01/15 "
              "12:00:00\"/>\r\n\t</game>\r\n"
              "</datafile>\n<!-- the end -->\n");
    // The quoted names, a crc placed before the date, and a description copied from the name mark
    // this dialect.
    EXPECT_EQ(
        ReadFile(temp.Sub("c.dat")),
        cmpro +
            "\r\ngame (\r\n\tname \"new\"\r\n\tdescription \"new\"\r\n"
            "\trom ( name \"GAME.EXE\" size 12345 crc 0a1b2c3d date \"1996/12/24 23:32:00\" )\r\n"
            "\trom ( name \"README\" size 20 crc 00000001 date \"2001/01/15 12:00:00\" )\r\n"
            ")\r\n");
    // Both files load with the new game as the second of two.
    for (const char* file : {"x.xml", "c.dat"}) {
        DatCatalog loaded;
        ASSERT_TRUE(ReadDatFile(loaded, temp.Sub(file))) << file;
        ASSERT_EQ(loaded.gameCount, 2) << file;
        // Reading puts ".zip" back on the name written as "new".
        EXPECT_EQ(loaded.games.at(1).name, "new.zip");
        // The block stops at the red row, as in the text form.
        EXPECT_EQ(loaded.games.at(1).fileCount, 2);
        EXPECT_EQ(loaded.games.at(1).flags, 0u);
    }

    // An XML file cut before its end gets nothing; a quote in a file name cannot go into
    // the other dialect.
    WriteFile(temp.Sub("cut.xml"), "<datafile>\n<game name=\"old\"/>\n");
    // An XML file without "</datafile>" has no place for the game and is left unchanged.
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("cut.xml"), "new.zip", files, ui));
    // A quote in a file name cannot go into the quoted dialect, so the whole zip is refused.
    files.SetItemText(1, 1, "READ\"ME");
    EXPECT_FALSE(AddZipToDatFile(catalog, temp.Sub("c.dat"), "new.zip", files, ui));
    EXPECT_EQ(
        ui.MessageTexts(),
        (std::vector<std::string>{"Failed to write dat file:" + temp.Sub("cut.xml") +
                                      "\r\nIt has no \"</datafile>\" to add the game before.",
                                  "Zip with a double quote in a file name skipped!\r\nnew.zip"}));
    // The refused XML file keeps its exact contents.
    EXPECT_EQ(ReadFile(temp.Sub("cut.xml")), "<datafile>\n<game name=\"old\"/>\n");
}

// A full disk leaves the DAT file as it was, and says so.
TEST_F(FileListTest, AddToDatFileOnAFullDisk) {
    // The old file (about 40000 bytes) fits in 64 * 1024 bytes of room, but the append cannot be
    // completed once the disk is armed.
    test::SmallDisk disk(temp.Sub("small"), 64 * 1024);
    const std::string dat = temp.Sub("small/dos.dat");
    const std::string old =
        "Q (\r\n)\r\ngame (\r\n\tname \"old.zip\"\r\n)\r\n" + std::string(40000, ' ');
    WriteFile(dat, old);
    FourRows();
    DatCatalog catalog;
    // Only the command runs while the disk is armed. It is disarmed before the checks read the
    // file back.
    disk.Arm();
    const bool added = AddZipToDatFile(catalog, dat, "a.zip", files, ui);
    disk.Disarm();
    EXPECT_FALSE(added);
    // The message names the file and adds the disk's own text for a full disk.
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Failed to write dat file:" + dat +
                                                          "\r\n" + disk.FullText()});
    // The file is unchanged, and no partial or temporary file is left beside it.
    EXPECT_EQ(ReadFile(dat), old);
    EXPECT_EQ(Names(temp.Sub("small")), std::vector<std::string>{"dos.dat"});
}

// Covers the header text, the mapping from a read header to dialog fields, the contents line, and
// a fresh dialog's defaults.
TEST(DatInfo, HeaderTextsAndTheContentsLine) {
    DatInfo info;
    info.description = "All of them";
    info.version = "35";
    // The date is written as given, double space included.
    info.date = "Feb  8 2015";
    info.author = "me";
    info.website = "example.org";
    // The comment mixes LF, CR LF and a lone CR. The header turns each of them into CR LF.
    info.comments = "line one\nline two\r\nline three\rend";
    // "Name:" has no space after the colon and is empty here because title was never set. Every
    // other field is written with ": ".
    EXPECT_EQ(DatHeaderText(info), "Quillmark (\r\n\tName:\r\n\tDescription: All of them\r\n"
                                   "\tVersion: 35\r\n\tDate: Feb  8 2015\r\n\tAuthor: me\r\n"
                                   "\tHomepage: example.org\r\n\tComment: line one\r\nline two\r\n"
                                   "line three\r\nend\r\n)");

    DatHeader header{"Name", "Desc", "1.0", "today", "Author", "home", "comment"};
    const DatInfo shown = DatInfoOfHeader(header);
    EXPECT_EQ(shown.title + "|" + shown.website + "|" + shown.comments + "|" + shown.date,
              "Name|home|comment|today");

    DatCatalog catalog;
    // A catalogue that is not loaded gives an empty line, whatever its counts.
    EXPECT_EQ(DatContentsLine(catalog), "");
    catalog.loaded = true;
    catalog.gameCount = 1200;
    catalog.fileCount = 9800;
    EXPECT_EQ(DatContentsLine(catalog), ".DAT contains 1200 zip files with 9800 files");

    const DatInfo fresh = NewDatInfo();
    // The date must read as a three-letter month, a day padded with a space or a digit, and four
    // digits of year.
    EXPECT_TRUE(std::regex_match(fresh.date, std::regex("[A-Z][a-z][a-z] [ 123][0-9] [0-9]{4}")))
        << fresh.date;
    EXPECT_EQ(fresh.title + fresh.description + fresh.comments, "");
    // A fresh dialog does not search subfolders unless asked.
    EXPECT_FALSE(fresh.recursive);
}

// Answers the DAT information dialog from a script.
class FakeDatInfoDialog : public DatInfoDialog {
public:
    // Counts each call and keeps the date the dialog was opened with. With no answer it acts as a
    // cancel and returns false; otherwise it replaces the whole info.
    bool AskNewDatInfo(DatInfo& info) override {
        ++asked;
        presetDate = info.date;
        if (!answer)
            return false;
        info = *answer;
        return true;
    }
    // An empty answer means the user cancelled.
    std::optional<DatInfo> answer;
    int asked = 0;
    // Lets a test check what MakeDat filled in before showing the dialog.
    std::string presetDate;
};

// Two zips, one in a subfolder. The dialog by default answers with title "Mine", date "today" and
// a recursive search.
class MakeDatTest : public ::testing::Test {
protected:
    MakeDatTest() {
        WriteZipFixture(temp.Sub("coll/b.zip"), {{"B.TXT", "bee"}});
        WriteZipFixture(temp.Sub("coll/sub/a.zip"), {{"A.TXT", "a"}});
        datPath = temp.Sub("old.dat");
        DatInfo info;
        info.title = "Mine";
        info.date = "today";
        info.recursive = true;
        dialog.answer = info;
    }

    // datPath and collectionFolder are passed as fixture members, so a test can see how MakeDat
    // changed them.
    bool Make() { return MakeDat(datPath, collectionFolder, &settings, ui, progress, dialog); }

    TempDir temp;
    std::string datPath, collectionFolder;
    MemorySettingsStore settings;
    FakeUi ui;
    FakeProgress progress;
    FakeDatInfoDialog dialog;
};

TEST_F(MakeDatTest, WritesTheHeaderAndABlockPerZip) {
    // Scripted answers are handed out in the order the dialogs come up.
    ui.folderAnswers.push_back(temp.Sub("coll"));
    ui.saveFileAnswers.push_back(temp.Sub("new.dat"));
    EXPECT_TRUE(Make());
    // The chosen folder is stored with a trailing "/".
    EXPECT_EQ(collectionFolder, temp.Sub("coll") + "/");
    EXPECT_EQ(datPath, temp.Sub("new.dat"));
    // The save dialog opens at the DAT path that was current before the call.
    EXPECT_EQ(ui.lastStartPath, temp.Sub("old.dat"));
    EXPECT_EQ(ui.lastFilter,
              (FileFilter{{"dat files (*.dat)", "*.dat"}, {"xml datafiles (*.xml)", "*.xml"}}));
    EXPECT_EQ(ui.lastDefaultExtension, "dat");
    // The header comes from the dialog answer, with empty fields for anything left unset. The
    // games follow as b.zip in the top folder, then a.zip from the subfolder.
    EXPECT_EQ(ReadFile(datPath),
              "Quillmark (\r\n\tName:Mine\r\n\tDescription: \r\n\tVersion: \r\n\tDate: today\r\n"
              "\tAuthor: \r\n\tHomepage: \r\n\tComment: \r\n)"
              "\r\ngame (\r\n\tname \"b.zip\"\r\n"
              "\tfile ( name B.TXT size 3 date 2010/04/10 12:00:00 crc 9140cc69 )\r\n)\r\n"
              "\r\ngame (\r\n\tname \"a.zip\"\r\n"
              "\tfile ( name A.TXT size 1 date 2010/04/10 12:00:00 crc e8b7be43 )\r\n)\r\n");
    // The folder, save and information steps appear in that order. The summary counts two zips and
    // two files.
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Folder, "Where's the master DOS collection?"},
                          {RecordedMessage::SaveFile, "Name of file to create..."},
                          {RecordedMessage::Information,
                           "Finished!\r\n" + datPath +
                               " created.\r\n.DAT contains 2 zip files with 2 files (roms)"}}));
    // The date the dialog opens with is the program's build date.
    EXPECT_EQ(dialog.presetDate, ProgramBuildDate());
    // The chosen folder is saved in settings only on success; after the cancels in the next test
    // it stays unset.
    EXPECT_EQ(settings.Value("masterCollectionFolder"), collectionFolder);
    // old.dat is never created: only the collection and the new file exist.
    EXPECT_EQ(Names(temp.Sub()), (std::vector<std::string>{"coll", "new.dat"}));
}

// A target ending in ".xml" gets an XML datafile: names with "/", games without ".zip",
// the header from the dialog; it loads as the same catalogue as the text would.
TEST_F(MakeDatTest, AnXmlTargetGetsAnXmlDatafile) {
    ui.folderAnswers.push_back(temp.Sub("coll"));
    ui.saveFileAnswers.push_back(temp.Sub("new.xml"));
    // A name with "&" and a file name with a backslash show how each is turned into XML.
    WriteZipFixture(temp.Sub("coll/sub/c&d.zip"), {{"DIR\\C.TXT", "c"}});
    EXPECT_TRUE(Make());
    // "&" is escaped as "&amp;", the backslash becomes "/", and ".zip" is dropped from game names.
    // Each description repeats its game's name.
    EXPECT_EQ(ReadFile(datPath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<datafile>\r\n\t<header>\r\n"
              "\t\t<name>Mine</name>\r\n\t\t<description></description>\r\n"
              "\t\t<version></version>\r\n\t\t<date>today</date>\r\n\t\t<author></author>\r\n"
              "\t\t<homepage></homepage>\r\n\t\t<comment></comment>\r\n\t</header>\r\n"
              "\t<game name=\"b\">\r\n\t\t<description>b</description>\r\n"
              "\t\t<rom name=\"B.TXT\" size=\"3\" crc=\"9140cc69\" date=\"2010/04/10 "
              "12:00:00\"/>\r\n\t</game>\r\n"
              "\t<game name=\"a\">\r\n\t\t<description>a</description>\r\n"
              "\t\t<rom name=\"A.TXT\" size=\"1\" crc=\"e8b7be43\" date=\"2010/04/10 "
              "12:00:00\"/>\r\n\t</game>\r\n"
              "\t<game name=\"c&amp;d\">\r\n\t\t<description>c&amp;d</description>\r\n"
              "\t\t<rom name=\"DIR/C.TXT\" size=\"1\" crc=\"06b9df6f\" date=\"2010/04/10 "
              "12:00:00\"/>\r\n\t</game>\r\n"
              "</datafile>\r\n");
    DatCatalog catalog;
    ASSERT_TRUE(ReadDatFile(catalog, datPath));
    // Loading undoes each change: ".zip" is restored, "&amp;" is unescaped, and "/" becomes a
    // backslash again.
    EXPECT_EQ(catalog.games.at(2).name, "c&d.zip");
    EXPECT_EQ(catalog.games.at(2).files.at(0).name(), "DIR\\C.TXT");
    // The header date from the dialog survives the round trip.
    EXPECT_EQ(catalog.header.date, "today");
}

// Each stage's cancel stops MakeDat with false before any file is written, and no stage after it
// runs.
TEST_F(MakeDatTest, CancelledDialogsWriteNothing) {
    // The folder dialog: no folder, nothing asked further.
    ui.folderAnswers.push_back(std::nullopt);
    EXPECT_FALSE(Make());
    EXPECT_EQ(collectionFolder, "");
    // Only the folder dialog was recorded; neither the save nor the information dialog came up.
    EXPECT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(dialog.asked, 0);

    // The save dialog: datPath as it was.
    collectionFolder = temp.Sub("coll") + "/";
    // Cancelling the save dialog leaves datPath unchanged and never opens the information dialog.
    ui.saveFileAnswers.push_back(std::nullopt);
    EXPECT_FALSE(Make());
    EXPECT_EQ(datPath, temp.Sub("old.dat"));
    EXPECT_EQ(dialog.asked, 0);

    // The information dialog: datPath is the chosen file all the same.
    ui.saveFileAnswers.push_back(temp.Sub("new.dat"));
    // With no answer, the information dialog acts as cancelled.
    dialog.answer.reset();
    EXPECT_FALSE(Make());
    // datPath is set as soon as the save dialog answers, before the information dialog is asked.
    EXPECT_EQ(datPath, temp.Sub("new.dat"));
    EXPECT_EQ(dialog.asked, 1);

    // None of the three cancels wrote a file.
    EXPECT_EQ(Names(temp.Sub()), std::vector<std::string>{"coll"});
    EXPECT_FALSE(settings.Value("masterCollectionFolder"));
    // No progress window opened, because every stage stopped before scanning.
    EXPECT_EQ(progress.shown, 0);
}

// A full disk: the old DAT file stays, no summary claims it was created.
TEST_F(MakeDatTest, AFullDiskLeavesTheOldFileAndShowsNoSummary) {
    // Same room as in the append test, but here the whole new file is written onto the disk.
    test::SmallDisk disk(temp.Sub("small"), 64 * 1024);
    const std::string target = temp.Sub("small/dos.dat");
    WriteFile(target, "Q (\r\n)");
    std::vector<test::ZipFixtureEntry> entries;
    // Two thousand entries make the block far larger than the disk's room.
    for (int i = 0; i < 2000; ++i)
        entries.push_back({StrFormat("FILE%04d.DAT", i), std::to_string(i)});
    WriteZipFixture(temp.Sub("coll/big.zip"), entries);
    collectionFolder = temp.Sub("coll") + "/";
    // Only the save dialog is answered here; the folder is already set.
    ui.saveFileAnswers.push_back(target);

    disk.Arm();
    const bool made = Make();
    disk.Disarm();
    EXPECT_FALSE(made);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Failed to write dat file:" + target +
                                                          "\r\n" + disk.FullText()});
    // The old target keeps its contents, and no partial file is left next to it.
    EXPECT_EQ(ReadFile(target), "Q (\r\n)");
    EXPECT_EQ(Names(temp.Sub("small")), std::vector<std::string>{"dos.dat"});
}

} // namespace
} // namespace qm
