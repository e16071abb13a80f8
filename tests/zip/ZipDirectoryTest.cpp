// SPDX-License-Identifier: GPL-3.0-or-later
// The central-directory reader, the one reader of what a zip holds: which zips it takes and
// which it refuses, every field of every record (names whole, zip64 sizes), the folder rule,
// the buried folder, and that no cut or changed byte makes it keep what the file does not
// hold.
#include "zip/ZipDirectory.h"

#include "support/FaultyFileOps.h"
#include "support/FifoGuard.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"
#include "util/StringUtil.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// The names the lists show for a zip's entries, or nothing when it is refused.
std::optional<std::vector<std::string>> Listed(const ZipDirectory& directory, bool opened) {
    // A refused zip yields nullopt, so it never compares equal to an accepted zip with no entries,
    // whose list is an empty vector; the cases below rely on that to tell "refused" from "empty
    // archive".
    if (!opened)
        return std::nullopt;
    std::vector<std::string> names;
    for (const ZipDirectoryEntry& e : directory.entries()) {
        ZipEntryInfo info;
        // With its third argument left out, FillEntryInfo gives the listed form, in which '/'
        // becomes '\\' (as ReadsEveryFieldAsStored shows), so the expected names here use
        // backslashes.
        FillEntryInfo(e, info);
        names.push_back(info.name);
    }
    return names;
}

// The zip64 form of a zip: its end record replaced by a zip64 end record, a locator and an
// end record whose fields all say "see zip64".
// Everything a directory says, field by field, to compare two of them.
std::string Described(const ZipDirectory& d) {
    // The header line carries the directory-wide figures; comparing one string covers every field
    // at once, and a failing EXPECT_EQ prints both texts side by side.
    std::string text =
        StrFormat("size %llu read %llu start %llu before %llu buried '%s'\n",
                  static_cast<unsigned long long>(d.fileSize()),
                  static_cast<unsigned long long>(d.bytesRead()),
                  static_cast<unsigned long long>(d.directoryStart()),
                  static_cast<unsigned long long>(d.bytesBefore()), d.buriedFolder().c_str());
    // Names, comments and extras are printed as hex because "%s" would stop at a NUL: the name
    // "GAME/NUL\0CUT.TXT" would otherwise print as "GAME/NUL".
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (unsigned char c : bytes)
            out += StrFormat("%02x", c);
        return out;
    };
    // One line per entry in directory order, so two directories holding the same entries in a
    // different order also describe differently.
    for (const ZipDirectoryEntry& e : d.entries())
        text += StrFormat("%s|%s|%s|%u %u %u %u %08x %08x %llu %llu %llu %u %08x %d %d\n",
                          hex(e.name).c_str(), hex(e.comment).c_str(), hex(e.extra).c_str(),
                          e.versionMadeBy, e.versionNeeded, e.flags, e.compressionMethod,
                          e.dosDateTime, e.crc, static_cast<unsigned long long>(e.compressedSize),
                          static_cast<unsigned long long>(e.uncompressedSize),
                          static_cast<unsigned long long>(e.localHeaderOffset),
                          e.internalAttributes, e.externalAttributes, e.zip64Missing, e.isFolder);
    return text;
}

std::string Zip64Form(const std::string& zip) {
    // This assumes the zip ends in a 22-byte end record with no comment, which is what
    // RawZipBuilder gives when archiveComment is empty; end is where that record starts.
    const size_t end = zip.size() - 22;
    // The fields at +10, +12 and +16 of the end record are the total entry count (16 bits), the
    // directory size and the directory offset (32 bits each); they are carried into the 64-bit
    // fields below.
    const uint32_t count = Get16(zip, end + 10), size = Get32(zip, end + 12),
                   offset = Get32(zip, end + 16);
    std::string out = zip.substr(0, end);
    // end64 is where the zip64 end record starts; the locator written after it must point at this
    // offset.
    const size_t end64 = out.size();
    Put32(out, 0x06064b50);
    // The record size counts what follows this field: 2+2+4+4+8+8+8+8 = 44 bytes.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    // Number of this disk and of the disk holding the directory, both zero for a single-file zip.
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, offset);
    // Locator: its signature, the disk holding the zip64 end record (0), that record's offset, and
    // a total of one disk.
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, end64);
    Put32(out, 1);
    // The closing end record keeps its disk numbers at zero but sets both counts, the size and the
    // offset to all ones, with a zero comment length. The result still ends in a 22-byte record,
    // now preceded by 56 + 20 bytes of zip64 records.
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put32(out, 0xffffffffu);
    Put32(out, 0xffffffffu);
    Put32(out, 0xffffffffu);
    Put16(out, 0);
    return out;
}

// Returns the eight bytes Put64 writes for a value, so they can be appended to a string.
std::string Le64Text(uint64_t value) {
    std::string out;
    Put64(out, value);
    return out;
}

// A zip64 extra block holding the given values (in the format's order).
std::string Zip64Extra(std::initializer_list<uint64_t> values) {
    // Header id 1, then the data size: 8 bytes per value, so Zip64Extra({36}) is 4 + 8 = 12 bytes
    // with 8 in its size field.
    std::string block;
    Put16(block, 1);
    Put16(block, static_cast<uint32_t>(values.size() * 8));
    for (uint64_t value : values)
        block += Le64Text(value);
    return block;
}

// A zip of every kind of record: folders, deflated and stored files, comments, extra fields,
// a NUL in a name, a long name, lying sizes.
RawZipBuilder Varied() {
    RawZipBuilder zip;
    // 0x10 is the DOS folder attribute bit. The entry is also named with a trailing '/', so it is
    // a folder on both counts.
    zip.AddStored("GAME/", "").externalAttributes = 0x10;
    zip.AddDeflated("GAME/DATA.DAT", std::string(500, 'd') + "varied");
    zip.AddStored("GAME/README.TXT", "hello").comment = "a comment";
    RawZipEntry& extra = zip.AddStored("GAME/EXTRA.BIN", "xx");
    extra.extra = std::string("UT\x05\x00\x01\x02\x03\x04\x05", 9);
    extra.comment = "after the extra";
    // The explicit length of 16 keeps the NUL and "CUT.TXT" in the name; built from the bare
    // literal, the name would end at the NUL.
    zip.AddStored(std::string("GAME/NUL\0CUT.TXT", 16), "n");
    // The 300-byte name and comment go past 255 bytes: the listed form cuts the comment to that
    // length but keeps the name whole.
    zip.AddStored("GAME/" + std::string(300, 'L'), "l").comment = std::string(300, 'c');
    // A backslash in the stored name is kept as it is, and it is also what the listed form shows.
    RawZipEntry& lies = zip.AddStored("GAME\\LIES.TXT", "lies");
    // These fields disagree with the data: the CRC is not that of "lies", the size says 0x80000000
    // against four stored bytes, and the date is all ones. The reader must keep each value as
    // stored, without checking it.
    lies.crc = 0xdeadbeefu;
    lies.uncompressedSize = 0x80000000u;
    lies.dosDateTime = 0xffffffffu;
    lies.versionMadeBy = 0x0b14;
    lies.flags = 0x0809;
    lies.internalAttributes = 1;
    lies.externalAttributes = 0x81a40001u;
    return zip;
}
// The listed names of Varied(), in order: each '/' turned into '\\', the folder ending in '\\',
// and the name with the NUL kept whole at 16 bytes.
const std::vector<std::string> kVariedNames = {"GAME\\",
                                               "GAME\\DATA.DAT",
                                               "GAME\\README.TXT",
                                               "GAME\\EXTRA.BIN",
                                               std::string("GAME\\NUL\0CUT.TXT", 16),
                                               "GAME\\" + std::string(300, 'L'),
                                               "GAME\\LIES.TXT"};

// Each test gets a fresh TempDir, so files written under the same name in different tests never
// meet.
class ZipDirectoryTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Which zips are taken, with which names, and which are refused: from memory and from a
// file alike.
TEST_F(ZipDirectoryTest, TakesWhatHoldsTogetherAndRefusesTheRest) {
    const std::string varied = Varied().Build();
    RawZipBuilder plain;
    plain.AddStored("A.TXT", "a");
    plain.AddDeflated("B/C.TXT", "ccc ccc ccc");
    const std::vector<std::string> plainNames = {"A.TXT", "B\\C.TXT"};
    // An archive with no entries; the cases below treat it as a bare 22-byte end record, taking
    // its first 20 bytes and then replacing the 2-byte comment length.
    const std::string bare = RawZipBuilder().Build();
    using Names = std::optional<std::vector<std::string>>;
    // refused is nullopt; none is an empty list, meaning accepted with no entries.
    const Names refused, none = std::vector<std::string>{};

    // Each case keeps its description for SCOPED_TRACE. The vector keeps its order, which also
    // numbers the corpus seeds written at the end.
    std::vector<std::pair<std::string, std::pair<std::string, Names>>> cases;
    auto add = [&cases](const std::string& what, std::string bytes, Names names) {
        cases.push_back({what, {std::move(bytes), std::move(names)}});
    };
    add("varied", varied, kVariedNames);
    add("plain", plain.Build(), plainNames);
    add("zip64 form", Zip64Form(varied), kVariedNames);
    add("zip64 form of an empty zip", Zip64Form(bare), none);
    {
        // The locator is looked for only where the format puts it; the end record alone
        // then claims 65,535 entries in a directory of 4 GiB.
        std::string away = Zip64Form(plain.Build());
        // The four bytes go between the locator and the end record, so the locator no longer sits
        // directly before the end record.
        away.insert(away.size() - 22, "QQQQ");
        add("zip64 locator away from the end record", away, refused);
    }
    add("empty archive", bare, none);
    // Four stray bytes before the archive are taken the same way as a self-extractor stub.
    add("empty archive behind a stub", "stub" + bare, none);
    // The first 20 bytes of the end record, then a comment length of 3 followed by exactly three
    // comment bytes.
    add("empty archive with its comment",
        bare.substr(0, 20) + std::string("\x03\x00"
                                         "abc",
                                         5),
        none);
    // Trailing zero bytes after the end record do not stop it from being found.
    add("empty archive, padding after it", bare + std::string(95, '\0'), none);
    // A second copy of the end record follows, with bytes 4 to 7 set to 00 00 05 00, so it names
    // disk 5 as holding the directory. The copy is refused instead of being passed over for the
    // earlier, valid end record.
    add("empty archive, a broken end record after it",
        bare + "padding" + bare.substr(0, 4) + std::string("\x00\x00\x05\x00", 4) + bare.substr(8),
        refused);
    // The length says four comment bytes, but only three follow.
    add("empty archive, comment longer than the file",
        bare.substr(0, 20) + std::string("\x04\x00"
                                         "abc",
                                         5),
        refused);
    // Bytes 8 to 11 are the two entry counts, set to 1 each, while the directory size stays zero.
    add("empty archive claiming an entry",
        bare.substr(0, 8) + std::string("\x01\x00\x01\x00", 4) + bare.substr(12), refused);
    add("nothing", "", refused);
    // Three bytes are fewer than the 22 an end record needs.
    add("three bytes", "PK\x05", refused);
    add("junk", Noise(5000, 3), refused);
    // The 777 bytes ahead of the zip shift every offset; the zip is still taken, with the same
    // names as Varied() alone.
    add("self-extractor stub before the zip", Noise(777, 4) + varied, kVariedNames);
    // Dropping the last byte leaves a 21-byte end record.
    add("end record cut short", varied.substr(0, varied.size() - 1), refused);
    {
        RawZipBuilder commented = plain;
        commented.archiveComment = "a comment for the zip";
        add("archive comment", commented.Build(), plainNames);
        // A complete end record inside the comment, claiming two entries where the real directory
        // holds two; it is refused instead of picked.
        commented.archiveComment = std::string("PK\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00", 12);
        add("fake end record inside the comment", commented.Build(), refused);
        // Only the end record signature appears in the comment; this is refused too.
        commented.archiveComment = "PK\x05\x06";
        add("cut fake end record inside the comment", commented.Build(), refused);
        // 65,535 is the largest length the 16-bit comment field can hold.
        commented.archiveComment = std::string(65535, 'c');
        add("longest comment", commented.Build(), plainNames);
    }
    {
        RawZipBuilder many;
        // 65,535 entries is the most the 16-bit count fields can hold, so the zip is taken without
        // zip64 records.
        for (int i = 0; i < 65535; ++i)
            many.AddStored(StrFormat("%05d", i), "");
        std::vector<std::string> names;
        for (int i = 0; i < 65535; ++i)
            names.push_back(StrFormat("%05d", i));
        add("65,535 entries", many.Build(), names);
    }
    {
        RawZipBuilder lie = Varied();
        // Counts of 0, 3, 8 and 0xffff are each refused against seven real records: the count must
        // match the records exactly.
        for (uint16_t count : {0, 3, 8, 0xffff}) {
            lie.entryCountOverride = count;
            add("count says " + std::to_string(count) + " of seven", lie.Build(), refused);
        }
    }
    {
        RawZipBuilder offset = plain;
        // Too small: read as bytes of a stub before the zip.
        offset.directoryOffsetOverride = 3;
        add("directory offset too small", offset.Build(), plainNames);
        // An offset of 5000 lies past the end record of this small zip.
        offset.directoryOffsetOverride = 5000;
        add("directory offset past the end record", offset.Build(), refused);
        RawZipBuilder size = plain;
        // The directory size 0xfffffff0 is far larger than the file.
        size.directorySizeOverride = 0xfffffff0u;
        add("directory larger than the file", size.Build(), refused);
        // Ten bytes cannot hold even one central record, which takes at least 46 bytes.
        size.directorySizeOverride = 10;
        add("directory smaller than its records", size.Build(), refused);
    }

    const std::string path = dir.Sub("z.zip");
    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        const auto& [bytes, names] = c;
        ZipDirectory memory, file;
        // Each case is parsed from memory and also read from a file on disk; the file read must
        // agree with the memory parse on success and on entry count.
        const bool parsed = memory.Parse(bytes).ok();
        EXPECT_EQ(Listed(memory, parsed), names);
        WriteFile(path, bytes);
        const bool read = file.Read(path).ok();
        EXPECT_EQ(read, parsed);
        EXPECT_EQ(file.entries().size(), memory.entries().size());
        // Kept small and restored, a read is what it was.
        const ZipDirectory::Kept kept = file.Keep();
        ZipDirectory restored;
        // Parsing Varied() first leaves seven entries; Restore must replace them all, or Described
        // would show the leftovers.
        restored.Parse(varied); // something there before, which must go
        EXPECT_TRUE(restored.Restore(kept));
        EXPECT_EQ(Described(restored), Described(file));
    }

    // The small ones seed the fuzz target's corpus.
    if (const char* corpus = std::getenv("QM_WRITE_CORPUS")) {
        int number = 0;
        for (const auto& [what, c] : cases)
            if (c.first.size() <= 8192)
                WriteFile(fs::path(corpus) / StrFormat("seed-%02d", number++), c.first);
    }
}

TEST_F(ZipDirectoryTest, ReadsEveryFieldAsStored) {
    ZipDirectory directory;
    const std::string bytes = Varied().Build();
    ASSERT_TRUE(directory.Parse(bytes));
    const std::vector<ZipDirectoryEntry>& entries = directory.entries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[3].extra, std::string("UT\x05\x00\x01\x02\x03\x04\x05", 9));
    EXPECT_EQ(entries[3].comment, "after the extra");
    EXPECT_EQ(entries[4].name, std::string("GAME/NUL\0CUT.TXT", 16)); // whole, NUL and all
    EXPECT_EQ(entries[5].comment, std::string(300, 'c'));
    const ZipDirectoryEntry& lies = entries[6];
    EXPECT_EQ(lies.name, "GAME\\LIES.TXT");
    EXPECT_EQ(lies.crc, 0xdeadbeefu);
    EXPECT_EQ(lies.uncompressedSize, 0x80000000u);
    // Only the uncompressed size lies; the compressed size is the four bytes actually stored.
    EXPECT_EQ(lies.compressedSize, 4u);
    EXPECT_EQ(lies.dosDateTime, 0xffffffffu);
    EXPECT_EQ(lies.versionMadeBy, 0x0b14);
    EXPECT_EQ(lies.flags, 0x0809);
    EXPECT_EQ(lies.internalAttributes, 1);
    EXPECT_EQ(lies.externalAttributes, 0x81a40001u);
    // rfind finds the last local header in the file, which belongs to the last entry the builder
    // writes.
    EXPECT_EQ(lies.localHeaderOffset, bytes.rfind("PK\x03\x04"));
    // 0x80000000 is not all ones, so no zip64 value is wanted and nothing is missing.
    EXPECT_FALSE(lies.zip64Missing);

    // The listed form cuts the comment, never the name; the stored form keeps both.
    ZipEntryInfo listed, stored;
    // The default form is the listed one; passing true gives the stored form.
    FillEntryInfo(entries[5], listed);
    FillEntryInfo(entries[5], stored, true);
    EXPECT_EQ(listed.name, "GAME\\" + std::string(300, 'L'));
    // The listed comment is cut to its first 255 bytes.
    EXPECT_EQ(listed.comment, std::string(255, 'c'));
    EXPECT_EQ(stored.name, "GAME/" + std::string(300, 'L'));
    EXPECT_EQ(stored.comment, std::string(300, 'c'));
}

// Sizes and offsets past 32 bits live in the zip64 extra field, for the fields the record
// leaves as all ones, in the format's order.
TEST_F(ZipDirectoryTest, TakesSizesAndOffsetsFromTheZip64Field) {
    // Each case marks which record fields hold 0xffffffff, gives the extra field, and states the
    // values the reader should end up with. Every zip here parses: a missing value is flagged in
    // zip64Missing and does not cause a refusal.
    const struct {
        const char* what;
        bool size, packed, offset; // which fields say "see zip64"
        std::string extra;
        uint64_t wantSize, wantPacked, wantOffset;
        bool missing;
    } cases[] = {
        {"all three", true, true, true, Zip64Extra({5ull << 30, 7, 0}), 5ull << 30, 7, 0, false},
        {"the size alone", true, false, false, Zip64Extra({36}), 36, 4, 0, false},
        {"the packed size alone", false, true, false, Zip64Extra({4}), 4, 4, 0, false},
        {"behind another block", true, false, false,
         std::string("UT\x01\x00\x07", 5) + Zip64Extra({36}), 36, 4, 0, false},
        {"no zip64 block", true, false, false, std::string("UT\x01\x00\x07", 5), 0xffffffffu, 4, 0,
         true},
        {"a block too short", true, true, false, Zip64Extra({36}), 0xffffffffu, 0xffffffffu, 0,
         true},
        {"a block running past the field", true, false, false, std::string("\x01\x00\x10\x00", 4),
         0xffffffffu, 4, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawZipBuilder zip;
        RawZipEntry& e = zip.AddStored("README", "tiny");
        if (c.size)
            e.uncompressedSize = 0xffffffffu;
        if (c.packed)
            e.compressedSizeOverride = 0xffffffffu;
        if (c.offset)
            e.localOffsetOverride = 0xffffffffu;
        e.extra = c.extra;
        ZipDirectory directory;
        ASSERT_TRUE(directory.Parse(zip.Build()));
        const ZipDirectoryEntry& entry = directory.entries().at(0);
        EXPECT_EQ(entry.uncompressedSize, c.wantSize);
        EXPECT_EQ(entry.compressedSize, c.wantPacked);
        EXPECT_EQ(entry.localHeaderOffset, c.wantOffset);
        EXPECT_EQ(entry.zip64Missing, c.missing);
        ZipEntryInfo info;
        FillEntryInfo(entry, info);
        // The listed info carries the full 64-bit size as well.
        EXPECT_EQ(info.uncompressedSize, c.wantSize);
    }
    // Size32 saturates: 36 passes through unchanged, while 5 GiB becomes 0xffffffff.
    EXPECT_EQ(Size32(36), 36u);
    EXPECT_EQ(Size32(5ull << 30), 0xffffffffu);
}

// An entry is a folder by a trailing separator, or when it holds nothing and the attributes
// of the system that made it say folder; one that holds data is a file, whatever its bits.
TEST_F(ZipDirectoryTest, TheFolderRule) {
    // The high byte of version-made-by names the host system (0 DOS, 0x0a NTFS, 3 Unix, 0x13 OS X,
    // 1 Amiga); the low byte is the version.
    constexpr uint16_t dos = 20, ntfs = 0x0a00 | 20, unix = 0x0300 | 30, mac = 0x1300 | 20,
                       amiga = 0x0100 | 20;
    // Unix modes sit in the high 16 bits of the external attributes: 040755 is a directory,
    // 0100644 a regular file.
    constexpr uint32_t unixFolder = 0040755u << 16, unixFile = 0100644u << 16;
    const struct {
        const char* name;
        uint16_t madeBy;
        uint32_t attributes;
        uint64_t packed, size;
        bool folder;
    } cases[] = {
        {"GAME/", dos, 0x10, 0, 0, true},
        {"GAME/", unix, unixFile, 0, 0, true},
        {"GAME\\", dos, 0, 0, 0, true},
        {"GAME", dos, 0x10, 0, 0, true},
        {"GAME", ntfs, 0x10, 0, 0, true},
        {"GAME", unix, unixFolder | 0x10, 0, 0, true},
        {"GAME", mac, unixFolder, 0, 0, true},
        {"TOP/GAME.EXE", dos, 0x10 | 0x20, 700, 840, false}, // data: a file
        {"TOP/GAME.EXE", dos, 0x10, 0, 840, false},
        {"EMPTY.DAT", dos, 0x10, 2, 0, false}, // deflated to two bytes: something packed
        {"EMPTY.DAT", unix, unixFile | 0xff, 0, 0, false}, // low bits all set
        {"EMPTY.DAT", unix, 0x10, 0, 0, false},            // no Unix mode
        {"GAME", amiga, 0x10, 0, 0, false},                // bits of unknown meaning
        {"GAME", dos, 0x20, 0, 0, false},
        {"", dos, 0x10, 0, 0, true},
    };
    for (const auto& c : cases) {
        // The trace shows the host byte, madeBy >> 8.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.madeBy >> 8));
        EXPECT_EQ(IsFolderEntry(c.name, c.madeBy, c.attributes, c.packed, c.size), c.folder);
    }

    // The lists show a folder's name ending in "\\", one by its attributes too; the stored
    // name stays as stored.
    RawZipBuilder zip;
    // "GAME" is a folder only by its attribute; the lists still show it as "GAME\\".
    RawZipEntry& folder = zip.AddStored("GAME", "");
    folder.externalAttributes = 0x10;
    zip.AddStored("GAME/A.EXE", "a").externalAttributes = 0x10 | 0x20;
    ZipDirectory directory;
    ASSERT_TRUE(directory.Parse(zip.Build()));
    EXPECT_EQ(Listed(directory, true), (std::vector<std::string>{"GAME\\", "GAME\\A.EXE"}));
    EXPECT_TRUE(directory.entries()[0].isFolder);
    EXPECT_FALSE(directory.entries()[1].isFolder);
    // Every entry lies under GAME, so it is reported as the buried folder, in listed form.
    EXPECT_EQ(directory.buriedFolder(), "GAME\\");
    ZipEntryInfo stored;
    FillEntryInfo(directory.entries()[0], stored, true);
    EXPECT_EQ(stored.name, "GAME");
    EXPECT_TRUE(stored.isFolder);
}

TEST_F(ZipDirectoryTest, ReadsWhatZipWriterWrites) {
    const std::string path = dir.Sub("written.zip");
    {
        ZipWriter writer;
        ASSERT_TRUE(writer.Open(path));
        // AddEntry takes a name, data, a DOS date and time, and an attribute byte; the checks
        // below read the last two back.
        ASSERT_TRUE(writer.AddEntry("DOCS/", "", 0x2D2A6000, 0x10));
        ASSERT_TRUE(writer.AddEntry("DOCS\\README.TXT", "read me", 0x2D2A6000, 0x21));
        // 70,000 bytes of noise, which the writer stores deflated (method 8), as checked below.
        ASSERT_TRUE(writer.AddEntry("GAME.EXE", Noise(70000, 9), 0x3C8A6000));
        ASSERT_TRUE(writer.Close());
    }
    ZipDirectory directory;
    ASSERT_TRUE(directory.Read(path));
    EXPECT_EQ(Listed(directory, true),
              (std::vector<std::string>{"DOCS\\", "DOCS\\README.TXT", "GAME.EXE"}));
    const std::vector<ZipDirectoryEntry>& entries = directory.entries();
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_EQ(entries[1].uncompressedSize, 7u);
    EXPECT_EQ(entries[1].crc, Crc32("read me"));
    // The low byte of the external attributes carries the DOS attributes given to the writer.
    EXPECT_EQ(entries[1].externalAttributes & 0xff, 0x21u);
    EXPECT_EQ(entries[2].uncompressedSize, 70000u);
    EXPECT_EQ(entries[2].dosDateTime, 0x3C8A6000u);
    EXPECT_EQ(entries[2].compressionMethod, 8);
}

// Every cut through the directory, and each byte of the directory and end record changed two
// ways, of a few small zips: file and memory agree, and the count always fills the directory.
TEST_F(ZipDirectoryTest, KeepsNothingTheFileDoesNotHold) {
    RawZipBuilder small;
    small.AddStored("A/", "").externalAttributes = 0x10;
    small.AddStored("A/B.TXT", "bee").comment = "c";
    small.AddDeflated("C.TXT", "sea sea sea").extra = std::string("\x55\x54\x01\x00\x07", 5);
    RawZipBuilder commented = small;
    commented.archiveComment = "zip comment";
    RawZipBuilder zip64 = small;
    // Entry 1 gets an all-ones size, with the real size, 3 (the length of "bee"), in its zip64
    // block.
    zip64.entries[1].uncompressedSize = 0xffffffffu;
    zip64.entries[1].extra = Zip64Extra({3});
    const std::vector<std::string> bases = {small.Build(), commented.Build(),
                                            Zip64Form(small.Build()), Varied().Build(),
                                            zip64.Build()};
    const std::string path = dir.Sub("z.zip");
    size_t tried = 0;
    for (const std::string& base : bases) {
        // Changes start at the first central record signature, so the local records and data
        // before it stay intact.
        const size_t directory = base.find("PK\x01\x02");
        std::vector<std::pair<std::string, std::string>> variants;
        // Every prefix from the directory start up to one byte short of the whole file.
        for (size_t n = directory; n < base.size(); ++n)
            variants.push_back({StrFormat("cut to %zu bytes", n), base.substr(0, n)});
        for (size_t i = directory; i < base.size(); ++i)
            for (int change : {0xff, 0x01}) {
                std::string damaged = base;
                damaged[i] = static_cast<char>(damaged[i] ^ change);
                variants.push_back(
                    {StrFormat("byte %zu of %zu ^ %02x", i, base.size(), change), damaged});
            }
        for (const auto& [what, bytes] : variants) {
            SCOPED_TRACE(what);
            ++tried;
            ZipDirectory memory, file;
            const bool parsed = memory.Parse(bytes).ok();
            WriteFile(path, bytes);
            // ASSERT stops at the first mismatch instead of reporting thousands of failures.
            ASSERT_EQ(file.Read(path).ok(), parsed);
            ASSERT_EQ(Listed(file, parsed), Listed(memory, parsed));
            if (!parsed)
                continue;
            ASSERT_TRUE(CountFillsDirectory(bytes));
            // Each central record needs at least 46 bytes, so a 460-byte input can yield at most
            // 10 entries.
            ASSERT_LE(memory.entries().size(), bytes.size() / 46);
        }
    }
    // This checks that the variants really were generated, so the loop was not run over nothing.
    EXPECT_GT(tried, 2500u);
}

TEST_F(ZipDirectoryTest, ReadSaysWhy) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    WriteFile(dir.Sub("good.zip"), b.Build());
    WriteFile(dir.Sub("garbage.zip"), std::string(5000, 'x'));
    // A regular file, so a path below it fails with ENOTDIR.
    WriteFile(dir.Sub("file"), "not a folder");
    fs::create_directory(dir.Sub("folder.zip"));
    const struct {
        std::string path;
        Status why;
    } cases[] = {
        {dir.Sub("good.zip"), Status::Ok()},
        {dir.Sub("missing.zip"), Status(StatusCode::NotFound, dir.Sub("missing.zip"), ENOENT)},
        {dir.Sub("file/below.zip"),
         Status(StatusCode::NotFound, dir.Sub("file/below.zip"), ENOTDIR)},
        {"", Status(StatusCode::NotFound, "", ENOENT)},
        {dir.Sub("folder.zip"), Status(StatusCode::NotRegularFile, dir.Sub("folder.zip"))},
        {"/dev/null", Status(StatusCode::NotRegularFile, "/dev/null")},
        {dir.Sub("garbage.zip"), Status(StatusCode::NotAZip, dir.Sub("garbage.zip"))},
    };
    ZipDirectory directory;
    // One directory object is reused across cases; after a failed read it must hold no entries,
    // even though the first case succeeded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directory.Read(c.path), c.why);
        EXPECT_EQ(directory.entries().size(), c.why.ok() ? 1u : 0u);
    }
}

TEST_F(ZipDirectoryTest, ReadAtTakesNamesWithinAnOpenFolder) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    WriteFile(dir.Sub("sub/in.zip"), b.Build());
    // O_PATH is Linux-specific; the descriptor only names the folder, so names can be resolved
    // against it.
    const int folder = ::open(dir.Sub().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ZipDirectory directory;
    EXPECT_TRUE(directory.ReadAt(folder, "sub/in.zip"));
    EXPECT_EQ(directory.entries().size(), 1u);
    // An absolute name ignores the folder descriptor, as openat does.
    EXPECT_TRUE(directory.ReadAt(folder, dir.Sub("sub/in.zip"))); // absolute: as it is
    // in.zip lives in sub/, not at the top of the folder; the status reports the name as it was
    // given.
    EXPECT_EQ(directory.ReadAt(folder, "in.zip"), Status(StatusCode::NotFound, "in.zip", ENOENT));
    ::close(folder);
}

TEST_F(ZipDirectoryTest, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string fifo = dir.Sub("x.zip");
    // Opening a FIFO for reading normally blocks until a writer appears; ReturnsWithoutTheOtherEnd
    // checks that Read returns without one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ZipDirectory directory;
    Status status;
    EXPECT_TRUE(ReturnsWithoutTheOtherEnd(fifo, [&] { status = directory.Read(fifo); }));
    EXPECT_EQ(status, Status(StatusCode::NotRegularFile, fifo));
}

TEST_F(ZipDirectoryTest, AFailedReadIsNotADamagedZip) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    const std::string zip = dir.Sub("a.zip");
    WriteFile(zip, b.Build());
    ZipDirectory directory;
    // Each failed call is reported as ReadFailed with EIO, not as NotAZip, and leaves no entries.
    for (size_t call : {1, 2}) { // the open, the read of the tail
        SCOPED_TRACE(call);
        FaultyFileOps ops;
        ops.FailCall(call);
        EXPECT_EQ(directory.Read(zip), Status(StatusCode::ReadFailed, zip, EIO));
        EXPECT_TRUE(directory.entries().empty());
    }
    FaultyFileOps ops;
    // Transfers that move fewer bytes than asked still add up to a successful read, so a partial
    // read is not taken as the end of the file.
    ops.ShortTransfers();
    EXPECT_TRUE(directory.Read(zip));
    EXPECT_EQ(directory.entries().size(), 1u);
}

// An ordinary zip costs one read of its tail: the last KiB and the rest of the page it
// starts in, which a cold disk reads anyway. A directory larger than that costs one more
// read, and a long comment one more to find the end record.
TEST_F(ZipDirectoryTest, ReadsTheTailAndTheDirectoryOnly) {
    RawZipBuilder small;
    small.AddStored("DATA.BIN", Noise(200000, 2));
    for (int i = 0; i < 8; ++i)
        small.AddStored(StrFormat("FILE%02d.TXT", i), "text");
    RawZipBuilder large = small;
    for (int i = 0; i < 200; ++i)
        large.AddStored(StrFormat("MORE%03d.TXT", i), "more");
    RawZipBuilder commented = small;
    commented.archiveComment = std::string(30000, 'c');
    const struct {
        const char* what;
        RawZipBuilder zip;
        size_t reads;
        // The reads column is the exact number of reads; bytes is the most read beyond the tail.
        // 22 + 65535 is the longest end record with its comment.
        uint64_t bytes; // at most, past what the first read takes
    } cases[] = {{"small directory", small, 1, 0},
                 {"large directory", large, 2, 16384},
                 {"long comment", commented, 2, 22 + 65535}};
    // The padding shifts the end of the file against 4096-byte pages, so the tail starts at
    // different points within a page.
    for (const size_t pad : {0, 1000, 3000, 4095}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", pad " + std::to_string(pad));
            RawZipBuilder zip = c.zip;
            zip.entries[0].data += std::string(pad, 'p'); // moves the end against the pages
            // uncompressed is kept equal to data, so the padded entry stays consistent.
            zip.entries[0].uncompressed = zip.entries[0].data;
            const std::string path = dir.Sub("z.zip");
            zip.WriteTo(path);
            const uint64_t size = std::filesystem::file_size(path);
            // The tail runs from the start of the page holding the byte 1024 from the end to the
            // end of the file. For a size of 10000: (10000 − 1024) / 4096 = 2, giving 8192 and a
            // tail of 1808 bytes.
            const uint64_t tail = size - (size - 1024) / 4096 * 4096;
            ZipDirectory directory;
            // Nothing is made to fail here; ops only records the calls.
            FaultyFileOps ops;
            ASSERT_TRUE(directory.Read(path));
            EXPECT_EQ(directory.entries().size(), zip.entries.size());
            size_t reads = 0;
            for (const auto& call : ops.calls())
                reads += call.kind == FaultyFileOps::Kind::Read;
            EXPECT_EQ(reads, c.reads);
            if (c.reads == 1) {
                EXPECT_EQ(directory.bytesRead(), tail);
            }
            EXPECT_LE(directory.bytesRead(), tail + c.bytes);
        }
    }
}

// A directory too large to hold is refused before it is read; the file is sparse, so the
// test costs no disk.
TEST_F(ZipDirectoryTest, RefusesADirectoryTooLargeToHold) {
    const std::string path = dir.Sub("huge.zip");
    // One byte past the largest directory allowed.
    const uint64_t directorySize = ZipDirectory::kMaxDirectorySize + 1;
    std::string end;
    Put32(end, 0x06054b50);
    Put32(end, 0);
    Put16(end, 1);
    Put16(end, 1);
    Put32(end, static_cast<uint32_t>(directorySize));
    Put32(end, 0);
    Put16(end, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing the end record at that offset leaves a hole before it. The record claims one entry
    // at offset 0 with a directory exactly filling the hole.
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(directorySize)),
              static_cast<ssize_t>(end.size()));
    ::close(fd);
    ZipDirectory directory;
    EXPECT_EQ(directory.Read(path), Status(StatusCode::TooLarge, path));
    // Only the tail and the end-record search were read, at most 22 + 65535 bytes plus the first
    // read, never the directory itself.
    EXPECT_LT(directory.bytesRead(), 70000u);
}

TEST_F(ZipDirectoryTest, BuriedFolder) {
    const std::string x300(300, 'x');
    const struct {
        std::vector<std::string> names;
        std::string folder;
        bool lastIsFolderByAttributes = false;
    } cases[] = {
        {{"GAME/", "GAME/A.EXE", "GAME/DATA/B.DAT"}, "GAME\\"},
        {{"GAME/A.EXE", "GAME\\B.EXE"}, "GAME\\"},
        {{"GAME/A.EXE"}, "GAME\\"},
        {{"GAME/A.EXE", "game/B.EXE"}, ""},
        {{"GAME/A.EXE", "GAME"}, ""},
        {{"A.EXE", "GAME/B.EXE"}, ""},
        // Names are seen whole, however long.
        {{x300 + "/A", x300 + "\\B"}, x300 + "\\"},
        {{x300 + "/A", x300 + "x/B"}, ""},
        {{}, ""},
        // A folder by its attributes is listed with a "\\" after its name.
        {{"GAME/A.EXE", "GAME"}, "GAME\\", true},
        {{"GAME/A.EXE", "GAM"}, "", true},
        {{"GAME/A.EXE", "GAMES"}, "", true},
        {{"GAME/A.EXE", "GAME\\"}, "GAME\\", true},
    };
    for (const auto& c : cases) {
        RawZipBuilder b;
        for (const auto& name : c.names)
            b.AddStored(name, "");
        if (c.lastIsFolderByAttributes)
            b.entries.back().externalAttributes = 0x10;
        ZipDirectory directory;
        ASSERT_TRUE(directory.Parse(b.Build()));
        // The first name in the message tells which case failed.
        EXPECT_EQ(directory.buriedFolder(), c.folder) << (c.names.empty() ? "" : c.names[0]);
    }
}

} // namespace
