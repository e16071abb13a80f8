// SPDX-License-Identifier: GPL-3.0-or-later
// The lists quillmark-cli prints over one varied collection, byte for byte against a
// transcript kept in tests/cli/golden: scan (flat, recursive, with and without an ignore
// list), contents of every zip, games, and the DAT makedat builds. Readers, the listing and
// the catalogue may be rebuilt for speed; what they show must not change.
//
// QM_WRITE_GOLDEN=1 writes the transcript instead of comparing (after a change of output
// that is meant).
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

struct File {
    std::string name, content;
};

// Alpha to Omicron: a game each, with the files its zips hold or lack.
const std::vector<File> kAlpha = {
    {"ALPHA.EXE", "alpha exe"}, {"ALPHA.DAT", "alpha data"}, {"README.TXT", "read me"}};
const std::vector<File> kBeta = {
    {"BETA.EXE", "beta exe"}, {"BETA.DAT", "beta data"}, {"BETA.CFG", "beta cfg"}};
const std::vector<File> kGamma = {{"GAMMA.EXE", "gamma exe"}, {"GAMMA.DAT", "gamma data"}};
const std::vector<File> kDelta = {{"DELTA.EXE", "delta exe"}, {"DELTA.DAT", "delta data"}};
const std::vector<File> kEpsilon = {{"EPSILON.EXE", "epsilon exe"},
                                    {"EPSILON.DAT", "epsilon data"}};
const std::vector<File> kZeta = {{"ZETA.EXE", "zeta exe"}, {"ZETA.DAT", "zeta data"}};
const std::vector<File> kEta = {{"ETA.EXE", "eta exe"}, {"ETA.DAT", "eta data"}};
const std::vector<File> kTheta = {{"THETA.EXE", "theta exe"}, {"SUB\\THETA.DAT", "theta data"}};
const std::vector<File> kIota = {{"IOTA\\IOTA.EXE", "iota exe"}, {"IOTA\\IOTA.DAT", "iota data"}};
const std::vector<File> kKappa = {{"KAPPA.EXE", "kappa exe"}, {"KAPPA.DAT", "kappa data"}};
const std::vector<File> kOmicron = {{"OMICRON.EXE", "omicron exe"},
                                    {"OMICRON.DAT", "omicron data"}};

std::string Record(const std::string& name, size_t size, const std::string& date,
                   const std::string& crcText) {
    return "\tfile ( name " + name + StrFormat(" size %d date ", static_cast<int>(size)) + date +
           " crc " + crcText + " )\r\n";
}

std::string Crc(const std::string& content) {
    return StrFormat("%08x", Crc32(content));
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

std::string Game(const std::string& name, const std::vector<File>& files,
                 const std::string& date = "2002/09/10 12:00:00") {
    std::string block = "\r\ngame (\r\n\tname \"" + name + "\"\r\n";
    for (const File& f : files)
        block += Record(f.name, f.content.size(), date, Crc(f.content));
    return block + ")\r\n";
}

// The catalogue: the games above, some CRCs written in other forms, one CRC in many games
// (more than the index keeps), a literal CRC text that sits on another CRC's chain, a
// marked game, a nameless block and a game without files.
std::string DatFileText() {
    std::string text = "Quillmark (\r\n\tName:Golden\r\n\tDescription: Every kind of game\r\n"
                       "\tVersion: 1\r\n\tDate: today\r\n\tAuthor: tests\r\n\tHomepage: none\r\n"
                       "\tComment: none\r\n)\r\n";
    text += Game("Alpha (1991)(Firm).zip", kAlpha);
    text += Game("Beta.zip", kBeta);
    text += Game("Gamma.zip", kGamma);
    text += Game("Delta.zip", kDelta);
    text += Game("Epsilon.zip", kEpsilon);
    text += Game("Zeta.zip", kZeta);
    text += Game("Eta.zip", kEta, "1994\\05\\12 10:20:30");
    text += Game("Theta.zip", kTheta, "1979/06/01 12:00:00");
    text += Game("Iota.zip", kIota);
    // Upper-case CRC texts find no zip entry.
    text += "\r\ngame (\r\n\tname \"Kappa.zip\"\r\n" +
            Record("KAPPA.EXE", 9, "2002/09/10 12:00:00", Upper(Crc("kappa exe"))) +
            Record("KAPPA.DAT", 10, "2002/09/10 12:00:00", "  " + Crc("kappa data") + "  ") +
            ")\r\n";
    // One shared file in three games, told apart by the files only one has.
    const std::string shared = "shared data";
    for (int n = 1; n <= 3; ++n)
        text += Game(StrFormat("Lambda%d.zip", n),
                     {{"SHARED.DAT", shared}, {StrFormat("LAMBDA%d.EXE", n), StrFormat("l%d", n)}});
    // A key text that is the next key of Mu's CRC: Nu's record takes that place in the chain.
    const std::string mu = Crc("mu exe");
    text += Game("Mu.zip", {{"MU.EXE", "mu exe"}});
    text += "\r\ngame (\r\n\tname \"Nu.zip\"\r\n" +
            Record("NU.EXE", 6, "2002/09/10 12:00:00", mu + "?1") + ")\r\n";
    text += Game("Xi.zip", {{"XI.EXE", "mu exe"}, {"XI.DAT", "xi data"}});
    text += "\r\ngame (\r\n\tname \"Weird.zip\"\r\n" +
            Record("W1.BIN", 3, "2002/09/10 12:00:00", "0x" + Crc("w1!")) +
            Record("W2.BIN", 3, "2002/09/10 12:00:00", mu + "?01") +
            Record("W3.BIN", 3, "garbage", "zz") + ")\r\n";
    // 102 games share COMMON.DAT; the index keeps the first hundred.
    for (int n = 0; n < 102; ++n)
        text +=
            Game(StrFormat("Many%03d.zip", n),
                 {{"COMMON.DAT", "common"}, {StrFormat("MANY%03d.EXE", n), StrFormat("m%d", n)}});
    text += Game("Omicron.zip", kOmicron, "1996/12/24 23:32:00");
    text +=
        "\r\ngame (\r\n\tname \r\n" + Record("NONAME.TXT", 1, "2002/09/10 12:00:00", "1") + ")\r\n";
    text += "\r\ngame (\r\n\tname \"Empty game.zip\"\r\n)\r\n";
    text += Game("Odd \xe9 [x] % s.zip", {{"caf\xe9.txt", "cafe"}, {"% s %n.txt", "percent"}});
    text += Game("Same.zip", {{"SAME.TXT", "same"}});
    return text;
}

RawZipBuilder Zip(const std::vector<File>& files) {
    RawZipBuilder zip;
    for (const File& f : files) {
        std::string name = ReplaceAll(f.name, "\\", "/");
        if (name.back() == '/')
            zip.AddStored(name, "").externalAttributes = 0x10;
        else if (f.content.size() % 2)
            zip.AddDeflated(name, f.content);
        else
            zip.AddStored(name, f.content);
    }
    return zip;
}

std::vector<File> Plus(std::vector<File> files, const std::vector<File>& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

void Write(const fs::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
}

// The collection below `root`/zips.
void WriteCollection(const fs::path& root) {
    const fs::path z = root / "zips";
    Zip(kAlpha).WriteTo(z / "Alpha (1991)(Firm).zip");
    Zip(kAlpha).WriteTo(z / "alpha copy.zip");
    Zip({kBeta[0], kBeta[1]}).WriteTo(z / "Beta.zip");
    Zip(Plus(kGamma, {{"EXTRA.TXT", "extra"}})).WriteTo(z / "Gamma.zip");
    Zip({kDelta[0], {"OTHER.BIN", "other"}}).WriteTo(z / "Delta.zip");
    Zip({{"eps.exe", "epsilon exe"}, kEpsilon[1]}).WriteTo(z / "Epsilon.zip");
    Zip({{"ZETA.EXE", "not zeta"}, kZeta[1]}).WriteTo(z / "Zeta.zip");
    Zip({{"ETA/", ""}, {"ETA/ETA.EXE", "eta exe"}, {"ETA/ETA.DAT", "eta data"}})
        .WriteTo(z / "buried.zip");
    Zip({{"THETA/THETA.EXE", "theta exe"}, {"THETA/SUB/THETA.DAT", "theta data"}})
        .WriteTo(z / "buried2.zip");
    {
        RawZipBuilder zip;
        zip.AddStored("IOTA\\IOTA.EXE", "iota exe");
        zip.AddStored("IOTA/IOTA.DAT", "iota data");
        zip.WriteTo(z / "mixed separators.zip");
    }
    Zip(kKappa).WriteTo(z / "upper.zip");
    Zip({{"SHARED.DAT", "shared data"}, {"LAMBDA2.EXE", "l2"}}).WriteTo(z / "chain.zip");
    Zip({{"COMMON.DAT", "common"}, {"MANY101.EXE", "m101"}}).WriteTo(z / "over100.zip");
    Zip({{"COMMON.DAT", "common"}, {"MANY000.EXE", "m0"}}).WriteTo(z / "many0.zip");
    Zip({{"MU.EXE", "mu exe"}}).WriteTo(z / "mu.zip");
    Zip(kOmicron).WriteTo(z / "marked.zip");
    Zip({{"caf\xe9.txt", "cafe"},
         {"% s %n.txt", "percent"},
         {"Ca\xc3\xa9 2.TXT", "x"},
         {"quote\".txt", "q"},
         {"[brackets] (x).txt", "b"}})
        .WriteTo(z / "Odd \xe9 [x] % s.zip");

    // Listing order: letter case, separators and neighbours of "/".
    Zip({{"SAME.TXT", "same"}}).WriteTo(z / "Same.zip");
    Zip({{"SAME.TXT", "same"}}).WriteTo(z / "same.zip");
    Zip({{"SAME.TXT", "same"}}).WriteTo(z / "SAME.ZIP");
    Zip(kGamma).WriteTo(z / "sub.zip");
    Zip(kGamma).WriteTo(z / "sub-x.zip");
    Zip(kGamma).WriteTo(z / "sub_x.zip");
    Zip(kBeta).WriteTo(z / "sub/x.zip");
    Zip(kBeta).WriteTo(z / "sub/deeper/Beta.zip");
    Zip(kDelta).WriteTo(z / "Sub2/Delta.zip");
    Zip(kEta).WriteTo(z / "folder.zip/inner.zip");
    Zip(kZeta).WriteTo(z / ".hidden.zip");
    Write(z / "notazip.txt", "text");

    // Entries of every shape.
    {
        RawZipBuilder zip;
        zip.AddStored(std::string("NAME\0HIDDEN.TXT", 15), "nul");
        zip.AddStored(std::string(300, 'L') + ".TXT", "long");
        zip.AddStored("DIR/", "").externalAttributes = 0x10;
        zip.AddStored("DIR/A.TXT", "a");
        zip.AddStored("DIR/A.TXT", "a again");
        zip.AddStored("EMPTY.TXT", "");
        zip.AddStored("NOATTR/", "").externalAttributes = 0;
        RawZipEntry& commented = zip.AddStored("COMMENTED.TXT", "c");
        commented.comment = "an entry comment";
        commented.extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
        RawZipEntry& sized = zip.AddStored("LIES.TXT", "lies");
        sized.uncompressedSize = 0x80000000u;
        sized.crc = 0xdeadbeefu;
        sized.dosDateTime = 0xffffffffu;
        zip.AddStored("BACK\\SLASH.TXT", "back");
        zip.WriteTo(z / "shapes.zip");
    }

    // Whole zips that are odd or damaged.
    {
        RawZipBuilder empty;
        empty.WriteTo(z / "empty.zip");
        Write(z / "zero.zip", "");
        Write(z / "junk.zip", Noise(3000, 5));
        const std::string alpha = Zip(kAlpha).Build();
        RawZipBuilder alphaZip = Zip(kAlpha);
        Write(z / "truncated.zip", alpha.substr(0, alphaZip.DirectoryOffset() + 50));
        Write(z / "no end record.zip", alpha.substr(0, alpha.size() - 22));
        Write(z / "cut end record.zip", alpha.substr(0, alpha.size() - 5));
        Write(z / "sfx.zip", Noise(100, 6) + Zip({kBeta[0], kBeta[1]}).Build());
        RawZipBuilder commented = Zip(kGamma);
        commented.archiveComment = "a comment for the whole zip";
        commented.WriteTo(z / "commented.zip");
        RawZipBuilder fake = Zip(kGamma);
        fake.archiveComment = std::string("PK\x05\x06\x00\x00\x00\x00\x09\x00\x09\x00", 12);
        fake.WriteTo(z / "fake end in comment.zip");
        RawZipBuilder wrongOffset = Zip(kDelta);
        wrongOffset.directoryOffsetOverride = 3;
        wrongOffset.WriteTo(z / "offset too small.zip");
        RawZipBuilder pastEnd = Zip(kDelta);
        pastEnd.directoryOffsetOverride = 5000;
        pastEnd.WriteTo(z / "offset past the end.zip");
        std::string badSignature = Zip(kEta).Build();
        badSignature[Zip(kEta).DirectoryOffset()] = 'Q';
        Write(z / "bad signature.zip", badSignature);
    }

    // Not zips at all, or not files.
    fs::create_symlink("Alpha (1991)(Firm).zip", z / "link.zip");
    fs::create_symlink("sub", z / "dirlink.zip");
    fs::create_symlink("nowhere.zip", z / "dead.zip");
    ::mkfifo((z / "fifo.zip").c_str(), 0644);
    fs::create_directories(z / "empty folder.zip");
}

// Every byte that a path of the temporary folder would make differ from run to run.
std::string Normalised(std::string text, const std::string& root) {
    return ReplaceAll(text, root, "<root>");
}

class CliGoldenTest : public ::testing::Test {
protected:
    CliGoldenTest() {
        WriteCollection(dir.path());
        WriteFile(dir.Sub("golden.dat"), DatFileText());
        WriteFile(dir.Sub("mine.ini"),
                  "; mine\r\nmin_filesize = 5\r\n*, exe, *\r\nsame, txt, *\r\n");
    }

    // Runs quillmark-cli and adds what it did to the transcript.
    void Run(const std::vector<std::string>& args) {
        CliRun run = RunQuillmarkCli(dir.Sub(), args);
        transcript += "==";
        for (const auto& a : args)
            transcript += " " + a;
        transcript +=
            StrFormat("\nexit %d\n-- out\n", run.exitCode) + run.out + "-- err\n" + run.err;
    }

    TempDir dir;
    std::string transcript;
};

TEST_F(CliGoldenTest, ListsAreTheSameAsEver) {
    const std::string dat = "golden.dat";
    Run({"scan", "--dat", dat, "--zips", "zips", "--no-ignore"});
    Run({"scan", "--dat", dat, "--zips", "zips/", "--recursive"});
    Run({"scan", "--dat", dat, "--zips", "zips", "--recursive", "--ignore", "mine.ini"});
    Run({"games", "--dat", dat});

    // The file list of every zip the recursive scan listed, then some with a chosen game or
    // rows hidden.
    std::vector<std::string> zips;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Sub("zips"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".zip"))
            zips.push_back(entry.path().string().substr(dir.Sub().size() + 1));
    }
    std::sort(zips.begin(), zips.end());
    for (const auto& zip : zips)
        if (zip != "zips/fifo.zip")
            Run({"contents", "--dat", dat, "--zip", zip});
    Run({"contents", "--dat", dat, "--zip", "zips/chain.zip", "--game", "Lambda3.zip"});
    Run({"contents", "--dat", dat, "--zip", "zips/Beta.zip", "--game", "Nothing.zip"});
    Run({"contents", "--dat", dat, "--zip", "zips/Gamma.zip", "--hide", "crc"});
    Run({"contents", "--dat", dat, "--zip", "zips/Beta.zip", "--hide", "missing,unknown"});
    Run({"contents", "--dat", dat, "--zip", "zips/shapes.zip", "--no-ignore", "--hide", "unknown"});

    // The DAT of the whole collection, and the scan against it.
    WriteFile(dir.Sub("job.txt"),
              "<target>built.dat</target>\n<header>\nQuillmark (\n\tName:Built\n"
              ")\n</header>\n<paths>\n" +
                  dir.Sub("zips") + "\n</paths>\n");
    Run({"makedat", "job.txt"});
    transcript += "-- built.dat\n" + ReadFile(dir.Sub("built.dat"));
    Run({"scan", "--dat", "built.dat", "--zips", "zips", "--recursive", "--no-ignore"});

    const std::string text = Normalised(transcript, dir.Sub());
    const fs::path golden = fs::path(QM_SOURCE_DIR) / "tests/cli/golden/collection.txt";
    if (std::getenv("QM_WRITE_GOLDEN")) {
        WriteFile(golden, text);
        GTEST_SKIP() << "wrote " << golden;
    }
    const std::string expected = ReadFile(golden);
    EXPECT_EQ(text.size(), expected.size());
    // The first difference, with some context, says more than two whole transcripts.
    size_t at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at])
        ++at;
    if (at < text.size() || at < expected.size()) {
        size_t from = at > 300 ? at - 300 : 0;
        ADD_FAILURE() << "the transcript differs at byte " << at << "\n--- expected:\n"
                      << expected.substr(from, 600) << "\n--- printed:\n"
                      << text.substr(from, 600);
    }
}

// The same catalogue as Quillmark's text, the other dialect and an XML datafile gives the
// same scan, contents and games rows byte for byte. The golden catalogue writes some CRCs
// in other forms than "%08x", which the other forms cannot carry; its text is taken as
// convert writes it back.
TEST_F(CliGoldenTest, EveryFormOfTheCatalogueListsTheSame) {
    // Names the forms cannot all carry are left out: bytes that are no UTF-8 (XML is
    // written in UTF-8) and a double quote in a file name (the other dialect has no escape).
    const std::string odd = "Odd \xe9 [x] % s.zip";
    fs::remove(dir.Sub("zips/" + odd));
    WriteFile(dir.Sub("golden.dat"),
              ReplaceAll(DatFileText(),
                         Game(odd, {{"caf\xe9.txt", "cafe"}, {"% s %n.txt", "percent"}}), ""));
    WriteFile(dir.Sub("job.txt"),
              "<target>built.dat</target>\n<header>\nQuillmark (\n\tName:Built\n"
              "\tDescription: All\n\tVersion: 1\n\tDate: today\n\tAuthor: me\n"
              "\tHomepage: none\n\tComment: \n)\n</header>\n<paths>\n" +
                  dir.Sub("zips") + "\n</paths>\n");
    ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"makedat", "job.txt"}).exitCode, 0);
    ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"convert", "golden.dat", "golden.xml"}).exitCode, 0);
    ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"convert", "golden.xml", "golden.text"}).exitCode, 0);

    std::vector<std::string> zips;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Sub("zips"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".zip") &&
            name != "fifo.zip")
            zips.push_back(entry.path().string().substr(dir.Sub().size() + 1));
    }
    std::sort(zips.begin(), zips.end());
    // Every third zip keeps the runs few and still meets every kind of row.
    std::vector<std::string> sample;
    for (size_t i = 0; i < zips.size(); i += 3)
        sample.push_back(zips[i]);

    for (const std::string base : {"built", "golden"}) {
        const std::string text = base == "golden" ? "golden.text" : "built.dat";
        std::string expected;
        for (const std::string& form :
             {std::string("text"), std::string("xml"), std::string("cmpro")}) {
            // Every form under a name that says nothing of it.
            const std::string dat = base + "-" + form + ".cat";
            ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"convert", text, dat, "--format", form}).exitCode,
                      0);
            transcript.clear();
            Run({"scan", "--dat", dat, "--zips", "zips", "--recursive", "--no-ignore"});
            Run({"games", "--dat", dat});
            for (const auto& zip : sample)
                Run({"contents", "--dat", dat, "--zip", zip});
            Run({"contents", "--dat", dat, "--zip", "zips/Beta.zip", "--game", "Gamma.zip"});
            const std::string rows = ReplaceAll(transcript, dat, "DAT");
            if (form == "text") {
                expected = rows;
                continue;
            }
            size_t at = 0;
            while (at < rows.size() && at < expected.size() && rows[at] == expected[at])
                ++at;
            if (at < rows.size() || at < expected.size()) {
                const size_t from = at > 300 ? at - 300 : 0;
                ADD_FAILURE() << base << " as " << form << " differs at byte " << at
                              << "\n--- text:\n"
                              << expected.substr(from, 600) << "\n--- " << form << ":\n"
                              << rows.substr(from, 600);
            }
        }
        EXPECT_NE(expected.find("0x009900"), std::string::npos);
    }
    // Text to XML to text gives the file back byte for byte, but for the date of the entry
    // whose directory says 0xffffffff: the builder writes it as the calendar rolls it over,
    // into 2108, which no DOS date holds, so no load of the text keeps it.
    ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"convert", "built.dat", "built.xml"}).exitCode, 0);
    ASSERT_EQ(RunQuillmarkCli(dir.Sub(), {"convert", "built.xml", "again.dat"}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir.Sub("again.dat")),
              ReplaceAll(ReadFile(dir.Sub("built.dat")), "date 2108/04/01 08:04:02",
                         "date 1980/04/01 08:04:02"));
    EXPECT_NE(ReadFile(dir.Sub("built.xml")).find("<rom name=\"THETA/SUB/THETA.DAT\""),
              std::string::npos);
}

} // namespace
} // namespace qm::test
