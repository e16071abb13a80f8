// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli over zips that the one reader must take as they are: files whose attributes
// carry the folder bit through unbury and merge, sizes in zip64 fields through contents,
// view and makedat, and zips that cannot be read named by the scan.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "zip/ZipReader.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

std::string Le64(uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

class CliZipReadingTest : public ::testing::Test {
protected:
    CliZipReadingTest() { fs::create_directories(dir.Sub("tmp")); }

    CliRun Cli(const std::vector<std::string>& args) {
        return RunQuillmarkCli(dir.Sub(), args, dir.Sub("tmp"));
    }

    // Names and contents of a zip's entries, each read back whole.
    std::map<std::string, std::string> Entries(const std::string& relative) {
        std::map<std::string, std::string> entries;
        ZipReader reader;
        EXPECT_TRUE(reader.Open(dir.Sub("zips/" + relative)));
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            ZipEntryInfo info;
            std::string data;
            EXPECT_TRUE(reader.GetStoredEntryInfo(info));
            EXPECT_TRUE(reader.ReadCurrentEntry(data, 1 << 20));
            EXPECT_TRUE(entries.emplace(info.name, data).second) << info.name;
        }
        return entries;
    }

    TempDir dir;
};

// A file whose attributes carry the folder bit (0x10, no CRC covers it) and an empty file
// made on Unix with every low attribute bit set are files: unbury and merge keep them.
RawZipBuilder FilesWithFolderBits(const std::string& top) {
    RawZipBuilder zip;
    zip.AddStored(top + "/", "").externalAttributes = 0x10;
    zip.AddDeflated(top + "/GAME.EXE", Noise(840)).externalAttributes = 0x10 | 0x20;
    RawZipEntry& empty = zip.AddStored(top + "/EMPTY.DAT", "");
    empty.versionMadeBy = 0x0300 | 30;
    empty.externalAttributes = 0100644u << 16 | 0xff;
    zip.AddStored(top + "/README.TXT", "read me");
    return zip;
}

TEST_F(CliZipReadingTest, UnburyKeepsFilesWhoseAttributesSayFolder) {
    FilesWithFolderBits("TOP").WriteTo(dir.Sub("zips/Buried.zip"));
    const CliRun run = Cli({"unbury", "--zips", dir.Sub("zips"), "Buried.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tResult\nBuried.zip\tmoved up\n");
    EXPECT_EQ(Entries("Buried.zip"),
              (std::map<std::string, std::string>{
                  {"GAME.EXE", Noise(840)}, {"EMPTY.DAT", ""}, {"README.TXT", "read me"}}));
}

TEST_F(CliZipReadingTest, MergeKeepsFilesWhoseAttributesSayFolder) {
    FilesWithFolderBits("TOP").WriteTo(dir.Sub("zips/a.zip"));
    RawZipBuilder other;
    other.AddStored("OTHER.TXT", "other");
    other.WriteTo(dir.Sub("zips/b.zip"));
    const CliRun run = Cli({"merge", "--zips", dir.Sub("zips"), "a.zip", "b.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\na_b_merged.zip\n");
    EXPECT_EQ(Entries("a_b_merged.zip"),
              (std::map<std::string, std::string>{{"OTHER.TXT", "other"},
                                                  {"TOP/EMPTY.DAT", ""},
                                                  {"TOP/GAME.EXE", Noise(840)},
                                                  {"TOP/README.TXT", "read me"}}));
}

// A name no file can have (a NUL byte, a part longer than a file name may be) is listed as
// it is, and refused before anything is written where a command would have to write it.
TEST_F(CliZipReadingTest, NamesNoFileCanHaveAreRefusedBeforeAnythingIsWritten) {
    RawZipBuilder nul;
    nul.AddStored("TOP/A.TXT", "a");
    nul.AddStored(std::string("TOP/B.TXT\0C.TXT", 15), "b");
    nul.WriteTo(dir.Sub("zips/nul.zip"));
    RawZipBuilder longName;
    longName.AddStored("TOP/A.TXT", "a");
    longName.AddStored("TOP/" + std::string(300, 'L') + ".TXT", "l");
    longName.WriteTo(dir.Sub("zips/long.zip"));
    const std::string nulBytes = ReadFile(dir.Sub("zips/nul.zip"));
    const std::string longBytes = ReadFile(dir.Sub("zips/long.zip"));

    CliRun run = Cli({"unbury", "--zips", dir.Sub("zips"), "--dry-run", "nul.zip", "long.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Filename\tResult\nnul.zip\tError unzipping file! nul.zip "
                       "TOP\\B.TXT: no file can have this name\n"
                       "long.zip\tError unzipping file! long.zip TOP\\" +
                           std::string(300, 'L') + ".TXT: no file can have this name\n");
    run = Cli({"unbury", "--zips", dir.Sub("zips"), "nul.zip", "long.zip"});
    EXPECT_EQ(run.exitCode, 1);
    run = Cli({"merge", "--zips", dir.Sub("zips"), "nul.zip", "long.zip"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile(dir.Sub("zips/nul.zip")), nulBytes);
    EXPECT_EQ(ReadFile(dir.Sub("zips/long.zip")), longBytes);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Sub("zips")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"long.zip", "nul.zip"}));
    EXPECT_TRUE(fs::is_empty(dir.Sub("tmp")));
}

// As Go's archive/zip test data holds it: README (36 bytes) whose records say 0xFFFFFFFF
// and keep the sizes in zip64 extra fields, behind zip64 end records.
TEST_F(CliZipReadingTest, SizesInZip64FieldsAreTheSizes) {
    const std::string text = "This small file is in ZIP64 format.\n";
    RawZipBuilder zip;
    zip.zip64 = true;
    RawZipEntry& readme = zip.AddStored("README", text);
    readme.uncompressedSize = 0xffffffff;
    readme.compressedSizeOverride = 0xffffffff;
    readme.extra = std::string("\x01\x00\x10\x00", 4) + Le64(36) + Le64(36);
    readme.localExtra = readme.extra;
    std::string bytes = zip.Build();
    for (int i = 18; i < 22; ++i)
        bytes[i] = '\xff'; // the local header's packed size: see zip64 too
    WriteFile(dir.Sub("zips/zip64.zip"), bytes);
    WriteFile(dir.Sub("cat.dat"), "Quillmark (\r\n\tName:T\r\n)\r\n\r\ngame (\r\n\tname "
                                  "\"zip64.zip\"\r\n\tfile ( name README size 36 date "
                                  "2002/09/10 12:00:00 crc " +
                                      StrFormat("%08x", Crc32(text)) + " )\r\n)\r\n");

    CliRun run = Cli({"contents", "--dat", "cat.dat", "--zip", "zips/zip64.zip", "--no-ignore"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Color\tname\ttype\tsize\tdate\tcrc\n0x009900\tREADME\t\t36\t"
                       "2002/09/10 12:00:00\t" +
                           StrFormat("%08x", Crc32(text)) + "\n");
    run = Cli({"view", "--zip", "zips/zip64.zip", "--file", "README"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, text);

    WriteFile(dir.Sub("job.txt"), "<target>built.dat</target>\n<header>\nQuillmark (\n\tName:B\n"
                                  ")\n</header>\n<paths>\n" +
                                      dir.Sub("zips") + "\n</paths>\n");
    run = Cli({"makedat", "job.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(ReadFile(dir.Sub("built.dat")).find("\tfile ( name README size 36 date "),
              std::string::npos);
}

// A zip the scan cannot read keeps the row of one that matches nothing; standard error
// says which and why.
TEST_F(CliZipReadingTest, TheScanNamesTheZipsItCannotRead) {
    RawZipBuilder good;
    good.AddStored("A.TXT", "a");
    good.WriteTo(dir.Sub("zips/good.zip"));
    WriteFile(dir.Sub("zips/junk.zip"), "not a zip at all");
    const std::string cut = good.Build();
    WriteFile(dir.Sub("zips/cut.zip"), cut.substr(0, cut.size() - 3));
    WriteFile(dir.Sub("cat.dat"), "Quillmark (\r\n\tName:T\r\n)\r\n\r\ngame (\r\n\tname "
                                  "\"Other.zip\"\r\n)\r\n");
    const CliRun run = Cli({"scan", "--dat", "cat.dat", "--zips", "zips", "--no-ignore"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Color\tFilename\tNew Filename\tScore\t==\txx\t??\n"
                       "0x000000\tcut.zip\tno good matches\t0\t0\t0\t0\n"
                       "0x000000\tgood.zip\tno good matches\t0\t0\t0\t0\n"
                       "0x000000\tjunk.zip\tno good matches\t0\t0\t0\t0\n");
    EXPECT_EQ(run.err, "quillmark-cli: cannot read zips/cut.zip: Not a zip file\n"
                       "quillmark-cli: cannot read zips/junk.zip: Not a zip file\n");
}

} // namespace
} // namespace qm::test
