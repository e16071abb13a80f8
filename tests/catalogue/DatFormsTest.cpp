// SPDX-License-Identifier: GPL-3.0-or-later
// The three forms of a catalogue: Quillmark's text, the other bracketed dialect and the XML
// datafile give the same catalogue; each writes back what the others read; and hostile or
// broken XML is refused with a message that says where, the loaded catalogue kept.
#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "views/DatView.h"

#include "app/CMainApp.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

using namespace qm;
using namespace qm::test;

namespace {

// The catalogue in the program's own text form, with CRLF line ends. Header fields are "Key:value"
// lines, only game names are quoted, and paths use backslashes. It includes a size-0 record named
// "DATA\" and a game with no records. Another test writes a catalogue back in this form and
// compares it byte for byte with this text, so any change in spacing or order here must match the
// writer.
const std::string TextDat =
    "Quillmark (\r\n"
    "\tName:Forms\r\n"
    "\tDescription: Three forms\r\n"
    "\tVersion: 2\r\n"
    "\tDate: 2024\r\n"
    "\tAuthor: Someone\r\n"
    "\tHomepage: example.org\r\n"
    "\tComment: none\r\n"
    ")\r\n"
    "game (\r\n"
    "\tname \"Alpha Quest (1992).zip\"\r\n"
    "\tfile ( name ALPHA.EXE size 1500 date 1992/03/04 10:20:30 crc "
    "0a1b2c3d )\r\n"
    "\tfile ( name DATA\\LEVEL 1.DAT size 20 date 1992/03/04 10:20:32 "
    "crc 00ff00ff )\r\n"
    "\tfile ( name DATA\\ size 0 date 1992/03/04 10:20:32 crc 00000000 )\r\n"
    ")\r\n"
    "\r\n"
    "game (\r\n"
    "\tname \"Marked.zip\"\r\n"
    "\tfile ( name M.TXT size 7 date 1996/12/24 23:32:00 crc 12345678 )\r\n"
    ")\r\n"
    "\r\n"
    "game (\r\n"
    "\tname \"Empty.zip\"\r\n"
    ")\r\n";

// The same catalogue as XML. Game names lack ".zip", paths use forward slashes and the description
// is padded with spaces, yet the dump must equal the text form's. So the reader adds the suffix,
// turns slashes into backslashes and trims header text. The hostile-XML cases cut this text at
// fixed points and expect fixed line and column numbers, so editing it changes those messages.
const std::string XmlDat =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://example.invalid/datafile.dtd\">\n"
    "<datafile>\n"
    "  <header>\n"
    "    <name>Forms</name><description> Three forms </description><version>2</version>\n"
    "    <date>2024</date><author>Someone</author><url>example.org</url>\n"
    "    <comment>none</comment>\n"
    "  </header>\n"
    "  <game name=\"Alpha Quest (1992)\"><description>Alpha Quest</description>\n"
    "    <rom name=\"ALPHA.EXE\" size=\"1500\" crc=\"0a1b2c3d\" date=\"1992/03/04 10:20:30\"/>\n"
    "    <rom name=\"DATA/LEVEL 1.DAT\" size=\"20\" crc=\"00ff00ff\" date=\"1992/03/04 "
    "10:20:32\"/>\n"
    "    <rom name=\"DATA/\" size=\"0\" crc=\"00000000\" date=\"1992/03/04 10:20:32\"/>\n"
    "  </game>\n"
    "  <!-- a comment between games -->\n"
    "  <game name=\"Marked\">\n"
    "    <rom name=\"M.TXT\" size=\"7\" crc=\"12345678\" date=\"1996/12/24 23:32:00\"/>\n"
    "  </game>\n"
    "  <game name=\"Empty\"/>\n"
    "</datafile>\n";

// The other bracketed dialect says "rom" where the text form says "file". Its values may be quoted
// or bare, one game sits on a single line, and the empty game comes as a "resource" block. That
// block's sample entry must not become a record, or the file counts in the dump would differ.
const std::string CmproDat =
    "clrmamepro (\n"
    "\tname \"Forms\"\n\tdescription \"Three forms\"\n\tversion 2\n\tdate 2024\n"
    "\tauthor Someone\n\thomepage example.org\n\tcomment none\n)\n\n"
    "game (\n\tname \"Alpha Quest (1992)\"\n\tdescription \"Alpha Quest\"\n"
    "\trom ( name ALPHA.EXE size 1500 crc 0a1b2c3d date \"1992/03/04 10:20:30\" )\n"
    "\trom ( name \"DATA/LEVEL 1.DAT\" size 20 crc 00ff00ff date 1992/03/04 10:20:32 )\n"
    "\trom ( name DATA/ size 0 crc 00000000 date \"1992/03/04 10:20:32\" )\n)\n\n"
    "game ( name Marked rom ( name M.TXT size 7 crc 12345678 date \"1996/12/24 23:32:00\" ) )\n"
    "resource (\n\tname \"Empty\"\n\tsample ( name x )\n)\n";

// Everything the rest of the program sees of a catalogue, as text.
std::string Dump(const DatCatalog& catalog) {
    // The dump prints the header, the counts, the CRC index size, and each game and record in map
    // order. Two catalogues dump equal only when all of these match, so the form tests compare
    // catalogues as strings.
    std::ostringstream out;
    const DatHeader& h = catalog.header;
    out << h.name << '|' << h.description << '|' << h.version << '|' << h.date << '|' << h.author
        << '|' << h.homepage << '|' << h.comment << '\n';
    out << catalog.gameCount << " games, " << catalog.fileCount << " files, index "
        << catalog.CrcIndexSize() << '\n';
    for (const auto& [index, game] : catalog.games) {
        // The flags are printed in hex and std::dec switches back, so the next game's index and
        // file count print in decimal.
        out << index << ' ' << game.name << ' ' << game.fileCount << ' ' << std::hex << game.flags
            << std::dec << '\n';
        for (const auto& [position, file] : game.files) {
            // The CRC and DOS date print in hex. dated() and hasCrc() print as 0 or 1 with no
            // space between them, for example "10" for a dated record without a CRC.
            out << "  " << position << ' ' << file.name() << ' ' << file.size << ' ' << std::hex
                << file.crc << ' ' << file.dosDateTime << std::dec << ' ' << file.dated()
                << file.hasCrc();
            // Hashes appear only when the catalogue holds them for this record, so a missing hash
            // and an empty hash give different dumps.
            if (const uint8_t* md5 = catalog.Md5Of(file))
                out << " md5 " << HexOf(md5, Md5Size);
            if (const uint8_t* sha1 = catalog.Sha1Of(file))
                out << " sha1 " << HexOf(sha1, Sha1Size);
            out << '\n';
        }
    }
    return out.str();
}

// Each test gets a fresh temporary directory, application, fake UI and progress, so messages and
// catalogues never leak between tests.
class DatFormsTest : public ::testing::Test {
protected:
    // Load writes the bytes to a file in the temporary directory, points datPath at it and loads
    // it. Reusing a name overwrites the earlier file. The form is judged from the bytes, not from
    // the name.
    Status Load(const std::string& bytes, const std::string& name = "test.dat") {
        WriteFile(dir.Sub(name), bytes);
        app.datPath = dir.Sub(name);
        return LoadDat(app, ui, progress);
    }

    TempDir dir;
    CMainApp app;
    FakeUi ui;
    FakeProgress progress;
};

} // namespace

// The first cases show the detection skipping a UTF-8 byte order mark and whitespace before the
// XML root, and matching the dialect keyword without regard to case. With no header, the first
// record's keyword decides: "rom" means the other dialect, "file" means the text form. Empty input
// falls back to the text form.
TEST(DatFormat, RecognisedByContent) {
    const std::pair<std::string, DatFormat> cases[] = {
        {TextDat, DatFormat::Text},
        {XmlDat, DatFormat::Xml},
        {"\xEF\xBB\xBF  \n<datafile/>", DatFormat::Xml},
        {CmproDat, DatFormat::Cmpro},
        {"ClrMamePro (\n)\n", DatFormat::Cmpro},
        // No header: the first game's records tell.
        {"game (\n\tname \"A\"\n\trom ( name X size 1 crc 1 )\n)\n", DatFormat::Cmpro},
        {"x (\n)\ngame (\n\tname \"A.zip\"\n\tfile ( name PROM (1).BIN size 1 date "
         "1990/01/01 00:00:00 crc 1 )\n)\n",
         DatFormat::Text},
        {"", DatFormat::Text},
    };
    for (const auto& [head, format] : cases)
        EXPECT_EQ(DetectDatFormat(head), format) << head;
    // The form for writing comes from the target's extension, matched without regard to case.
    EXPECT_EQ(DatFormatOfTarget("/x/new.XML"), DatFormat::Xml);
    EXPECT_EQ(DatFormatOfTarget("/x/new.dat"), DatFormat::Text);
}

// Whatever the form, the rest of the program sees the same catalogue, whatever the file is
// called.
TEST_F(DatFormsTest, EveryFormGivesTheSameCatalogue) {
    ASSERT_TRUE(Load(TextDat));
    const std::string expected = Dump(app.catalog);
    // Pins the second game's index, name, file count and hex flags as the text reader sets them,
    // so the other forms must produce the same flags.
    EXPECT_NE(expected.find("1 Marked.zip 1 40000000"), std::string::npos) << expected;
    EXPECT_NE(expected.find("DATA\\LEVEL 1.DAT"), std::string::npos) << expected;
    for (const std::string* other : {&XmlDat, &CmproDat}) {
        app.catalog.Clear();
        // Clear keeps the header and the loaded flag, so each following load must fill the header
        // itself for the dumps to match.
        ASSERT_TRUE(Load(*other, "other.dat")) << ui.MessageTexts().size();
        EXPECT_EQ(Dump(app.catalog), expected) << *other;
        EXPECT_TRUE(app.catalog.loaded);
    }
    // None of the three loads may show a message.
    EXPECT_TRUE(ui.MessageTexts().empty());
}

// The XML's own news: roms not dumped or without a CRC, without a date, with hashes.
TEST_F(DatFormsTest, XmlRomsWithoutCrcOrDateAndWithHashes) {
    const std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
    const std::string md5 = "00112233445566778899aabbccddeeff";
    // A is marked nodump and B has no crc attribute, so neither carries a CRC. C and D do. None of
    // the four has a date attribute. D's SHA-1 text does not parse.
    ASSERT_TRUE(Load("<datafile><game name=\"G\">"
                     "<rom name=\"A\" size=\"1\" crc=\"0000abcd\" status=\"nodump\"/>"
                     "<rom name=\"B\" size=\"2\"/>"
                     "<rom name=\"C\" size=\"3\" crc=\"0000abcd\" md5=\"" +
                     md5 + "\" sha1=\"" + sha1 +
                     "\"/>"
                     "<rom name=\"D\" size=\"4\" crc=\"0000dcba\" sha1=\"not a hash\"/>"
                     "</game></datafile>"));
    const DatCatalog& catalog = app.catalog;
    EXPECT_EQ(catalog.gameCount, 1);
    EXPECT_EQ(catalog.fileCount, 4);
    EXPECT_EQ(catalog.games.at(0).name, "G.zip");
    EXPECT_EQ(catalog.games.at(0).fileCount, 4);
    // Only C and D take part in CRC matching.
    EXPECT_EQ(catalog.CrcIndexSize(), 2u);
    // Both A and C have the CRC text 0000abcd. C is found first and has no successor because
    // nodump A never entered the index.
    ASSERT_NE(catalog.FindCrcRecord(0xabcd), nullptr);
    EXPECT_EQ(catalog.FindCrcRecord(0xabcd)->name(), "C");
    EXPECT_FALSE(catalog.FindCrcRecord(0xabcd)->hasNext);
    const DatFileMap& files = catalog.games.at(0).files;
    EXPECT_FALSE(files[0].hasCrc());
    EXPECT_FALSE(files[1].hasCrc());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(files[i].dated());
        // A rom without a date gets DatNoDate, and dated() is false.
        EXPECT_EQ(files[i].dosDateTime, DatNoDate);
    }
    ASSERT_NE(catalog.Sha1Of(files[2]), nullptr);
    EXPECT_EQ(HexOf(catalog.Sha1Of(files[2]), Sha1Size), sha1);
    EXPECT_EQ(HexOf(catalog.Md5Of(files[2]), Md5Size), md5);
    EXPECT_EQ(catalog.Sha1Of(files[0]), nullptr);
    // A hash that does not parse is dropped without refusing the rom or the file.
    EXPECT_EQ(catalog.Sha1Of(files[3]), nullptr); // not a hash: none
    EXPECT_TRUE(catalog.HasHashes());
}

// A catalogue without hashes holds none, and a text DAT never has any.
TEST_F(DatFormsTest, NoHashesNoHashStore) {
    ASSERT_TRUE(Load(TextDat));
    EXPECT_FALSE(app.catalog.HasHashes());
    // A second load into the same fixture replaces the first catalogue, hashes included.
    ASSERT_TRUE(Load(XmlDat));
    EXPECT_FALSE(app.catalog.HasHashes());
}

namespace {

struct HostileCase {
    const char* what;
    std::string bytes;
    // The expected messages come from the XML reader's own wording with its line and column, so a
    // different reader or limit changes them.
    std::string problem; // after "line L, column C: "; empty: the "weird" warning
};

// Opens the root and depth nested elements and closes none. The reader must stop at its depth
// limit before reaching the end.
std::string Nested(int depth) {
    std::string text = "<datafile>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    return text;
}

} // namespace

// Hostile or broken XML: refused with a message that says where, nothing loaded, the
// catalogue loaded before kept whole.
TEST_F(DatFormsTest, HostileXmlIsRefusedAndTheLoadedCatalogueKept) {
    // Ten entities, each expanding the previous one tenfold. The reader's amplification limit
    // stops the expansion while the name is read.
    const std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n"
                               " <!ENTITY l0 \"lollollollollollollollollollol\">\n"
                               " <!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">\n"
                               " <!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">\n"
                               " <!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">\n"
                               " <!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">\n"
                               " <!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">\n"
                               " <!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">\n"
                               " <!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">\n"
                               " <!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\">\n"
                               " <!ENTITY l9 \"&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;\">\n"
                               "]>\n<datafile><header><name>&l9;</name></header></datafile>\n";
    const HostileCase cases[] = {
        {"external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n"
         " <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n"
         "<datafile><header><name>&secret;</name></header></datafile>\n",
         "line 5, column 25: an external entity is never read (file:///etc/passwd)"},
        {"external parameter entity, never fetched, and no game",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n"
         " <!ENTITY % remote SYSTEM \"http://example.invalid/x.dtd\"> %remote;\n]>\n<other/>\n",
         ""},
        {"billion laughs", laughs,
         "line 14, column 25: limit on input amplification factor (from DTD and entities) "
         "breached"},
        {"10,000-deep nesting", Nested(10000) + std::string(10000, ' '),
         "line 1, column 203: elements nested deeper than 64"},
        {"truncated", XmlDat.substr(0, XmlDat.size() / 2), "line 9, column 59: unclosed token"},
        {"cut after a whole game", XmlDat.substr(0, XmlDat.find("<!--")),
         "line 14, column 3: no element found"},
        {"wrong encoding declared", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?>\n<datafile/>\n",
         "line 1, column 31: unknown encoding"},
        {"Latin-1 bytes in a file said to be UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile><game name=\"Caf\xE9\"/>"
         "</datafile>\n",
         "line 2, column 26: not well-formed (invalid token)"},
        {"two roots", "<datafile/><datafile/>", "line 1, column 12: junk after document element"},
    };
    // Each case first loads the good text file, so there is a catalogue to keep. The log is then
    // cleared, so only the hostile load's message counts.
    for (const HostileCase& c : cases) {
        app.catalog.Clear();
        ASSERT_TRUE(Load(TextDat, "good.dat"));
        const std::string before = Dump(app.catalog);
        ui.log.clear();
        const Status status = Load(c.bytes, "hostile.dat");
        EXPECT_FALSE(status) << c.what;
        // A parse failure shows the path, CRLF, then the reader's problem text. An empty problem
        // expects the header warning instead.
        const std::string expected =
            c.problem.empty()
                ? "This .dat file is weird.  Couldn't locate header information."
                : "Failed to read dat file:" + dir.Sub("hostile.dat") + "\r\n" + c.problem;
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{expected}) << c.what;
        // The earlier catalogue must survive untouched, so the reader must build into a separate
        // catalogue and replace the loaded one only on success.
        EXPECT_EQ(Dump(app.catalog), before) << c.what;
        EXPECT_TRUE(app.catalog.loaded) << c.what;
    }
}

// An attribute of 2 GB is refused once it outgrows the limit, long before the file is read.
TEST_F(DatFormsTest, AHugeAttributeIsRefusedEarly) {
    const std::string path = dir.Sub("huge.xml");
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // The game name's attribute is opened and never closed, so the reader meets one token that
        // runs to the end of the file.
        std::fputs("<datafile><game name=\"", out);
        // A file that claims 2 GB: the attribute runs on as far as the file goes.
        const std::string piece(1 << 20, 'a');
        for (int i = 0; i < 40; ++i)
            std::fwrite(piece.data(), 1, piece.size(), out);
        std::fclose(out);
        // truncate extends the 40 MiB file to 2,000,000,000 bytes without writing them, and the
        // extension reads as zero bytes. Column 11 is where the game tag starts, right after
        // "<datafile>".
        ASSERT_EQ(::truncate(path.c_str(), 2000000000), 0);
    }
    app.datPath = path;
    EXPECT_FALSE(LoadDat(app, ui, progress));
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Failed to read dat file:" + path +
                                       "\r\nline 1, column 11: a tag, text or comment longer "
                                       "than 16 MiB"});
    // The fixture is fresh, so no catalogue was loaded before. The refused load leaves no game.
    EXPECT_EQ(app.catalog.gameCount, 0);
}

TEST_F(DatFormsTest, BrokenBracketsSayWhere) {
    const std::pair<std::string, std::string> cases[] = {
        {"clrmamepro (\n\tname \"x\n)\n",
         "line 2, column 7: a quoted text without its closing quote"},
        {"clrmamepro ( name x )\ngame ( name y\n\trom ( name z size 1 crc 1\n",
         "line 4, column 1: the file ends inside the block opened at line 3, column 6"},
        {"clrmamepro ( name x )\n)\n", "line 2, column 1: a \")\" without its \"(\""},
    };
    for (const auto& [bytes, problem] : cases) {
        ui.log.clear();
        EXPECT_FALSE(Load(bytes));
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"Failed to read dat file:" + dir.Sub("test.dat") +
                                           "\r\n" + problem});
    }
}

// Each form writes what every form reads back as the same catalogue; the text written from
// a catalogue the builder made is the builder's file byte for byte.
TEST_F(DatFormsTest, EachFormWritesWhatReadsBackTheSame) {
    ASSERT_TRUE(Load(TextDat));
    const std::string expected = Dump(app.catalog);
    // The text writer ends lines with "\n". Converting them to CRLF must give the builder's file
    // byte for byte.
    EXPECT_EQ(ReplaceAll(DatCatalogText(DatFormat::Text, app.catalog), "\n", "\r\n"), TextDat);
    for (DatFormat format : {DatFormat::Xml, DatFormat::Cmpro, DatFormat::Text}) {
        const std::string written = DatCatalogText(format, app.catalog);
        // Swapping moves the loaded catalogue out, so each written file loads into an empty one.
        // The old catalogue is dropped at the end of the iteration.
        DatCatalog before;
        before.Swap(app.catalog);
        ASSERT_TRUE(Load(written, "written.dat")) << written;
        EXPECT_EQ(Dump(app.catalog), expected) << written;
        // Writing the reloaded catalogue again must give the same text, so a second round trip
        // changes nothing.
        EXPECT_EQ(DatCatalogText(format, app.catalog), written);
    }
}

TEST_F(DatFormsTest, NamesTheFormsCannotCarry) {
    // The bool is whether the record has a CRC. With false, the XML writer puts status="nodump"
    // and no crc attribute.
    const std::vector<DatRecordOut> records = {{"A\"B", 1, 0, true, "00000001"}};
    // The text form cannot carry a double quote in a game name, and XML can, by escaping it. The
    // other dialect refuses a quote in any record name. std::nullopt means the game can be
    // written.
    EXPECT_EQ(DatNameProblem(DatFormat::Text, "x\"y.zip", {}),
              "Zip name with a double quote skipped!\r\n");
    EXPECT_EQ(DatNameProblem(DatFormat::Xml, "x\"y.zip", records), std::nullopt);
    EXPECT_EQ(DatNameProblem(DatFormat::Cmpro, "x.zip", records),
              "Zip with a double quote in a file name skipped!\r\n");
    // XML escapes what it must; a byte that is no UTF-8 is taken as Latin-1.
    EXPECT_EQ(DatGameText(DatFormat::Xml, "A&B <\"1\">.zip",
                          {{"X\\Caf\xE9.TXT", 1, 0x210000, false, ""}}),
              "\t<game name=\"A&amp;B &lt;&quot;1&quot;&gt;\">\n"
              "\t\t<description>A&amp;B &lt;&quot;1&quot;&gt;</description>\n"
              "\t\t<rom name=\"X/Caf\xC3\xA9.TXT\" size=\"1\" status=\"nodump\"/>\n"
              "\t</game>\n");
}
