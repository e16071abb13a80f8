// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipWriter.h"
#include "support/FifoGuard.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "zip/FileUtils.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// Turns a local wall-clock date into Unix seconds, so the tests can state file dates as a person
// would read them, whatever the machine's time zone.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, so a date is not shifted by an hour.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

void SetWriteTime(const std::string& path, int64_t t) {
    // The first timespec is the access time, which UTIME_OMIT leaves untouched; the second sets
    // only the modification time, and that is the date the writer stores for the entry.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t), 0}};
    // In a void helper an ASSERT failure returns only from the helper, so the calling test carries
    // on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Walks every entry in stored order and collects its info; a failed open or read is recorded as a
// test failure rather than stopping, so the list can come back short.
std::vector<ZipEntryInfo> ReadEntries(const std::string& zip) {
    std::vector<ZipEntryInfo> out;
    ZipReader reader;
    EXPECT_TRUE(reader.Open(zip)) << zip;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        ZipEntryInfo info;
        EXPECT_TRUE(reader.GetEntryInfo(info));
        out.push_back(info);
    }
    return out;
}

// Names only, in archive order, which in these tests is the order of the add calls.
std::vector<std::string> ReadNames(const std::string& zip) {
    std::vector<std::string> names;
    for (const ZipEntryInfo& e : ReadEntries(zip))
        names.push_back(e.name);
    return names;
}

// Each test gets a fresh temporary folder with a small tree under root, plus two x.exe files
// outside it, used to show that paths leaving root are refused.
class ZipWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.Sub("root");
        WriteFile(root + "/GAME/DATA.DAT", "data");
        WriteFile(root + "/GAME/SUB/X.TXT", "x");
        WriteFile(root + "/README.TXT", "readme");
        WriteFile(root + "/marker.txt", "m");
        // root2 starts with the same text as root, so this file shows that a path merely beginning
        // with root's text is not accepted as being under it.
        WriteFile(dir.Sub("x.exe"), "outside");
        WriteFile(dir.Sub("root2/x.exe"), "sibling");
    }
    TempDir dir;
    std::string root;
    // One writer per test; the tests reopen it freely and rely on Open to finish any archive that
    // is still open.
    ZipWriter writer;
};

} // namespace

TEST_F(ZipWriterTest, RoundTripKeepsFoldersDatesAndData) {
    // Ten seconds is even, so the two-second DOS resolution keeps it exact and the round trip
    // below can compare for equality.
    int64_t when = LocalTime(1996, 5, 17, 14, 30, 10);
    SetWriteTime(root + "/GAME/DATA.DAT", when);
    std::string zip = dir.Sub("out/new.zip");
    fs::create_directories(dir.Sub("out"));
    ASSERT_TRUE(writer.Open(zip, root));
    EXPECT_EQ(writer.rootFolder(), root);
    // A backslash-separated relative path, an absolute path under root and a "./" path all resolve
    // to files under root.
    EXPECT_TRUE(writer.AddFile("GAME\\DATA.DAT"));
    EXPECT_TRUE(writer.AddFile(root + "/GAME/SUB/X.TXT"));
    EXPECT_TRUE(writer.AddFile("./README.TXT"));
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());

    std::vector<ZipEntryInfo> entries = ReadEntries(zip);
    ASSERT_EQ(entries.size(), 3u);
    // ZipEntryInfo gives names with backslashes, although the name stored in the zip uses "/".
    EXPECT_EQ(entries[0].name, "GAME\\DATA.DAT");
    EXPECT_EQ(entries[1].name, "GAME\\SUB\\X.TXT");
    EXPECT_EQ(entries[2].name, "README.TXT");
    EXPECT_EQ(entries[0].dosDateTime, UnixToDosDateTime(when));
    EXPECT_EQ(DosDateTimeToUnix(entries[0].dosDateTime), when);
    // 8 is the standard zip number for deflate.
    EXPECT_EQ(entries[0].compressionMethod, 8u);
    EXPECT_EQ(entries[0].crc, Crc32("data"));
    EXPECT_EQ(entries[0].uncompressedSize, 4u);
    // (minizip itself sets internal attribute 1 when deflate saw only text.)
    EXPECT_EQ(entries[0].externalAttributes, 0u);
    // Zero made-by version, together with zero external attributes above, shows that no
    // file-system mode bits are carried into the entry.
    EXPECT_EQ(entries[0].versionMadeBy, 0u);

    // Inside the zip the separator is "/".
    ZipReader reader;
    ASSERT_TRUE(reader.Open(zip));
    // The lower-case, slash-separated text finds the upper-case stored name when the flag is
    // passed as false.
    EXPECT_TRUE(reader.LocateEntry("game/sub/x.txt", false));
    ASSERT_TRUE(reader.ExtractAll(dir.Sub("back")));
    EXPECT_EQ(ReadFile(dir.Sub("back/GAME/DATA.DAT")), "data");
    EXPECT_EQ(ReadFile(dir.Sub("back/GAME/SUB/X.TXT")), "x");
    struct stat st;
    ASSERT_EQ(::stat(dir.Sub("back/GAME/DATA.DAT").c_str(), &st), 0);
    // Extraction restores the stored date, and because it is even it equals the original mtime
    // exactly.
    EXPECT_EQ(st.st_mtime, when);
}

// Each case opens a fresh archive, tries one AddFile, then adds marker.txt; the marker shows that
// a refused call wrote nothing and left the archive usable.
TEST_F(ZipWriterTest, EntryNamesAndRefusals) {
    struct Case {
        std::string path;
        bool ignorePath;
        const char* name; // nullptr: refused, nothing added
    };
    // With ignorePath only the last path component is used as the name, so even a path outside
    // root is accepted; without it, paths that resolve outside root, pass through "..", name a
    // folder, are missing or are empty are refused.
    const Case cases[] = {
        {"GAME\\DATA.DAT", false, "GAME\\DATA.DAT"},
        {"GAME/DATA.DAT", false, "GAME\\DATA.DAT"},
        {root + "/GAME/DATA.DAT", false, "GAME\\DATA.DAT"},
        {root + "/GAME/DATA.DAT", true, "DATA.DAT"},
        {".\\GAME\\DATA.DAT", false, "GAME\\DATA.DAT"},
        {"..\\x.exe", false, nullptr},
        {"../x.exe", false, nullptr},
        {"..\\x.exe", true, "x.exe"},
        {"../x.exe", true, "x.exe"},
        {dir.Sub("x.exe"), false, nullptr},
        {dir.Sub("root2/x.exe"), false, nullptr},
        {"GAME/../README.TXT", false, nullptr},
        {"GAME/SUB/../../README.TXT", false, nullptr},
        {"GAME", false, nullptr},
        {root, false, nullptr},
        {"missing.txt", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.ignorePath ? " (ignorePath)" : ""));
        // The same archive path each round; Open replaces the previous round's file.
        std::string zip = dir.Sub("names.zip");
        ASSERT_TRUE(writer.Open(zip, root));
        // Only ok() is compared here; the reasons are checked in OpenAndAddFileSayWhy.
        EXPECT_EQ(writer.AddFile(c.path, c.ignorePath).ok(), c.name != nullptr);
        ASSERT_TRUE(writer.AddFile("marker.txt"));
        ASSERT_TRUE(writer.Close());
        std::vector<std::string> expected;
        if (c.name)
            expected.push_back(c.name);
        expected.push_back("marker.txt");
        EXPECT_EQ(ReadNames(zip), expected);
    }
}

TEST_F(ZipWriterTest, RootFolderDefaultsToTheArchiveFolderAndLosesTrailingSeparators) {
    // With no root given, the folder holding the archive becomes the root, so the archive sits
    // inside the tree it collects from.
    ASSERT_TRUE(writer.Open(root + "/self.zip"));
    EXPECT_EQ(writer.rootFolder(), root);
    EXPECT_TRUE(writer.AddFile("GAME/DATA.DAT"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(root + "/self.zip"), std::vector<std::string>{"GAME\\DATA.DAT"});

    // Trailing blanks, tabs and separators are stripped from the root, shown with "/ \t" here and
    // a backslash next.
    ASSERT_TRUE(writer.Open(dir.Sub("a.zip"), root + "/ \t"));
    EXPECT_EQ(writer.rootFolder(), root);
    // Opening again without Close finishes the archive opened just before.
    ASSERT_TRUE(writer.Open(dir.Sub("a.zip"), root + "\\"));
    EXPECT_EQ(writer.rootFolder(), root);
    EXPECT_TRUE(writer.AddFile(root + "/README.TXT"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(dir.Sub("a.zip")), std::vector<std::string>{"README.TXT"});
}

TEST_F(ZipWriterTest, DateIsStoredInTwoSecondSteps) {
    // 59 seconds is odd, so it cannot be stored exactly.
    SetWriteTime(root + "/README.TXT", LocalTime(1999, 12, 31, 23, 59, 59));
    ASSERT_TRUE(writer.Open(dir.Sub("d.zip"), root));
    ASSERT_TRUE(writer.AddFile("README.TXT"));
    ASSERT_TRUE(writer.Close());
    std::vector<ZipEntryInfo> entries = ReadEntries(dir.Sub("d.zip"));
    ASSERT_EQ(entries.size(), 1u);
    // DOS date: years since 1980 from bit 9 up (1999 - 1980 = 19), month in bits 5 to 8, day in
    // bits 0 to 4.
    uint32_t date = 19u << 9 | 12u << 5 | 31u;
    // DOS time: hours from bit 11, minutes from bit 5, seconds halved in bits 0 to 4, so 59 s
    // becomes 59 / 2 = 29.
    uint32_t time = 23u << 11 | 59u << 5 | 29u; // 23:59:58
    // Date goes in the high 16 bits, time in the low 16.
    EXPECT_EQ(entries[0].dosDateTime, date << 16 | time);
}

TEST_F(ZipWriterTest, ReadOnlyFileIsStoredWithoutTheReadOnlyBit) {
    std::string path = root + "/README.TXT";
    // 0444 removes write permission for everyone.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(writer.Open(dir.Sub("ro.zip"), root));
    ASSERT_TRUE(writer.AddFile("README.TXT"));
    ASSERT_TRUE(writer.Close());
    std::vector<ZipEntryInfo> entries = ReadEntries(dir.Sub("ro.zip"));
    ASSERT_EQ(entries.size(), 1u);
    // Bit 0x01 of the external attributes stays clear even though the file on disk cannot be
    // written.
    EXPECT_EQ(entries[0].externalAttributes & 0x01u, 0u);
    // Because that bit is clear, the extracted copy comes out writable by its owner.
    ASSERT_TRUE(ZipReader::UnzipToFolder(dir.Sub("ro.zip"), dir.Sub("back")));
    EXPECT_NE(fs::status(dir.Sub("back/README.TXT")).permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(ZipWriterTest, SameNameTwiceGivesTwoEntries) {
    ASSERT_TRUE(writer.Open(dir.Sub("twice.zip"), root));
    // Two spellings of the same file; duplicates are not merged, so both entries are kept.
    EXPECT_TRUE(writer.AddFile("README.TXT"));
    EXPECT_TRUE(writer.AddFile(root + "/README.TXT"));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(dir.Sub("twice.zip")),
              (std::vector<std::string>{"README.TXT", "README.TXT"}));
}

TEST_F(ZipWriterTest, LargeFilesStreamThrough) {
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    // Random bytes barely compress, while the 1 MiB of zeros below compresses heavily, so both
    // extremes of deflate output pass through the writer.
    std::string noise(300000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteFile(root + "/NOISE.BIN", noise);
    WriteFile(root + "/ZEROS.BIN", std::string(1 << 20, '\0'));
    ASSERT_TRUE(writer.Open(dir.Sub("big.zip"), root));
    ASSERT_TRUE(writer.AddFile("NOISE.BIN"));
    ASSERT_TRUE(writer.AddFile("ZEROS.BIN"));
    ASSERT_TRUE(writer.Close());
    ZipReader reader;
    ASSERT_TRUE(reader.Open(dir.Sub("big.zip")));
    // Checks every entry's data against its stored CRC before extracting.
    EXPECT_TRUE(reader.VerifyAllEntries());
    ASSERT_TRUE(reader.ExtractAll(dir.Sub("back")));
    EXPECT_EQ(ReadFile(dir.Sub("back/NOISE.BIN")), noise);
}

TEST_F(ZipWriterTest, OpenReplacesAnExistingFileAndClosesThePreviousArchive) {
    // 100000 bytes of filler, so the size check at the end shows the old contents were replaced
    // rather than kept or appended to.
    WriteFile(dir.Sub("old.zip"), std::string(100000, 'g'));
    ASSERT_TRUE(writer.Open(dir.Sub("first.zip"), root));
    ASSERT_TRUE(writer.AddFile("README.TXT"));
    // Reopening without Close finishes first.zip, which then reads back with its one entry.
    ASSERT_TRUE(writer.Open(dir.Sub("old.zip"), root));
    ASSERT_TRUE(writer.AddFile("marker.txt"));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(dir.Sub("first.zip")), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(ReadNames(dir.Sub("old.zip")), std::vector<std::string>{"marker.txt"});
    // One tiny entry plus the closing records stays far below 1000 bytes, which any leftover of
    // the 100000-byte file would not.
    EXPECT_LT(fs::file_size(dir.Sub("old.zip")), 1000u);
}

TEST_F(ZipWriterTest, FailedWritesAreReportedByClose) {
    // Small enough to sit in the write buffer: only Close can notice.
    ASSERT_TRUE(writer.Open("/dev/full", root));
    writer.AddFile("README.TXT");
    EXPECT_FALSE(writer.Close());

    std::mt19937 random(3);
    // 200000 random bytes are too many to stay buffered, so the write failure surfaces during
    // AddFile itself.
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteFile(root + "/NOISE.BIN", noise);
    ASSERT_TRUE(writer.Open("/dev/full", root));
    EXPECT_FALSE(writer.AddFile("NOISE.BIN"));
    // After a failed write the archive stays failed: later adds are refused and Close reports it
    // too.
    EXPECT_FALSE(writer.AddFile("README.TXT"));
    EXPECT_FALSE(writer.Close());
}

TEST_F(ZipWriterTest, UnwritableOrClosedArchive) {
    // A missing parent folder, a path that is a folder and an empty path each make Open fail
    // without leaving the writer open.
    EXPECT_FALSE(writer.Open(dir.Sub("no/such/folder/x.zip"), root));
    EXPECT_FALSE(writer.Open(dir.Sub(), root));
    EXPECT_FALSE(writer.Open("", root));
    EXPECT_FALSE(writer.IsOpen());
    // With nothing open, AddFile and Close both fail.
    EXPECT_FALSE(writer.AddFile("README.TXT"));
    EXPECT_FALSE(writer.Close());
}

TEST_F(ZipWriterTest, UnreadableFileAddsNothingAndDoesNotSpoilTheArchive) {
    ASSERT_TRUE(writer.Open(dir.Sub("skip.zip"), root));
    // A missing file and a folder are refused before anything is written, so the next add still
    // lands and the archive stays readable.
    EXPECT_FALSE(writer.AddFile("missing.txt"));
    EXPECT_FALSE(writer.AddFile("GAME"));
    EXPECT_TRUE(writer.AddFile("README.TXT"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(dir.Sub("skip.zip")), std::vector<std::string>{"README.TXT"});
}

TEST_F(ZipWriterTest, EntriesFromMemoryKeepNameDateAndAttributes) {
    // Any value works here; the test only checks that it comes back unchanged.
    const uint32_t date = 0x1B2C3D4E;
    // Random bytes followed by a long run of 'a', so one part barely compresses and the other
    // compresses well.
    const std::string data = Noise(100000) + std::string(100000, 'a');
    ASSERT_TRUE(writer.Open(dir.Sub("mem.zip")));
    ASSERT_TRUE(writer.AddEntry("GAME\\DATA\\LEVEL1.DAT", data, date, 0x21));
    // A name ending in a separator with empty data becomes a folder entry, reported by isFolder
    // when read back.
    ASSERT_TRUE(writer.AddEntry("GAME\\", "", date, 0x10));
    ASSERT_TRUE(writer.AddEntry("ZERO.DAT", "", 0, 0x20)); // a zero date stays zero
    // entries() records each name with "/" separators, and the CRC and size of the uncompressed
    // data; the empty entries have zero for both.
    EXPECT_EQ(writer.entries(),
              (std::vector<ZipWrittenEntry>{{"GAME/DATA/LEVEL1.DAT", Crc32(data), data.size()},
                                            {"GAME/", 0, 0},
                                            {"ZERO.DAT", 0, 0}}));
    ASSERT_TRUE(writer.Close());

    std::vector<ZipEntryInfo> entries = ReadEntries(dir.Sub("mem.zip"));
    ASSERT_EQ(entries.size(), 3u);
    const struct {
        const char* name;
        uint32_t date;
        uint32_t attributes;
        bool folder;
    } want[] = {{"GAME\\DATA\\LEVEL1.DAT", date, 0x21, false},
                {"GAME\\", date, 0x10, true},
                {"ZERO.DAT", 0, 0x20, false}};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].dosDateTime, want[i].date);
        EXPECT_EQ(entries[i].externalAttributes, want[i].attributes);
        EXPECT_EQ(entries[i].isFolder, want[i].folder);
    }
    ZipReader reader;
    ASSERT_TRUE(reader.Open(dir.Sub("mem.zip")));
    std::string back;
    // No Goto call is made, so this reads the first entry, LEVEL1.DAT, with a limit of exactly its
    // size.
    ASSERT_TRUE(reader.ReadCurrentEntry(back, data.size()));
    EXPECT_EQ(back, data);
}

TEST_F(ZipWriterTest, AddEntryRefusesNamesThatLeaveTheFolder) {
    ASSERT_TRUE(writer.Open(dir.Sub("names.zip")));
    // Empty, climbing out with "..", rooted by either separator, or carrying a drive prefix: each
    // is refused with UnsafeName naming the text given.
    for (const char* name : {"", "..\\EVIL.EXE", "GAME\\..\\..\\EVIL.EXE", "\\ABS.TXT", "/ABS.TXT",
                             "C:EVIL.EXE", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(writer.AddEntry(name, "evil", 0x2D2A6000), Status(StatusCode::UnsafeName, name));
    }
    // The marker shows that the refused calls left the archive usable.
    ASSERT_TRUE(writer.AddEntry("marker.txt", "m", 0x2D2A6000));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadNames(dir.Sub("names.zip")), std::vector<std::string>{"marker.txt"});
}

// A copy keeps what the source stored: the whole name, date, attributes, comment and data.
TEST_F(ZipWriterTest, CopyEntryKeepsWhatTheSourceStored) {
    // RawZipBuilder writes raw records, so the source can carry values the writer would not pick
    // on its own: a 351-character name, a 300-byte comment and a nonzero made-by version.
    RawZipBuilder b;
    RawZipEntry& longName = b.AddStored(std::string(200, 'd') + "/" + std::string(150, 'f'), "x");
    longName.comment = std::string(300, 'c');
    longName.externalAttributes = 0x21;
    longName.versionMadeBy = 0x0314;
    b.AddDeflated("GAME/BIG.DAT", Noise(200000)).dosDateTime = 0x1B2C3D4E;
    // A zero date must stay zero through the copy.
    b.AddStored("ZERO.DAT", "").dosDateTime = 0;
    b.WriteTo(dir.Sub("source.zip"));

    ZipReader source;
    ASSERT_TRUE(source.Open(dir.Sub("source.zip")));
    ASSERT_TRUE(writer.Open(dir.Sub("copy.zip")));
    for (bool more = source.GotoFirstEntry(); more; more = source.GotoNextEntry())
        ASSERT_TRUE(writer.CopyEntry(source));
    ASSERT_TRUE(writer.Close());

    ZipReader copy;
    ASSERT_TRUE(copy.Open(dir.Sub("copy.zip")));
    ASSERT_EQ(copy.GetEntryCount(), 3);
    size_t i = 0;
    for (bool more = copy.GotoFirstEntry(); more; more = copy.GotoNextEntry(), ++i) {
        const RawZipEntry& want = b.entries[i];
        SCOPED_TRACE(want.name.substr(0, 20));
        ZipEntryInfo info;
        // GetStoredEntryInfo gives the name exactly as stored, with "/", which is compared to the
        // builder's name.
        ASSERT_TRUE(copy.GetStoredEntryInfo(info));
        EXPECT_EQ(info.name, want.name);
        EXPECT_EQ(info.comment, want.comment);
        EXPECT_EQ(info.dosDateTime, want.dosDateTime);
        EXPECT_EQ(info.externalAttributes, want.externalAttributes);
        std::string data;
        ASSERT_TRUE(copy.ReadCurrentEntry(data, 1 << 20));
        // For stored entries the builder's data is the content; for deflated ones the original
        // text is kept in uncompressed.
        EXPECT_EQ(data, want.method == 0 ? want.data : want.uncompressed);
        // The writer's own record of each copied entry matches the CRC and size of the data read
        // back.
        EXPECT_EQ(writer.entries()[i],
                  (ZipWrittenEntry{want.name, Crc32(data), static_cast<uint64_t>(data.size())}));
    }
}

TEST_F(ZipWriterTest, CopyEntryOfBadDataFailsTheArchive) {
    RawZipBuilder b;
    // An unsupported method number makes CopyEntry fail before anything is written.
    b.AddStored("OLD.EXE", "imploded").method = 6;
    // A CRC of 1 does not match the data, which shows only once the copy has run.
    b.AddDeflated("BAD.DAT", Noise(100000)).crc = 1;
    b.WriteTo(dir.Sub("bad.zip"));
    ZipReader source;
    ASSERT_TRUE(source.Open(dir.Sub("bad.zip")));
    // Errors name the source archive's path, not the entry's name.
    const std::string from = source.path();

    // An unknown method is known before anything is written: the archive stays good.
    ASSERT_TRUE(writer.Open(dir.Sub("copy.zip")));
    EXPECT_EQ(writer.CopyEntry(source), Status(StatusCode::Unsupported, from));
    EXPECT_TRUE(writer.Close());
    // Nothing was added, yet Close succeeded and wrote an archive that reads back empty.
    EXPECT_TRUE(ReadNames(dir.Sub("copy.zip")).empty());

    // Bad data shows only once it has been written: the archive is no good.
    ASSERT_TRUE(source.GotoNextEntry());
    ASSERT_TRUE(writer.Open(dir.Sub("copy.zip")));
    EXPECT_EQ(writer.CopyEntry(source), Status(StatusCode::CrcMismatch, from));
    // The failed entry is not listed, and the failure sticks: Close returns the same status.
    EXPECT_TRUE(writer.entries().empty());
    EXPECT_EQ(writer.Close(), Status(StatusCode::CrcMismatch, from));

    // Closing the reader makes CopyEntry report NotOpen.
    source.Close();
    ASSERT_TRUE(writer.Open(dir.Sub("copy.zip")));
    EXPECT_EQ(writer.CopyEntry(source).code(), StatusCode::NotOpen);
}

TEST_F(ZipWriterTest, OpenAndAddFileSayWhy) {
    const std::string existing = dir.Sub("existing.zip");
    WriteFile(existing, "keep");
    // The link points at a file that does not exist, so Refuse must treat the link itself as taken
    // and must not create its target.
    fs::create_symlink(dir.Sub("elsewhere.zip"), dir.Sub("link.zip"));
    // Opening a FIFO for reading blocks until a writer appears, so each AddFile below must turn it
    // away without opening it.
    ASSERT_EQ(::mkfifo((root + "/FIFO").c_str(), 0644), 0);

    // A Status carries the code, the path and the errno.
    EXPECT_EQ(writer.Open(dir.Sub("no/such/x.zip")),
              Status(StatusCode::NotFound, dir.Sub("no/such/x.zip"), ENOENT));
    for (const std::string& taken : {existing, dir.Sub("link.zip")}) {
        SCOPED_TRACE(taken);
        // With Existing::Refuse, an existing file or a link gives WriteFailed with EEXIST; without
        // it, Open replaces the file, as shown earlier.
        EXPECT_EQ(writer.Open(taken, root, ZipWriter::Existing::Refuse),
                  Status(StatusCode::WriteFailed, taken, EEXIST));
    }
    EXPECT_EQ(ReadFile(existing), "keep");
    EXPECT_FALSE(fs::exists(dir.Sub("elsewhere.zip")));
    // The failed Opens leave nothing open, so AddFile reports NotOpen with the path it was given.
    EXPECT_EQ(writer.AddFile("README.TXT"), Status(StatusCode::NotOpen, "README.TXT"));

    // new.zip does not exist yet, so Refuse lets it through.
    ASSERT_TRUE(writer.Open(dir.Sub("new.zip"), root, ZipWriter::Existing::Refuse));
    const struct {
        std::string path;
        Status why;
    } cases[] = {
        {"missing.txt", Status(StatusCode::NotFound, root + "/missing.txt", ENOENT)},
        {"GAME", Status(StatusCode::NotRegularFile, root + "/GAME")},
        {"FIFO", Status(StatusCode::NotRegularFile, root + "/FIFO")},
        {"../x.exe", Status(StatusCode::UnsafeName, "../x.exe")},
        {dir.Sub("x.exe"), Status(StatusCode::UnsafeName, dir.Sub("x.exe"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Status status;
        // Running each call under ReturnsWithoutTheOtherEnd on the FIFO fails the case if it
        // blocks.
        EXPECT_TRUE(
            ReturnsWithoutTheOtherEnd(root + "/FIFO", [&] { status = writer.AddFile(c.path); }));
        EXPECT_EQ(status, c.why);
    }
    // Refusals write nothing, so Close succeeds and the archive is empty.
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(ReadNames(dir.Sub("new.zip")).empty());
    // A second Close has nothing open and returns NotOpen.
    EXPECT_EQ(writer.Close().code(), StatusCode::NotOpen);
}

// Names go in one canonical form, "." and empty parts dropped and "/" between folders, and
// otherwise byte for byte, blanks at either end included; the UTF-8 flag goes with them.
TEST_F(ZipWriterTest, NamesAreWrittenInOneFormWithTheirUtf8Flag) {
    EXPECT_EQ(CanonicalEntryName("./ok.txt"), "ok.txt");
    EXPECT_EQ(CanonicalEntryName("sub//ok.txt"), "sub/ok.txt");
    EXPECT_EQ(CanonicalEntryName(".\\X.EXE"), "X.EXE");
    EXPECT_EQ(CanonicalEntryName("GAME\\\\Y.EXE"), "GAME/Y.EXE");
    EXPECT_EQ(CanonicalEntryName("GAME/./DATA//"), "GAME/DATA/");
    EXPECT_EQ(CanonicalEntryName(" README "), " README ");
    // "./" canonicalizes to an empty name, which is refused when written.
    EXPECT_EQ(CanonicalEntryName("./"), "");
    EXPECT_EQ(CanonicalEntryName("A/../B"), "A/../B"); // refused where it is written

    const std::string cafe = "CAF\xC3\x89 .TXT"; // UTF-8, a blank before the dot
    RawZipBuilder source;
    // Flag 0x800 marks the name as UTF-8.
    source.AddStored("DOCS/" + cafe, "utf-8 name").flags = 0x800;
    // A plain name without the flag; copying must not add it.
    source.AddStored("TRAILING ", "blank at the end");
    source.WriteTo(dir.Sub("source.zip"));
    ZipReader reader;
    ASSERT_TRUE(reader.Open(dir.Sub("source.zip")));
    ASSERT_TRUE(writer.Open(dir.Sub("names.zip"), root));
    // The last ZipEntryMeta member decides the entry's UTF-8 flag, as the expected list below
    // shows.
    ASSERT_TRUE(writer.AddEntry("./ok.txt", "a", ZipEntryMeta{0x2D2A6000, 0, false}));
    ASSERT_TRUE(writer.AddEntry("sub//" + cafe, "b", ZipEntryMeta{0x2D2A6000, 0, true}));
    ASSERT_TRUE(writer.AddFileAs(root + "/README.TXT", ".\\GAME\\\\" + cafe,
                                 ZipEntryMeta{0x2D2A6000, 0x20, true}));
    // Plain copies keep the source's flag: set for the DOCS name, clear for TRAILING.
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
        ASSERT_TRUE(writer.CopyEntry(reader));
    ASSERT_TRUE(reader.GotoFirstEntry());
    // CopyEntryAs stores the copy under the new, canonicalized name with the flag from the given
    // meta.
    ASSERT_TRUE(writer.CopyEntryAs(reader, "COPY/" + cafe, ZipEntryMeta{0x2D2A6000, 0, true}));
    // AddFileAs refuses the same unsafe forms, "./" included since it canonicalizes to empty.
    for (const std::string bad : {"\\ABS.TXT", "/ABS.TXT", "../UP.TXT", "C:DRIVE.TXT", "./"})
        EXPECT_EQ(writer.AddFileAs(root + "/README.TXT", bad, ZipEntryMeta{}),
                  Status(StatusCode::UnsafeName, bad));
    ASSERT_TRUE(writer.Close());

    ZipReader written;
    ASSERT_TRUE(written.Open(dir.Sub("names.zip")));
    std::vector<std::pair<std::string, bool>> names;
    for (bool more = written.GotoFirstEntry(); more; more = written.GotoNextEntry()) {
        ZipEntryInfo info;
        // Stored names are read raw, so the "/" separators show.
        ASSERT_TRUE(written.GetStoredEntryInfo(info));
        names.emplace_back(info.name, (info.flags & 0x800) != 0);
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"ok.txt", false},
                                                                {"sub/" + cafe, true},
                                                                {"GAME/" + cafe, true},
                                                                {"DOCS/" + cafe, true},
                                                                {"TRAILING ", false},
                                                                {"COPY/" + cafe, true}}));
}

// From 65,535 entries on, the end record cannot give the count: the zip64 end records do,
// and every reader of the program reads the zip back whole.
TEST_F(ZipWriterTest, ManyEntriesGetTheZip64EndRecords) {
    // Below the limit, exactly at it, and one past it.
    for (const int count : {3, 65535, 65536}) {
        SCOPED_TRACE(count);
        const std::string zip = dir.Sub("many.zip");
        ASSERT_TRUE(writer.Open(zip));
        for (int i = 0; i < count; ++i) {
            char name[16];
            // Zero-padded five-digit names keep all 65536 names distinct, from F00000 to F65535.
            std::snprintf(name, sizeof name, "F%05d", i);
            ASSERT_TRUE(writer.AddEntry(name, "", 0));
        }
        ASSERT_TRUE(writer.Close());
        const std::string bytes = ReadFile(zip);
        // The locator stands right before the end record when the records are there.
        const bool zip64 = bytes.compare(bytes.size() - 42, 4, "PK\x06\x07") == 0;
        EXPECT_EQ(zip64, count >= 65535);
        ZipReader reader;
        ASSERT_TRUE(reader.Open(zip));
        // ZipReader's count, a walk over the entries and ZipDirectory must all agree with the
        // number written.
        EXPECT_EQ(reader.GetEntryCount(), count);
        int walked = 0;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
            ++walked;
        EXPECT_EQ(walked, count);
        ZipDirectory directory;
        ASSERT_TRUE(directory.Read(zip));
        ASSERT_EQ(directory.entries().size(), static_cast<size_t>(count));
        // The last name shows that the directory read reached the final entry.
        EXPECT_EQ(directory.entries().back().name, std::string(StrFormat("F%05d", count - 1)));
    }
}
