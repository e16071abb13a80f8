// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipReader.h"
#include "support/FaultyFileOps.h"
#include "support/FifoGuard.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "zip/FileUtils.h"
#include "zip/ZipVerify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDate = 0x2D2A6000; // 2002/09/10 12:00:00 (the builder's default)
// Packs a DOS date into the high 16 bits (year offset, month, day fields) and a DOS time into the
// low 16 (hour, minute, two-second units). It differs from kDate, so a file stamped with
// kOtherDate shows that the entry's own date was applied and not the builder's default.
constexpr uint32_t kOtherDate =
    (uint32_t(19) << 9 | 12 << 5 | 31) << 16 | (23u << 11 | 59 << 5 | 29);

// Collects every file and folder below root as a path relative to root. Two snapshots taken before
// and after an extraction compare equal only if nothing was created, removed or renamed anywhere
// in the tree.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

// Returns the modification time in whole seconds. A failed stat is recorded as a test failure but
// still returns a value, so any comparison that follows fails as well.
int64_t WriteTime(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_mtime);
}

// Walks every entry from the first and collects the converted names in stored order. It moves the
// reader's current entry, so a test that calls it must seek again before reading the current
// entry.
std::vector<std::string> Names(ZipReader& reader) {
    std::vector<std::string> names;
    ZipEntryInfo info;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        EXPECT_TRUE(reader.GetEntryInfo(info));
        names.push_back(info.name);
    }
    return names;
}

// Each test gets a fresh temporary folder and a reader that is not open. Tests that call Open
// several times reuse this one reader, so every Open replaces the archive opened before it.
class ZipReaderTest : public ::testing::Test {
protected:
    // Writes the builder's bytes into the temporary folder. Every call with the default name
    // writes to the same path, so a loop that rebuilds and reopens always overwrites the earlier
    // zip.
    std::string Zip(const RawZipBuilder& builder, const std::string& name = "test.zip") {
        std::string path = dir.Sub(name);
        builder.WriteTo(path);
        return path;
    }
    TempDir dir;
    ZipReader reader;
};

} // namespace

TEST_F(ZipReaderTest, ReportsEveryFieldWithBackslashNames) {
    RawZipBuilder b;
    RawZipEntry& e = b.AddDeflated("GAME/DATA/LEVEL1.DAT", std::string(5000, 'L'));
    // The value is given as an arbitrary 16-bit field, and the check below proves it is reported
    // back unchanged.
    e.versionMadeBy = 0x0B14;
    e.flags = 2;
    e.internalAttributes = 1;
    // In DOS attributes 0x01 is read-only and 0x20 is archive. The entry still holds data, so
    // isFolder must stay false.
    e.externalAttributes = 0x21;
    e.dosDateTime = kOtherDate;
    e.comment = "level one";
    RawZipEntry& f = b.AddStored("GAME/", "");
    f.externalAttributes = 0x10;
    f.versionMadeBy = 10;
    ASSERT_TRUE(reader.Open(Zip(b)));
    EXPECT_EQ(reader.GetEntryCount(), 2);

    ZipEntryInfo info;
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "GAME\\DATA\\LEVEL1.DAT");
    EXPECT_EQ(info.comment, "level one");
    EXPECT_EQ(info.versionMadeBy, 0x0B14u);
    // 20 was never set on the entry. The reader reports the version-needed field the builder wrote
    // for a deflated entry.
    EXPECT_EQ(info.versionNeeded, 20u);
    EXPECT_EQ(info.flags, 2u);
    EXPECT_EQ(info.compressionMethod, 8u);
    EXPECT_EQ(info.dosDateTime, kOtherDate);
    EXPECT_EQ(info.crc, Crc32(std::string(5000, 'L')));
    // The builder keeps the compressed bytes in data, so its length is the compressed size the
    // directory must report.
    EXPECT_EQ(info.compressedSize, b.entries[0].data.size());
    EXPECT_EQ(info.uncompressedSize, 5000u);
    EXPECT_EQ(info.internalAttributes, 1u);
    EXPECT_EQ(info.externalAttributes, 0x21u);
    EXPECT_FALSE(info.isFolder);

    ASSERT_TRUE(reader.GotoNextEntry());
    ASSERT_TRUE(reader.GetEntryInfo(info));
    // The stored "GAME/" comes back with a backslash, and the folder flag comes from the trailing
    // separator together with the 0x10 attribute.
    EXPECT_EQ(info.name, "GAME\\");
    EXPECT_TRUE(info.isFolder);
    EXPECT_EQ(info.versionMadeBy, 10u);
    EXPECT_FALSE(reader.GotoNextEntry());
}

// Names are read whole, however long and whatever bytes they hold; comments are cut to 255
// bytes for the lists.
TEST_F(ZipReaderTest, NamesAreWholeCommentsCut) {
    // The name is 150 + 1 + 600 + 4 = 755 bytes, far past any 255-byte limit, and the listing must
    // still return all of it.
    const std::string longName = std::string(150, 'a') + "/" + std::string(600, 'b') + ".txt";
    // The explicit length keeps the embedded NUL; a plain literal would stop at "te".
    const std::string nul("te\0st.txt", 9);
    RawZipBuilder b;
    b.AddStored(longName, "x").comment = std::string(300, 'c');
    b.AddStored(nul, "n");
    b.AddStored("short.txt", "y");
    ASSERT_TRUE(reader.Open(Zip(b)));
    ZipEntryInfo info;
    ASSERT_TRUE(reader.GetEntryInfo(info));
    // GetEntryInfo turns every "/" into "\" and cuts the 300-byte comment to its first 255 bytes.
    EXPECT_EQ(info.name, std::string(150, 'a') + "\\" + std::string(600, 'b') + ".txt");
    EXPECT_EQ(info.comment, std::string(255, 'c'));
    // GetStoredEntryInfo gives the name as stored, with forward slashes, and the whole 300-byte
    // comment.
    ASSERT_TRUE(reader.GetStoredEntryInfo(info));
    EXPECT_EQ(info.name, longName);
    EXPECT_EQ(info.comment, std::string(300, 'c'));
    // Searching by file name alone finds the 600-'b' entry even though the query's extension is
    // upper case and the stored one is lower case.
    EXPECT_TRUE(reader.LocateEntry(std::string(600, 'b') + ".TXT", true));
    // The lookup compares the full byte string, NUL included, so the name matches only itself.
    ASSERT_TRUE(reader.LocateEntry(nul, false));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, nul);
    ASSERT_TRUE(reader.LocateEntry("short.txt", true));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "short.txt");
}

TEST_F(ZipReaderTest, GotoEntriesByExtension) {
    RawZipBuilder b;
    for (const char* name : {"a.txt", "DIR.DAT/b.txt", "b.DAT", "c", "sub/c.dat", "d.data"})
        b.AddStored(name, "x");
    ASSERT_TRUE(reader.Open(Zip(b)));
    ZipEntryInfo info;
    std::vector<std::string> found;
    // The filter carries into GotoNextEntry as well. It compares only the extension of the last
    // path part and ignores letter case.
    for (bool more = reader.GotoFirstEntry("dat"); more; more = reader.GotoNextEntry("dat")) {
        ASSERT_TRUE(reader.GetEntryInfo(info));
        found.push_back(info.name);
    }
    // "DIR.DAT/b.txt" fails because only a folder part ends in .DAT; "c" has no extension;
    // "d.data" ends in "data", not "dat".
    EXPECT_EQ(found, (std::vector<std::string>{"b.DAT", "sub\\c.dat"}));
    ASSERT_TRUE(reader.GotoFirstEntry("TXT"));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "a.txt");
    // With no match the call returns false instead of falling back to the first entry.
    EXPECT_FALSE(reader.GotoFirstEntry("exe"));
    // An unfiltered walk afterwards still sees all six, so a filter does not outlast its call.
    EXPECT_EQ(Names(reader).size(), 6u);
}

TEST_F(ZipReaderTest, LocateEntryByStoredNameThenByFileName) {
    RawZipBuilder b;
    b.AddStored("DOCS/README.TXT", "docs");
    b.AddStored("OTHER/readme.txt", "other");
    b.AddStored("GAME.EXE", "exe");
    ASSERT_TRUE(reader.Open(Zip(b)));
    ZipEntryInfo info;

    // No top-level readme: the first entry in stored order with that file name wins.
    ASSERT_TRUE(reader.LocateEntry("readme.txt", true));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "DOCS\\README.TXT");
    // The stored name itself, letter case ignored.
    ASSERT_TRUE(reader.LocateEntry("other/README.txt", false));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "OTHER\\readme.txt");
    // Without ignorePath the file name alone finds nothing; the current entry stays.
    EXPECT_FALSE(reader.LocateEntry("readme.txt", false));
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "OTHER\\readme.txt");
    // An empty name matches nothing, not even the first entry.
    EXPECT_FALSE(reader.LocateEntry("missing.txt", true));
    EXPECT_FALSE(reader.LocateEntry("", true));
}

TEST_F(ZipReaderTest, LocateEntryPrefersTopLevelName) {
    RawZipBuilder b;
    b.AddStored("DOCS/README.TXT", "docs");
    b.AddStored("ReadMe.Txt", "top");
    ASSERT_TRUE(reader.Open(Zip(b)));
    // The top-level "ReadMe.Txt" wins over "DOCS/README.TXT" even though the nested one comes
    // first in stored order.
    ASSERT_TRUE(reader.LocateEntry("README.TXT", true));
    ZipEntryInfo info;
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "ReadMe.Txt");
}

TEST_F(ZipReaderTest, ExtractEntryWithAndWithoutPath) {
    RawZipBuilder b;
    b.AddDeflated("DOCS/README.TXT", "read me\r\n").dosDateTime = kOtherDate;
    ASSERT_TRUE(reader.Open(Zip(b)));
    std::string out = dir.Sub("out");

    // With true the folder parts of the name are dropped and the file lands straight in out.
    ASSERT_TRUE(reader.ExtractEntry(out, true));
    EXPECT_EQ(ReadFile(out + "/README.TXT"), "read me\r\n");
    // The file's modification time must equal the entry's DOS time converted to Unix seconds.
    EXPECT_EQ(WriteTime(out + "/README.TXT"), DosDateTimeToUnix(kOtherDate));
    // Ignoring the path must not create the DOCS folder either.
    EXPECT_FALSE(fs::exists(out + "/DOCS"));

    // With false the stored folders are rebuilt under out.
    ASSERT_TRUE(reader.ExtractEntry(out, false));
    EXPECT_EQ(ReadFile(out + "/DOCS/README.TXT"), "read me\r\n");

    // No folder given: beside the zip, in a folder named after it.
    ASSERT_TRUE(reader.ExtractEntry());
    // The default folder is the zip's path with the ".zip" ending removed.
    EXPECT_EQ(reader.defaultFolder(), dir.Sub("test"));
    EXPECT_EQ(ReadFile(dir.Sub("test/DOCS/README.TXT")), "read me\r\n");
}

TEST_F(ZipReaderTest, BlanksInFolderNamesAreKept) {
    RawZipBuilder b;
    // The folder part "MY GAME " ends in a blank, and the extracted path must keep it.
    b.AddStored("MY GAME /SAVE 1.DAT", "s");
    ASSERT_TRUE(reader.Open(Zip(b)));
    ASSERT_TRUE(reader.ExtractAll(dir.Sub("out")));
    EXPECT_EQ(ReadFile(dir.Sub("out/MY GAME /SAVE 1.DAT")), "s");
}

TEST_F(ZipReaderTest, FolderEntriesCreateFoldersWithoutDate) {
    RawZipBuilder b;
    b.AddStored("DOCS/", "").externalAttributes = 0x10;
    b.AddStored("EMPTY/SUB/", "").externalAttributes = 0; // folder by its trailing "/" only
    ASSERT_TRUE(reader.Open(Zip(b)));
    std::string out = dir.Sub("out");
    // A folder entry extracted with the path ignored still creates its folder.
    ASSERT_TRUE(reader.ExtractEntry(out, true));
    EXPECT_TRUE(fs::is_directory(out + "/DOCS"));
    // The folder carries the time it was made, later than the entry's kDate, because entry dates
    // are applied to files only.
    EXPECT_GT(WriteTime(out + "/DOCS"), DosDateTimeToUnix(kDate));
    ASSERT_TRUE(reader.GotoNextEntry());
    ASSERT_TRUE(reader.ExtractEntry(out, false));
    EXPECT_TRUE(fs::is_directory(out + "/EMPTY/SUB"));
}

TEST_F(ZipReaderTest, HostileNamesAreRefusedBeforeAnythingIsCreated) {
    // Parent steps with either separator, absolute paths, drive prefixes with and without a
    // separator, a ".." hidden after a real part, a bare "..", and the empty name all have to be
    // refused.
    const char* hostile[] = {"../../evil.exe",
                             "..\\..\\evil.exe",
                             "/abs.txt",
                             "\\abs.txt",
                             "C:x",
                             "c:/x.txt",
                             "a/../../b",
                             "a\\..",
                             "..",
                             "../",
                             ""};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        // Each name gets its own folder, so the before and after trees cover only what this one
        // name could have created.
        TempDir sandbox;
        RawZipBuilder b;
        b.AddStored(name, "evil");
        std::string zip = sandbox.Sub("h.zip");
        b.WriteTo(zip);
        // Taken after the zip is written, so the zip itself is in both snapshots.
        std::set<std::string> before = Tree(sandbox.path());
        ZipReader r;
        ASSERT_TRUE(r.Open(zip));
        // The out folder and its parents a/b do not exist yet; the unchanged tree below proves the
        // name is refused before any of them is made.
        EXPECT_FALSE(r.ExtractEntry(sandbox.Sub("a/b/out"), false));
        EXPECT_FALSE(r.ExtractEntry(sandbox.Sub("a/b/out"), true));
        // An empty folder means the default folder beside the zip, which must not be created
        // either.
        EXPECT_FALSE(r.ExtractEntry("", false));
        EXPECT_EQ(Tree(sandbox.path()), before);
    }
    // "/abs.txt" must not reach the root of the file system whatever the target folder is.
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(ZipReaderTest, ExtractAllStopsAtAHostileName) {
    RawZipBuilder b;
    b.AddStored("first.txt", "1");
    b.AddStored("../../evil.exe", "evil");
    b.AddStored("third.txt", "3");
    ASSERT_TRUE(reader.Open(Zip(b)));
    std::string out = dir.Sub("x/y/out");
    // The call fails at the second entry and does not go on to the third.
    EXPECT_FALSE(reader.ExtractAll(out));
    EXPECT_EQ(ReadFile(out + "/first.txt"), "1");
    EXPECT_FALSE(fs::exists(out + "/third.txt"));
    // Only the first entry's file and the folders it needed exist below x.
    EXPECT_EQ(Tree(dir.Sub("x")), (std::set<std::string>{"y", "y/out", "y/out/first.txt"}));
    EXPECT_FALSE(fs::exists(dir.Sub("evil.exe")));
}

TEST_F(ZipReaderTest, ZeroLengthEntryGivesEmptyFileWithItsDate) {
    RawZipBuilder b;
    // A zero-length stored entry and a zero-length deflated entry both have to produce an empty
    // regular file.
    b.AddStored("EMPTY.DAT", "").dosDateTime = kOtherDate;
    b.AddDeflated("EMPTY2.DAT", "").dosDateTime = kOtherDate;
    ASSERT_TRUE(reader.Open(Zip(b)));
    ASSERT_TRUE(reader.ExtractAll(dir.Sub("out")));
    for (const char* name : {"out/EMPTY.DAT", "out/EMPTY2.DAT"}) {
        EXPECT_TRUE(fs::is_regular_file(dir.Sub(name)));
        EXPECT_EQ(fs::file_size(dir.Sub(name)), 0u);
        EXPECT_EQ(WriteTime(dir.Sub(name)), DosDateTimeToUnix(kOtherDate));
    }
}

TEST_F(ZipReaderTest, DataThatDoesNotMatchItsCrcFailsAndLeavesNoFile) {
    // 0 is stored and 8 is deflated; the wrong CRC must be caught on both paths.
    for (int method : {0, 8}) {
        SCOPED_TRACE(method);
        RawZipBuilder b;
        RawZipEntry& e = method == 0 ? b.AddStored("BAD.DAT", std::string(10000, 'b'))
                                     : b.AddDeflated("BAD.DAT", std::string(10000, 'b'));
        e.crc = 0x12345678;
        ASSERT_TRUE(reader.Open(Zip(b)));
        std::string out = dir.Sub("out");
        // A file already sits at the target, so the check below shows that it is gone too, not
        // only that no new data replaced it.
        WriteFile(out + "/BAD.DAT", "old");
        EXPECT_FALSE(reader.ExtractEntry(out));
        EXPECT_FALSE(fs::exists(out + "/BAD.DAT"));
        // ExtractAll and VerifyAllEntries report the same bad entry.
        EXPECT_FALSE(reader.ExtractAll(out));
        EXPECT_FALSE(reader.VerifyAllEntries());
    }
}

TEST_F(ZipReaderTest, InflatedDataShorterThanItsSizeFails) {
    RawZipBuilder b;
    RawZipEntry& e = b.AddDeflated("SHORT.DAT", "only this");
    // The stream inflates to 9 bytes while the directory claims 100, and that shortfall must fail
    // the entry.
    e.uncompressedSize = 100;
    ASSERT_TRUE(reader.Open(Zip(b)));
    EXPECT_FALSE(reader.ExtractEntry(dir.Sub("out")));
    EXPECT_FALSE(fs::exists(dir.Sub("out/SHORT.DAT")));
}

TEST_F(ZipReaderTest, UnsupportedMethodFailsWithoutTouchingAnExistingFile) {
    RawZipBuilder b;
    RawZipEntry& e = b.AddStored("OLD.EXE", "imploded bytes");
    // Method 6 is implode, which this reader cannot unpack.
    e.method = 6;
    e.versionMadeBy = 10;
    ASSERT_TRUE(reader.Open(Zip(b)));
    ZipEntryInfo info;
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.compressionMethod, 6u);
    EXPECT_EQ(info.versionMadeBy, 10u);
    // Unlike a CRC failure, which leaves no file, an unsupported method is refused before the
    // target is opened, so the file already there keeps its contents.
    WriteFile(dir.Sub("out/OLD.EXE"), "keep");
    EXPECT_FALSE(reader.ExtractEntry(dir.Sub("out")));
    EXPECT_EQ(ReadFile(dir.Sub("out/OLD.EXE")), "keep");
}

TEST_F(ZipReaderTest, ReadOnlyTargetIsNotReplaced) {
    RawZipBuilder b;
    b.AddStored("GAME.EXE", "new");
    ASSERT_TRUE(reader.Open(Zip(b)));
    std::string target = dir.Sub("out/GAME.EXE");
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0444);
    // Mode 0444 makes the existing file read-only, and extraction must fail without overwriting
    // it.
    EXPECT_FALSE(reader.ExtractEntry(dir.Sub("out")));
    EXPECT_EQ(ReadFile(target), "old");
    // A writable one is replaced.
    ::chmod(target.c_str(), 0644);
    // With the write bit back the same extraction replaces the old contents.
    EXPECT_TRUE(reader.ExtractEntry(dir.Sub("out")));
    EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(ZipReaderTest, ReadOnlyAttributeClearsWritePermission) {
    RawZipBuilder b;
    // 0x21 carries the read-only bit 0x01 and 0x20 does not, so only RO.TXT loses every write bit.
    b.AddStored("RO.TXT", "ro").externalAttributes = 0x21;
    b.AddStored("RW.TXT", "rw").externalAttributes = 0x20;
    ASSERT_TRUE(reader.Open(Zip(b)));
    ASSERT_TRUE(reader.ExtractAll(dir.Sub("out")));
    EXPECT_EQ(fs::status(dir.Sub("out/RO.TXT")).permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_NE(fs::status(dir.Sub("out/RW.TXT")).permissions() & fs::perms::owner_write,
              fs::perms::none);
}

TEST_F(ZipReaderTest, UnzipToFolderKeepsFoldersAndDates) {
    RawZipBuilder b;
    b.AddStored("GAME/", "").externalAttributes = 0x10;
    b.AddDeflated("GAME/DATA/LEVEL1.DAT", std::string(70000, 'z')).dosDateTime = kOtherDate;
    b.AddStored("GAME.EXE", "MZ");
    std::string zip = Zip(b);
    std::string out = dir.Sub("out");
    // The static form opens the zip and extracts every entry with its folders into out.
    ASSERT_TRUE(ZipReader::UnzipToFolder(zip, out));
    EXPECT_EQ(ReadFile(out + "/GAME/DATA/LEVEL1.DAT"), std::string(70000, 'z'));
    EXPECT_EQ(WriteTime(out + "/GAME/DATA/LEVEL1.DAT"), DosDateTimeToUnix(kOtherDate));
    // GAME.EXE has no date of its own, so it gets the builder's default.
    EXPECT_EQ(WriteTime(out + "/GAME.EXE"), DosDateTimeToUnix(kDate));
    // A missing zip fails, and so does an empty target folder.
    EXPECT_FALSE(ZipReader::UnzipToFolder(dir.Sub("missing.zip"), out));
    EXPECT_FALSE(ZipReader::UnzipToFolder(zip, ""));
}

// What zip programs write for an empty archive is the end record alone; it opens as a zip
// of no entries, as does one behind a stub. An end record at the start that claims
// entries or a comment it does not have is still damaged.
TEST_F(ZipReaderTest, EmptyArchivesOpenWithNoEntries) {
    // The end record alone is 22 bytes; the offsets patched below are its fields.
    const std::string bare = RawZipBuilder().Build();
    ASSERT_EQ(bare.size(), 22u);
    std::string commented = bare;
    // Offset 20 is the comment length, set to the 3 bytes appended after it.
    commented[20] = 3;
    commented += "abc";
    std::string claims = bare;
    // Offsets 8 and 10 are the entry counts, which claim one entry with no directory behind them.
    claims[8] = claims[10] = 1;
    std::string longComment = bare;
    // The record claims a 4-byte comment while only 3 bytes follow it.
    longComment[20] = 4;
    longComment += "abc";
    const struct {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"end record alone", bare, true},
        {"with a comment", commented, true},
        {"behind a stub", "stub" + bare, true},
        {"claims an entry", claims, false},
        {"comment longer than the file", longComment, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Sub("empty.zip");
        WriteFile(path, c.bytes);
        // Each case decides only whether Open succeeds; a failed one skips the checks that need an
        // open archive.
        ASSERT_EQ(reader.Open(path).ok(), c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(reader.GetEntryCount(), 0);
        EXPECT_FALSE(reader.GotoFirstEntry());
        EXPECT_FALSE(reader.GotoNextEntry());
        ZipEntryInfo info;
        EXPECT_FALSE(reader.GetEntryInfo(info));
        EXPECT_FALSE(reader.LocateEntry("X.TXT"));
        // An archive with nothing to unpack counts as a failed ExtractAll.
        EXPECT_FALSE(reader.ExtractAll(dir.Sub("out"))); // nothing to unpack
        // Verifying no entries finds no problem, so it succeeds.
        EXPECT_TRUE(reader.VerifyAllEntries());
        // The default folder is known as soon as the zip opens, even with no entries.
        EXPECT_EQ(reader.defaultFolder(), dir.Sub("empty"));
        reader.Close();
        EXPECT_FALSE(reader.IsOpen());
    }
}

TEST_F(ZipReaderTest, ClosedReaderDoesNothing) {
    ZipEntryInfo info;
    // The name is set beforehand to show that a failed GetEntryInfo clears the output instead of
    // leaving old data.
    info.name = "stale";
    EXPECT_EQ(reader.GetEntryCount(), 0);
    EXPECT_FALSE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.name, "");
    EXPECT_FALSE(reader.GotoFirstEntry());
    EXPECT_FALSE(reader.GotoNextEntry());
    EXPECT_FALSE(reader.LocateEntry("x", true));
    EXPECT_FALSE(reader.ExtractEntry(dir.Sub("out")));
    EXPECT_FALSE(reader.ExtractAll(dir.Sub("out")));
    // No call on a closed reader creates the target folder.
    EXPECT_FALSE(fs::exists(dir.Sub("out")));

    RawZipBuilder b;
    b.AddStored("a", "a");
    ASSERT_TRUE(reader.Open(Zip(b)));
    EXPECT_EQ(reader.GetEntryCount(), 1);
    reader.Close();
    EXPECT_EQ(reader.GetEntryCount(), 0);
    // Close also forgets the default folder, which goes back to empty.
    EXPECT_EQ(reader.defaultFolder(), "");
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(ZipReaderTest, OpenResolvesRelativePathsAndReplacesTheOpenArchive) {
    RawZipBuilder one, two;
    one.AddStored("one", "1");
    two.AddStored("two", "2");
    two.AddStored("three", "3");
    Zip(one, "one.zip");
    Zip(two, "two.v1.zip");
    std::string cwd = fs::current_path().string();
    // The relative name is opened from inside the temporary folder, and the default folder read
    // there must already be absolute.
    ASSERT_EQ(::chdir(dir.Sub().c_str()), 0);
    bool opened = reader.Open("one.zip").ok();
    std::string folder = reader.defaultFolder();
    // The old working folder is restored before any ASSERT runs, so a failure cannot leave later
    // tests in the wrong folder.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(folder, dir.Sub("one"));
    ASSERT_TRUE(reader.Open(dir.Sub("two.v1.zip")));
    // Only the final ".zip" is removed; "two.v1" keeps its inner dot.
    EXPECT_EQ(reader.defaultFolder(), dir.Sub("two.v1"));
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"two", "three"}));
    // A failed Open also closes the archive that was open before it.
    EXPECT_FALSE(reader.Open(""));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.Open(dir.Sub("nothing.zip")));
    // A folder is not a zip even though it exists.
    EXPECT_FALSE(reader.Open(dir.Sub())); // a folder
}

TEST_F(ZipReaderTest, DamagedDirectoriesFailCleanly) {
    RawZipBuilder good;
    good.AddDeflated("GAME/DATA.DAT", std::string(3000, 'd'));
    good.AddStored("README.TXT", "hello");
    std::string bytes = good.Build();

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", ""});
    cases.push_back({"garbage", std::string(5000, '\x50')});
    // The last 22 bytes alone keep a directory offset that points past this shortened file.
    cases.push_back({"end record only, wrong offset", bytes.substr(bytes.size() - 22)});
    RawZipBuilder more = good;
    // The end record claims 3 entries while the directory holds 2.
    more.entryCountOverride = 3;
    cases.push_back({"more entries claimed than stored", more.Build()});
    RawZipBuilder huge = good;
    // A count of 0xfffe asks for far more records than the directory can hold.
    huge.entryCountOverride = 0xfffe;
    cases.push_back({"huge entry count", huge.Build()});
    RawZipBuilder offset = good;
    // Moving the offset 7 bytes on makes it land in the middle of the directory instead of at its
    // first record.
    offset.directoryOffsetOverride = static_cast<uint32_t>(good.DirectoryOffset() + 7);
    cases.push_back({"directory offset past the directory", offset.Build()});
    RawZipBuilder size = good;
    // Claims nearly 4 GiB of directory in a file of a few kilobytes.
    size.directorySizeOverride = 0xfffffff0u;
    cases.push_back({"directory larger than the file", size.Build()});
    std::string broken = bytes;
    // 46 is the fixed part of a central record and 13 the length of "GAME/DATA.DAT", which puts
    // the byte just past the first record.
    broken[good.DirectoryOffset() + 46 + 13 + 2] = 'X'; // signature of the second record
    cases.push_back({"damaged second record", broken});
    std::string longName = bytes;
    longName[good.DirectoryOffset() + 28] = '\xff'; // name length of the first record
    cases.push_back({"name running past the directory", longName});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Sub("bad.zip");
        WriteFile(path, c.bytes);
        EXPECT_FALSE(reader.Open(path));
        // A failed Open leaves no entries behind, not even from an earlier good archive.
        EXPECT_EQ(reader.GetEntryCount(), 0);
    }
}

// One rule for every reader: the entry count is what the end record claims, and a
// directory that does not end where that many records end is damaged. minizip alone would
// walk on past a claimed count of 0 to the records that follow.
TEST_F(ZipReaderTest, ADirectoryThatOutrunsItsCountIsDamaged) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    b.AddStored("B.TXT", "b");
    b.AddStored("C.TXT", "c");
    // All three records stay in the directory, so every count except 3 leaves the directory ending
    // somewhere other than where that many records end.
    for (uint16_t count : {0, 1, 2, 4}) {
        SCOPED_TRACE(count);
        b.entryCountOverride = count;
        const std::string path = Zip(b);
        // The error carries the zip's path with the NotAZip code, and UnzipToFolder reports it the
        // same way without creating out.
        EXPECT_EQ(reader.Open(path), Status(StatusCode::NotAZip, path));
        EXPECT_FALSE(reader.GotoFirstEntry());
        EXPECT_EQ(ZipReader::UnzipToFolder(path, dir.Sub("out")),
                  Status(StatusCode::NotAZip, path));
        EXPECT_FALSE(fs::exists(dir.Sub("out")));
    }
    // With the true count the same records open and list in order.
    b.entryCountOverride = 3;
    ASSERT_TRUE(reader.Open(Zip(b)));
    EXPECT_EQ(Names(reader), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

// Zips of 65,535 entries and more: with zip64 end records, and with the plain end record's
// 16-bit count wrapped, as writers without zip64 end records leave it. Every entry lists,
// reads and unpacks.
TEST_F(ZipReaderTest, ZipsOfManyEntriesListReadAndUnpack) {
    const struct {
        const char* what;
        int count;
        bool zip64;
    } cases[] = {
        {"65,535 entries", 0xffff, false},
        {"70,000 entries, zip64 end records", 70000, true},
        {"70,000 entries, the count wrapped", 70000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawZipBuilder b;
        // With zip64 the builder writes zip64 end records; without it, counts over 0xffff wrap in
        // the plain end record.
        b.zip64 = c.zip64;
        for (int i = 0; i < c.count; ++i)
            b.AddStored(StrFormat("%05d", i), i % 1000 == 0 ? StrFormat("%d", i) : "");
        ASSERT_TRUE(reader.Open(Zip(b)));
        // In the wrapped case the end record holds 70000 mod 65536 = 4464, yet the reader must
        // still report all 70,000.
        EXPECT_EQ(reader.GetEntryCount(), c.count);
        int walked = 0;
        ZipEntryInfo info;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry(), ++walked)
            ASSERT_TRUE(reader.ReadCurrentEntry(ZipReader::EntrySink())) << walked;
        EXPECT_EQ(walked, c.count);
        ASSERT_TRUE(reader.GetEntryInfo(info));
        EXPECT_EQ(info.name, StrFormat("%05d", c.count - 1));
        // Extraction runs only for the zip64 case of more than 0xffff entries, which keeps the
        // test from unpacking 70,000 files twice.
        if (c.count > 0xffff && c.zip64) {
            const std::string out = dir.Sub("many");
            ASSERT_TRUE(reader.ExtractAll(out));
            // 69000 is a multiple of 1000, so its file holds the text "69000".
            EXPECT_EQ(ReadFile(out + "/69000"), "69000");
            size_t files = 0;
            for ([[maybe_unused]] auto& e : fs::directory_iterator(out))
                ++files;
            // The names have no folders, so every entry becomes one file directly in out.
            EXPECT_EQ(files, static_cast<size_t>(c.count));
            fs::remove_all(out);
        }
    }
}

TEST_F(ZipReaderTest, EveryTruncationFailsToOpen) {
    RawZipBuilder b;
    b.AddDeflated("GAME/DATA.DAT", std::string(3000, 'd'));
    b.AddStored("README.TXT", "hello").comment = "c";
    std::string bytes = b.Build();
    std::string path = dir.Sub("cut.zip");
    // Every prefix shorter than the whole, from zero bytes up, must be refused; only the full
    // length opens.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteFile(path, bytes.substr(0, n));
        ASSERT_FALSE(reader.Open(path)) << n;
    }
    WriteFile(path, bytes);
    EXPECT_TRUE(reader.Open(path));
}

TEST_F(ZipReaderTest, CorruptedBytesNeverCrash) {
    RawZipBuilder b;
    b.AddDeflated("GAME/DATA.DAT", std::string(300, 'd') + "varied text 123");
    b.AddStored("README.TXT", "hello");
    std::string bytes = b.Build();
    std::string path = dir.Sub("flip.zip");
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string flipped = bytes;
        // XOR with 0xA5 changes every bit pattern of the byte, so each position is damaged in
        // turn.
        flipped[i] = static_cast<char>(flipped[i] ^ 0xA5);
        WriteFile(path, flipped);
        if (!reader.Open(path))
            continue;
        TempDir out;
        // The results are not checked; the extraction and verification only have to return without
        // crashing.
        reader.ExtractAll(out.Sub("x"));
        reader.VerifyAllEntries();
        // rfind with position 0 tests whether the path starts with out/x, so nothing may be
        // written outside the given folder.
        for (auto& e : fs::recursive_directory_iterator(out.path()))
            EXPECT_EQ(e.path().string().rfind(out.Sub("x"), 0), 0u) << i;
    }
}

TEST_F(ZipReaderTest, VerifyAllEntriesReadsEverything) {
    RawZipBuilder b;
    b.AddDeflated("A.DAT", std::string(100000, 'a'));
    b.AddStored("B/", "").externalAttributes = 0x10;
    b.AddStored("C.DAT", "c");
    ASSERT_TRUE(reader.Open(Zip(b)));
    // The reader is moved to the second entry before verifying.
    ASSERT_TRUE(reader.GotoNextEntry());
    EXPECT_TRUE(reader.VerifyAllEntries());
    ZipEntryInfo info;
    ASSERT_TRUE(reader.GetEntryInfo(info));
    // VerifyAllEntries puts the current entry back on the first one rather than leaving it where
    // the walk stopped.
    EXPECT_EQ(info.name, "A.DAT");
}

TEST(EntryNames, SafeAndHostile) {
    // Dots are refused only as a whole ".." part, and a colon only as a drive prefix, so "...",
    // "a..b", ".hidden" and "xy:z" pass.
    for (const char* name : {"a", "A\\B.TXT", "dir/sub/", "...", "a..b", ".hidden", "xy:z"})
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
    // Empty, rooted, drive-prefixed and parent-step names fail whichever separator they use.
    for (const char* name : {"", "/x", "\\x", "C:", "c:x", "..", "../x", "x/..", "x\\..\\y"})
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

TEST_F(ZipReaderTest, OpenSaysWhy) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    const std::string good = b.Build();
    // Dropping the last 5 bytes cuts into the end record.
    WriteFile(dir.Sub("cut.zip"), good.substr(0, good.size() - 5));
    WriteFile(dir.Sub("garbage.zip"), std::string(5000, 'x'));
    WriteFile(dir.Sub("file"), "not a folder");
    fs::create_directory(dir.Sub("folder.zip"));
    // A link to a device counts as not a regular file, so the link is followed before the type is
    // checked.
    fs::create_symlink("/dev/zero", dir.Sub("zero.zip"));
    const struct {
        std::string path;
        Status why;
    } cases[] = {
        {dir.Sub("zero.zip"), Status(StatusCode::NotRegularFile, dir.Sub("zero.zip"))},
        {dir.Sub("missing.zip"), Status(StatusCode::NotFound, dir.Sub("missing.zip"), ENOENT)},
        {dir.Sub("file/below.zip"),
         Status(StatusCode::NotFound, dir.Sub("file/below.zip"), ENOTDIR)},
        {"", Status(StatusCode::NotFound)},
        {dir.Sub("folder.zip"), Status(StatusCode::NotRegularFile, dir.Sub("folder.zip"))},
        {"/dev/null", Status(StatusCode::NotRegularFile, "/dev/null")},
        {dir.Sub("garbage.zip"), Status(StatusCode::NotAZip, dir.Sub("garbage.zip"))},
        {dir.Sub("cut.zip"), Status(StatusCode::NotAZip, dir.Sub("cut.zip"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path maps to one code; the system error number is part of the status where one
        // exists.
        EXPECT_EQ(reader.Open(c.path), c.why);
        EXPECT_FALSE(reader.IsOpen());
        // After a failed Open the reader keeps neither an open archive nor a path.
        EXPECT_EQ(reader.path(), "");
    }
}

TEST_F(ZipReaderTest, OpenRefusesAFifoWithoutWaitingForAWriter) {
    const std::string fifo = dir.Sub("x.zip");
    // Opening a FIFO for reading normally waits until a writer opens the other end, so the type
    // check must come back without one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "Open" : "UnzipToFolder");
        Status status;
        EXPECT_TRUE(ReturnsWithoutTheOtherEnd(fifo, [&] {
            // The two calls share the same check and must both refuse the fifo as not a regular
            // file.
            status = call == 0 ? reader.Open(fifo) : ZipReader::UnzipToFolder(fifo, dir.Sub("out"));
        }));
        EXPECT_EQ(status, Status(StatusCode::NotRegularFile, fifo));
    }
}

// A read the system refuses is told apart from a damaged zip, wherever it happens.
TEST_F(ZipReaderTest, AFailedReadIsNotADamagedZip) {
    RawZipBuilder b;
    b.AddStored("BIG.BIN", Noise(300000));
    const std::string zip = Zip(b);
    const Status failed(StatusCode::ReadFailed, zip, EIO);
    // FailCall picks which file operation fails with EIO: the first is the open and the second the
    // first read.
    for (size_t call : {1, 2}) { // the open, the first read
        SCOPED_TRACE(call);
        FaultyFileOps ops;
        ops.FailCall(call);
        EXPECT_EQ(reader.Open(zip), failed);
    }
    ASSERT_TRUE(reader.Open(zip));
    std::string out;
    {
        FaultyFileOps ops;
        ops.FailCall(1);
        // The failure happens while reading the entry and must come back as ReadFailed, not as a
        // damaged entry.
        EXPECT_EQ(reader.ReadCurrentEntry(out, 1 << 20), failed);
    }
    // A failed read leaves the output empty.
    EXPECT_EQ(out, "");
    // The reader remembers the last read failure until it is opened again.
    EXPECT_EQ(reader.ReadError(), failed);
    ASSERT_TRUE(reader.Open(zip));
    // Reopening clears the remembered error, so ReadError converts to true.
    EXPECT_TRUE(reader.ReadError());
}

TEST_F(ZipReaderTest, ReadCurrentEntryChecksWhatItReads) {
    const std::string text(70000, 'z');
    struct Case {
        const char* what;
        std::function<void(RawZipBuilder&)> add;
        uint64_t maxSize;
        StatusCode code;
        std::string data;
    };
    // The limit is inclusive: 70000 bytes read with a limit of 70000 but are TooLarge with a limit
    // of 69999. Encryption (flag bit 0) and implode (method 6) are both Unsupported.
    const Case cases[] = {
        {"stored", [](RawZipBuilder& z) { z.AddStored("A", "plain"); }, 100, StatusCode::Ok,
         "plain"},
        {"deflated", [&](RawZipBuilder& z) { z.AddDeflated("A", text); }, 70000, StatusCode::Ok,
         text},
        {"empty", [](RawZipBuilder& z) { z.AddDeflated("A", ""); }, 0, StatusCode::Ok, ""},
        {"over the limit", [&](RawZipBuilder& z) { z.AddDeflated("A", text); }, 69999,
         StatusCode::TooLarge, ""},
        {"stored, wrong CRC", [](RawZipBuilder& z) { z.AddStored("A", "plain").crc = 1; }, 100,
         StatusCode::CrcMismatch, ""},
        {"deflated, wrong CRC", [&](RawZipBuilder& z) { z.AddDeflated("A", text).crc = 1; }, 70000,
         StatusCode::CrcMismatch, ""},
        {"shorter than it says",
         [](RawZipBuilder& z) { z.AddDeflated("A", "short").uncompressedSize = 100; }, 100,
         StatusCode::Damaged, ""},
        {"imploded", [](RawZipBuilder& z) { z.AddStored("A", "imploded").method = 6; }, 100,
         StatusCode::Unsupported, ""},
        {"encrypted", [](RawZipBuilder& z) { z.AddStored("A", "secret").flags = 1; }, 100,
         StatusCode::Unsupported, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawZipBuilder b;
        c.add(b);
        const std::string zip = Zip(b);
        ASSERT_TRUE(reader.Open(zip));
        // The output starts as "stale" to show that every failure empties it and every success
        // replaces it.
        std::string out = "stale";
        Status status = reader.ReadCurrentEntry(out, c.maxSize);
        EXPECT_EQ(status.code(), c.code) << StatusCodeName(status.code());
        if (status) {
            EXPECT_EQ(out, c.data);
        } else {
            // Errors about the data name the zip as their path, not the entry.
            EXPECT_EQ(status.path(), zip);
            EXPECT_EQ(out, "");
        }
    }
    std::string out;
    reader.Close();
    // A closed reader reports NotOpen, and an open archive without entries reports NotFound, since
    // there is no current entry.
    EXPECT_EQ(reader.ReadCurrentEntry(out, 100).code(), StatusCode::NotOpen);
    WriteFile(dir.Sub("empty.zip"), RawZipBuilder().Build());
    ASSERT_TRUE(reader.Open(dir.Sub("empty.zip")));
    EXPECT_EQ(reader.ReadCurrentEntry(out, 100).code(), StatusCode::NotFound);
}

// A directory may claim 4 GiB for a few bytes of data; memory is taken for what the file
// can really hold, not for the claim.
TEST_F(ZipReaderTest, ReadCurrentEntryTakesMemoryOnlyForWhatTheFileCanHold) {
    for (int method : {0, 8}) {
        SCOPED_TRACE(method);
        RawZipBuilder b;
        RawZipEntry& e =
            method == 0 ? b.AddStored("HUGE.DAT", "tiny") : b.AddDeflated("HUGE.DAT", "tiny");
        // The directory claims nearly 4 GiB for a 4-byte entry.
        e.uncompressedSize = 0xfffffff0u;
        ASSERT_TRUE(reader.Open(Zip(b)));
        std::string out;
        EXPECT_EQ(reader.ReadCurrentEntry(out, UINT64_MAX).code(), StatusCode::Damaged);
        // The check is on capacity, not size: memory reserved for the claimed size would show here
        // even though the read failed.
        EXPECT_LT(out.capacity(), 1u << 20);
    }
}

TEST_F(ZipReaderTest, ExtractEntrySaysWhy) {
    RawZipBuilder b;
    b.AddStored("RO.TXT", "new");
    b.AddStored("LINK.TXT", "new");
    b.AddStored("FIFO.TXT", "new");
    b.AddStored("FILE/X.TXT", "new");
    // BAD.TXT has a wrong CRC, OLD.EXE an unsupported method and the last entry a parent-step
    // name; the earlier four meet obstacles prepared on disk.
    b.AddStored("BAD.TXT", "new").crc = 1;
    b.AddStored("OLD.EXE", "imploded").method = 6;
    b.AddStored("../EVIL.EXE", "evil");
    const std::string zip = Zip(b);
    const std::string out = dir.Sub("out");
    WriteFile(out + "/RO.TXT", "old");
    ::chmod((out + "/RO.TXT").c_str(), 0444);
    // The link points at a file that does not exist; following it would create that file outside
    // out.
    fs::create_symlink(dir.Sub("elsewhere.txt"), out + "/LINK.TXT");
    ASSERT_EQ(::mkfifo((out + "/FIFO.TXT").c_str(), 0644), 0);
    WriteFile(out + "/FILE", "a file where a folder should be");
    // The order matches the entries, since the loop moves one entry forward after each check.
    const Status expected[] = {
        Status(StatusCode::WriteFailed, out + "/RO.TXT", EACCES),
        Status(StatusCode::NotRegularFile, out + "/LINK.TXT"),
        Status(StatusCode::NotRegularFile, out + "/FIFO.TXT"),
        Status(StatusCode::WriteFailed, out + "/FILE/X.TXT", ENOTDIR),
        Status(StatusCode::CrcMismatch, zip),
        Status(StatusCode::Unsupported, zip),
        Status(StatusCode::UnsafeName, "..\\EVIL.EXE"),
    };
    ASSERT_TRUE(reader.Open(zip));
    for (const Status& why : expected) {
        SCOPED_TRACE(why.path());
        Status status;
        // FIFO.TXT is a fifo on disk, and opening it for writing must not wait for a reader.
        EXPECT_TRUE(ReturnsWithoutTheOtherEnd(out + "/FIFO.TXT",
                                              [&] { status = reader.ExtractEntry(out); }));
        EXPECT_EQ(status, why);
        // Moves on whether or not the last extraction failed.
        reader.GotoNextEntry();
    }
    // The read-only file keeps its contents, the link target is never created and the failed CRC
    // leaves no file.
    EXPECT_EQ(ReadFile(out + "/RO.TXT"), "old");
    EXPECT_FALSE(fs::exists(dir.Sub("elsewhere.txt")));
    EXPECT_FALSE(fs::exists(out + "/BAD.TXT"));
    // ExtractAll stops at the first failure, the read-only RO.TXT.
    EXPECT_EQ(reader.ExtractAll(out), expected[0]);

    reader.Close();
    EXPECT_EQ(reader.ExtractEntry(out).code(), StatusCode::NotOpen);
    EXPECT_EQ(reader.ExtractAll(out).code(), StatusCode::NotOpen);
    WriteFile(dir.Sub("empty.zip"), RawZipBuilder().Build());
    ASSERT_TRUE(reader.Open(dir.Sub("empty.zip")));
    // An archive with no entries makes ExtractAll fail with NotFound and the zip's path.
    EXPECT_EQ(reader.ExtractAll(out), Status(StatusCode::NotFound, dir.Sub("empty.zip")));
}

// An entry that holds data is a file, whatever its attributes say; an empty one is a folder
// when the attributes of the system that made it say so.
TEST_F(ZipReaderTest, TheFolderRuleDecidesWhatIsUnpackedAsAFolder) {
    RawZipBuilder b;
    RawZipEntry& game = b.AddDeflated("TOP/GAME.EXE", Noise(840));
    game.externalAttributes = 0x10 | 0x20; // one bit no CRC covers
    RawZipEntry& unixFile = b.AddStored("TOP/EMPTY.DAT", "");
    // The high byte 3 marks a Unix host, so the high 16 bits of the attributes hold a Unix mode.
    unixFile.versionMadeBy = 0x0300 | 30;
    // The Unix mode says regular file, and the low byte would include the DOS folder bit 0x10; for
    // a Unix host the mode decides.
    unixFile.externalAttributes = 0100644u << 16 | 0xff; // every low bit set
    // Empty with the DOS folder bit and no trailing "/", it is still listed and unpacked as a
    // folder.
    b.AddStored("TOP/SAVE", "").externalAttributes = 0x10;
    RawZipEntry& unixFolder = b.AddStored("TOP/DATA", "");
    unixFolder.versionMadeBy = 0x0300 | 30;
    // A Unix directory mode on an empty entry makes it a folder.
    unixFolder.externalAttributes = 0040755u << 16;
    b.AddStored("TOP/README.TXT", "read me").externalAttributes = 0x20;
    ASSERT_TRUE(reader.Open(Zip(b)));
    std::vector<std::pair<std::string, bool>> listed;
    ZipEntryInfo info;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        ASSERT_TRUE(reader.GetEntryInfo(info));
        listed.emplace_back(info.name, info.isFolder);
    }
    // Folders come back with a trailing backslash added to their names.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{{"TOP\\GAME.EXE", false},
                                                                 {"TOP\\EMPTY.DAT", false},
                                                                 {"TOP\\SAVE\\", true},
                                                                 {"TOP\\DATA\\", true},
                                                                 {"TOP\\README.TXT", false}}));
    const std::string out = dir.Sub("out");
    ASSERT_TRUE(reader.ExtractAll(out));
    EXPECT_EQ(ReadFile(out + "/TOP/GAME.EXE"), Noise(840));
    EXPECT_TRUE(fs::is_regular_file(out + "/TOP/EMPTY.DAT"));
    EXPECT_TRUE(fs::is_directory(out + "/TOP/SAVE"));
    EXPECT_TRUE(fs::is_directory(out + "/TOP/DATA"));
    EXPECT_EQ(ReadFile(out + "/TOP/README.TXT"), "read me");
}

// A name no file can have is refused before anything is made; the listing shows it whole.
TEST_F(ZipReaderTest, NamesNoFileCanHaveAreRefused) {
    // 256 bytes is one more than the longest single name part that is accepted, as the 255-byte
    // case below shows.
    const std::string longPart(256, 'L');
    // A NUL makes a name unusable, and the refusal of parent steps wins even when the NUL comes
    // first or a part is also too long.
    const struct {
        std::string name;
        StatusCode code;
    } cases[] = {
        {std::string("A.TXT\0B.TXT", 11), StatusCode::BadName},
        {std::string("A.TXT\0../../EVIL.TXT", 21), StatusCode::UnsafeName},
        {"DIR/" + longPart, StatusCode::BadName},
        {longPart + "/X.TXT", StatusCode::BadName},
        {std::string(255, 'S'), StatusCode::Ok},
        {"../" + longPart, StatusCode::UnsafeName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        // The free check and ExtractEntry give the same code for each name.
        EXPECT_EQ(CheckExtractableName(c.name).code(), c.code);
        TempDir sandbox;
        RawZipBuilder b;
        b.AddStored(c.name, "x");
        const std::string zip = sandbox.Sub("n.zip");
        b.WriteTo(zip);
        ZipReader r;
        ASSERT_TRUE(r.Open(zip));
        ZipEntryInfo info;
        // The listing returns the stored name unchanged, NUL and long parts included.
        ASSERT_TRUE(r.GetStoredEntryInfo(info));
        EXPECT_EQ(info.name, c.name);
        const Status status = r.ExtractEntry(sandbox.Sub("out"));
        EXPECT_EQ(status.code(), c.code);
        if (!status) {
            // On refusal nothing but the zip exists in the sandbox, not even the out folder.
            EXPECT_EQ(Tree(sandbox.path()), (std::set<std::string>{"n.zip"}));
        }
    }
    // A name the file system finds too long as a whole.
    RawZipBuilder b;
    std::string deep;
    // Twenty parts of 250 bytes plus a separator make 5,020 bytes before "X.TXT"; each part alone
    // is acceptable, only the whole is too long.
    for (int i = 0; i < 20; ++i)
        deep += std::string(250, 'd') + "/";
    b.AddStored(deep + "X.TXT", "x");
    ASSERT_TRUE(reader.Open(Zip(b)));
    EXPECT_EQ(reader.ExtractEntry(dir.Sub("out")).code(), StatusCode::BadName);
}

// Whatever verification finds wrong with an entry, reading and unpacking it say so too, and
// an entry verification passes reads: one reader, one verdict.
TEST_F(ZipReaderTest, ReadingAndVerificationGiveOneVerdict) {
    // Encodes a 32-bit value as four little-endian bytes, the byte order zip records use.
    auto le32 = [](uint32_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<char>(value >> (8 * i));
        return out;
    };
    // The first entry is deflated, the second stored; `damage` changes the zip before it is
    // built, `patch` the bytes after.
    const struct {
        const char* what;
        std::function<void(RawZipBuilder&)> damage;
        std::function<void(std::string&)> patch;
        StatusCode code;
    } cases[] = {
        {"sound", {}, {}, StatusCode::Ok},
        {"the local header names another entry",
         [](RawZipBuilder& z) { z.entries[1].localOffsetOverride = 0; },
         {},
         StatusCode::Damaged},
        {"the local header gives another method",
         {},
         [](std::string& bytes) { bytes[8] = 0; },
         StatusCode::Damaged},
        {"a data descriptor whose CRC disagrees",
         [&](RawZipBuilder& z) {
             // Flag bit 3 announces a data descriptor after the data; its signature is followed by
             // CRC, compressed size and uncompressed size.
             z.entries[0].flags = 8;
             // The descriptor's CRC disagrees with the directory while both sizes are zero.
             z.entries[0].afterData = "PK\x07\x08" + le32(0x12345678) + le32(0) + le32(0);
         },
         {},
         StatusCode::Damaged},
        {"bytes after the end of the deflate stream",
         [](RawZipBuilder& z) { z.entries[0].data += "tail"; },
         {},
         StatusCode::Damaged},
        {"a wrong CRC",
         [](RawZipBuilder& z) { z.entries[0].crc = 7; },
         {},
         StatusCode::CrcMismatch},
        {"two records of one entry",
         [](RawZipBuilder& z) {
             // The copy points at offset 0, so two central records share the first entry's local
             // header.
             RawZipEntry copy = z.entries[0];
             copy.localOffsetOverride = 0;
             z.Add(copy);
         },
         {},
         StatusCode::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawZipBuilder b;
        b.AddDeflated("GAME.EXE", std::string(3000, 'g') + "end");
        b.AddStored("README.TXT", "read me");
        if (c.damage)
            c.damage(b);
        std::string bytes = b.Build();
        if (c.patch)
            c.patch(bytes);
        const std::string zip = dir.Sub("t.zip");
        WriteFile(zip, bytes);
        // VerifyZip checks the file independently of the reader and lists each problem with the
        // index of its entry.
        const ZipVerifyResult verified = VerifyZip(zip);
        EXPECT_EQ(verified.Damaged(), c.code != StatusCode::Ok);
        ASSERT_TRUE(reader.Open(zip));
        size_t index = 0;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry(), ++index) {
            // An entry gets the case's expected code only when verification flagged that very
            // index; every other entry must read and extract cleanly.
            const bool judged = std::any_of(
                verified.problems.begin(), verified.problems.end(),
                [index](const VerifyProblem& problem) { return problem.index == index; });
            const StatusCode want = judged ? c.code : StatusCode::Ok;
            std::string data;
            // Reading into memory and extracting to disk must both agree with the verifier for the
            // same entry.
            EXPECT_EQ(reader.ReadCurrentEntry(data, 1 << 20).code(), want) << index;
            EXPECT_EQ(reader.ExtractEntry(dir.Sub("out")).code(), want) << index;
        }
        // The extracted files are removed so the next case starts without them.
        fs::remove_all(dir.Sub("out"));
    }
}
