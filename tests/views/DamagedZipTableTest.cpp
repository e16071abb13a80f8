// SPDX-License-Identifier: GPL-3.0-or-later
// Tiny damaged zips, one a row, each with the result it must have: listed as which names,
// or refused with which error. Everything that reads a zip agrees on every row: the listing
// (ZipReader), the DAT builder, the collection scan and the contents view see the same
// entries or none; the extraction ends as the row says without anything leaving its folder;
// and deep verification finds damage exactly where the extraction fails for it.
#include "catalogue/DatBuilder.h"
#include "catalogue/DatCatalog.h"
#include "catalogue/DatReader.h"
#include "support/FakeUi.h"
#include "support/StatusPrint.h"
#include "util/StringUtil.h"
#include "views/ViewsFixture.h"
#include "views/ZipContents.h"
#include "zip/ZipReader.h"
#include "zip/ZipVerify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

constexpr size_t kEndRecord = 22;

struct Row {
    std::string what;
    std::string bytes;
    // Refused: what opening says (and the extraction, which opens first).
    std::optional<StatusCode> refused;
    // Listed: the names as the listing shows them ("\\" between folders, cut to 260 bytes),
    // and how the extraction of every entry ends.
    std::vector<std::string> listed;
    StatusCode extraction = StatusCode::Ok;
};

Row Refused(std::string what, std::string bytes, StatusCode code = StatusCode::NotAZip) {
    return {std::move(what), std::move(bytes), code, {}, code};
}

Row Listed(std::string what, std::string bytes, std::vector<std::string> names,
           StatusCode extraction = StatusCode::Ok) {
    return {std::move(what), std::move(bytes), std::nullopt, std::move(names), extraction};
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void Put32Text(std::string& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

std::string Put64(uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

// A zip64 extra field holding the sizes of an entry whose record says 0xffffffff.
std::string Zip64Sizes(uint64_t uncompressed, uint64_t compressed) {
    return std::string("\x01\x00\x10\x00", 4) + Put64(uncompressed) + Put64(compressed);
}

// An entry whose records leave their sizes to zip64 extra fields, as a zip64 writer's do.
std::string Zip64Entry(uint64_t claimedSize) {
    RawZipBuilder zip;
    RawZipEntry& e = zip.AddStored("BIG.BIN", "tiny");
    e.uncompressedSize = 0xffffffff;
    e.compressedSizeOverride = 0xffffffff;
    e.extra = Zip64Sizes(claimedSize, 4);
    e.localExtra = e.extra;
    std::string bytes = zip.Build();
    Put32(bytes, 18, 0xffffffff); // the local header's compressed size
    return bytes;
}

// The base zip: a deflated file in a folder, a stored file with a comment of its own, and
// an archive comment.
RawZipBuilder Base() {
    RawZipBuilder zip;
    zip.AddDeflated("GAME/DATA.DAT", std::string(600, 'd') + "varied 0123456789");
    zip.AddStored("README.TXT", "hello").comment = "c";
    zip.archiveComment = "hello";
    return zip;
}
const std::vector<std::string> kBaseNames = {"GAME\\DATA.DAT", "README.TXT"};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    const RawZipBuilder base = Base();
    const std::string good = base.Build();
    rows.push_back(Listed("whole", good, kBaseNames));

    // Truncation at every structure boundary: each local header, name and data; each
    // central record, its name and comment; the end record, its fields and its comment.
    {
        const size_t data1 = 30 + 13, end1 = data1 + base.entries[0].data.size();
        const size_t data2 = end1 + 30 + 10, directory = data2 + 5;
        const size_t record2 = directory + 46 + 13, endRecord = record2 + 46 + 10 + 1;
        const std::pair<const char*, size_t> cuts[] = {
            {"empty file", 0},
            {"inside the first local signature", 2},
            {"after the first local signature", 4},
            {"after the first local header", 30},
            {"after the first name", data1},
            {"inside the first data", data1 + 10},
            {"after the first data", end1},
            {"after the second local header", end1 + 30},
            {"after the second data", directory},
            {"after the first central signature", directory + 4},
            {"after the first central record's fields", directory + 46},
            {"after the first central record", record2},
            {"after the second central record's name", record2 + 46 + 10},
            {"after the second central record", endRecord},
            {"after the end signature", endRecord + 4},
            {"inside the end record", endRecord + 12},
            {"after the end record, before its comment", endRecord + kEndRecord},
            {"inside the archive comment", endRecord + kEndRecord + 2},
        };
        EXPECT_EQ(endRecord + kEndRecord + 5, good.size());
        for (const auto& [where, size] : cuts)
            rows.push_back(Refused(std::string("cut ") + where, good.substr(0, size)));
    }

    // Lying counts: the count is what the end record claims, and the directory must end
    // where that many records end.
    for (uint16_t count : {0, 1, 3, 0xffff}) {
        RawZipBuilder zip = Base();
        zip.entryCountOverride = count;
        rows.push_back(Refused("claims " + std::to_string(count) + " entries of 2", zip.Build()));
    }
    {
        std::string bytes = good;
        bytes[good.size() - 5 - kEndRecord + 8] = 3; // this disk's count alone
        rows.push_back(Refused("the two counts differ", bytes));
    }

    // Lying offsets and sizes.
    {
        RawZipBuilder zip = Base();
        zip.directoryOffsetOverride = static_cast<uint32_t>(base.DirectoryOffset() + 1);
        rows.push_back(Refused("directory offset one too large", zip.Build()));
        // One too small reads as one byte of something before the zip (a self-extractor's
        // stub): the directory lies where it is, every local header one byte further on.
        zip.directoryOffsetOverride = static_cast<uint32_t>(base.DirectoryOffset() - 1);
        rows.push_back(
            Listed("directory offset one too small", zip.Build(), kBaseNames, StatusCode::Damaged));
        zip.directoryOffsetOverride = 0xfffffff0u;
        rows.push_back(Refused("directory offset past the file", zip.Build()));
    }
    {
        RawZipBuilder zip = Base();
        const std::string directory = good.substr(
            base.DirectoryOffset(), good.size() - 5 - kEndRecord - base.DirectoryOffset());
        zip.directorySizeOverride = static_cast<uint32_t>(directory.size() + 1);
        rows.push_back(Refused("directory size one too large", zip.Build()));
        zip.directorySizeOverride = static_cast<uint32_t>(directory.size() - 1);
        rows.push_back(Refused("directory size one too small", zip.Build()));
        zip.directorySizeOverride = 0xfffffff0u;
        rows.push_back(Refused("directory larger than the file", zip.Build()));
    }
    {
        RawZipBuilder zip = Base();
        zip.entries[1].localOffsetOverride = 7; // inside the first local header
        rows.push_back(Listed("a local header offset pointing elsewhere", zip.Build(), kBaseNames,
                              StatusCode::Damaged));
    }

    // Comment lengths: one that runs past the end is a cut file; bytes after the comment
    // (the padding of an old transfer) are let be.
    {
        RawZipBuilder zip = Base();
        zip.commentLengthOverride = 6;
        rows.push_back(Refused("comment length past the end", zip.Build()));
        zip.commentLengthOverride = 0xffff;
        rows.push_back(Refused("comment length 65535 on a short comment", zip.Build()));
        zip.commentLengthOverride = 2;
        rows.push_back(Listed("comment length short of the end", zip.Build(), kBaseNames));
        rows.push_back(
            Listed("padding after the zip", good + std::string(100, '\x1a'), kBaseNames));
    }

    // An end record inside the comment: the last one in the file is the one read, as by
    // minizip; so every reader sees the empty zip it describes. One too near the end to be
    // whole is refused.
    {
        RawZipBuilder zip = Base();
        zip.archiveComment = RawZipBuilder().Build();
        rows.push_back(Listed("an empty zip's end record as the comment", zip.Build(), {},
                              StatusCode::NotFound));
        zip.archiveComment = "PK\x05\x06 cut";
        rows.push_back(Refused("an end signature at the end of the comment", zip.Build()));
    }

    // Names.
    auto one = [](const std::string& name) {
        RawZipBuilder zip;
        zip.AddStored(name, "x");
        return zip.Build();
    };
    rows.push_back(
        Listed("a name going up", one("../EVIL.TXT"), {"..\\EVIL.TXT"}, StatusCode::UnsafeName));
    rows.push_back(Listed("a name going up inside", one("A/../../EVIL.TXT"),
                          {"A\\..\\..\\EVIL.TXT"}, StatusCode::UnsafeName));
    rows.push_back(Listed("an absolute name", one("/etc/EVIL.TXT"), {"\\etc\\EVIL.TXT"},
                          StatusCode::UnsafeName));
    rows.push_back(
        Listed("a name with a drive", one("C:EVIL.TXT"), {"C:EVIL.TXT"}, StatusCode::UnsafeName));
    rows.push_back(Listed("a name with a drive and root", one("C:\\EVIL.TXT"), {"C:\\EVIL.TXT"},
                          StatusCode::UnsafeName));
    rows.push_back(Listed("an empty name", one(""), {""}, StatusCode::UnsafeName));
    // Names are read whole: one no file can have is listed as it is and not unpacked, nor is
    // one whose NUL hides a way out of the folder.
    rows.push_back(Listed("a name with a NUL", one(std::string("A.TXT\0B.TXT", 11)),
                          {std::string("A.TXT\0B.TXT", 11)}, StatusCode::BadName));
    rows.push_back(Listed("a NUL before a way out", one(std::string("A.TXT\0../../EVIL.TXT", 21)),
                          {std::string("A.TXT\0..\\..\\EVIL.TXT", 21)}, StatusCode::UnsafeName));
    rows.push_back(
        Listed("a name with control bytes", one("TAB\tLF\nESC\x1b.TXT"), {"TAB\tLF\nESC\x1b.TXT"}));
    rows.push_back(Listed("a 64 KiB name", one(std::string(0xffff, 'N')),
                          {std::string(0xffff, 'N')}, StatusCode::BadName));
    {
        RawZipBuilder zip;
        zip.AddStored("SAME.TXT", "first");
        zip.AddStored("SAME.TXT", "second");
        rows.push_back(Listed("duplicate names", zip.Build(), {"SAME.TXT", "SAME.TXT"}));
    }
    {
        // Two records for one local header: the second is not unpacked from another's bytes.
        RawZipBuilder zip;
        zip.AddStored("A.TXT", "same");
        zip.AddStored("B.TXT", "same").localOffsetOverride = 0;
        rows.push_back(
            Listed("overlapping entries", zip.Build(), {"A.TXT", "B.TXT"}, StatusCode::Damaged));
    }

    // Claimed sizes.
    {
        RawZipBuilder zip;
        zip.AddStored("BIG.BIN", "tiny").uncompressedSize = 0xffffffff;
        rows.push_back(
            Listed("claims 4 GiB unpacked", zip.Build(), {"BIG.BIN"}, StatusCode::Damaged));
        zip.entries[0].uncompressedSize.reset();
        zip.entries[0].compressedSizeOverride = 0xffffffff;
        rows.push_back(
            Listed("claims 4 GiB packed", zip.Build(), {"BIG.BIN"}, StatusCode::Damaged));
    }

    // Zip64 forms.
    {
        RawZipBuilder zip = Base();
        zip.zip64 = true;
        rows.push_back(Listed("zip64 end record", zip.Build(), kBaseNames));
        zip.zip64CountOverride = 0;
        rows.push_back(Refused("zip64 end record claiming none", zip.Build()));
        zip.zip64CountOverride = 3;
        rows.push_back(Refused("zip64 end record claiming 3 of 2", zip.Build()));
        zip.zip64CountOverride.reset();
        std::string bytes = zip.Build();
        const size_t locator = bytes.size() - 5 - kEndRecord - 20;
        // A locator whose offset misses (as a stub before the zip leaves it): the zip64 end
        // record right before the locator is the one.
        Put32(bytes, locator + 8, 3);
        rows.push_back(Listed("zip64 locator pointing elsewhere", bytes, kBaseNames));
        rows.push_back(Listed("a stub before a zip64 zip", "stub\n" + zip.Build(), kBaseNames));
        bytes[locator - 56] = 'Q'; // the zip64 end record's signature: none to be found
        rows.push_back(Refused("zip64 end record damaged", bytes));
    }
    // Sizes in zip64 extra fields are the entry's sizes: a small entry unpacks; one that
    // claims 5 GiB over 4 bytes does not.
    rows.push_back(Listed("zip64 sizes of a small entry", Zip64Entry(4), {"BIG.BIN"}));
    rows.push_back(
        Listed("zip64 sizes past 4 GiB", Zip64Entry(5ull << 30), {"BIG.BIN"}, StatusCode::Damaged));
    {
        // The zip64 value missing: the record's all ones stand, and nothing reads back to them.
        RawZipBuilder zip;
        zip.AddStored("BIG.BIN", "tiny").uncompressedSize = 0xffffffff;
        zip.entries[0].extra = std::string("UT\x01\x00\x07", 5);
        rows.push_back(Listed("zip64 size missing", zip.Build(), {"BIG.BIN"}, StatusCode::Damaged));
    }

    // A data descriptor that contradicts the directory, and bytes after a deflate stream.
    {
        RawZipBuilder zip = Base();
        zip.entries[1].flags = 8;
        std::string descriptor;
        Put32Text(descriptor, 0x08074b50);
        Put32Text(descriptor, 0xdeadbeef);
        Put32Text(descriptor, 5);
        Put32Text(descriptor, 5);
        zip.entries[1].afterData = descriptor;
        rows.push_back(Listed("a data descriptor with another CRC", zip.Build(), kBaseNames,
                              StatusCode::Damaged));
        zip = Base();
        zip.entries[0].data += "junk";
        rows.push_back(
            Listed("bytes after the deflate stream", zip.Build(), kBaseNames, StatusCode::Damaged));
    }

    // The folder rule: an entry holding data is a file whatever its attributes say; an
    // empty one is a folder when its maker's attributes say so, and is listed as one.
    {
        RawZipBuilder zip;
        zip.AddStored("TOP/GAME.EXE", std::string(840, 'g')).externalAttributes = 0x10 | 0x20;
        RawZipEntry& unixFile = zip.AddStored("TOP/EMPTY.DAT", "");
        unixFile.versionMadeBy = 0x0300 | 30;
        unixFile.externalAttributes = 0100644u << 16 | 0xff;
        zip.AddStored("TOP/SAVE", "").externalAttributes = 0x10;
        rows.push_back(Listed("folder bits on files, a folder without a separator", zip.Build(),
                              {"TOP\\GAME.EXE", "TOP\\EMPTY.DAT", "TOP\\SAVE\\"}));
    }

    // What two readers once saw differently: a zip64 locator away from the end record
    // (extraction listed the zip64 directory, the scan refused the zip), and a locator in
    // the archive comment naming a second directory (the two listed different names).
    {
        const std::string faults = std::string(QM_SOURCE_DIR) + "/fuzz/faults/zip/";
        rows.push_back(Refused("a zip64 locator away from the end record",
                               ReadFile(faults + "zip64-locator-away-from-the-end-record.zip")));
        rows.push_back(Listed("a second directory named in the comment",
                              ReadFile(faults + "a-second-directory-named-in-the-comment.zip"),
                              {"A.TXT"}));
    }

    // Deflate bombs: an honest one unpacks whole, a lying one stops at its claimed size.
    {
        const std::string zeros(8 << 20, '\0');
        RawZipBuilder zip;
        zip.AddDeflated("ZEROS.BIN", zeros);
        rows.push_back(Listed("deflate bomb, size stated", zip.Build(), {"ZEROS.BIN"}));
        zip.entries[0].uncompressedSize = 1000;
        rows.push_back(Listed("deflate bomb, size understated", zip.Build(), {"ZEROS.BIN"},
                              StatusCode::Damaged));
    }
    return rows;
}

class DamagedZipTableTest : public ::testing::Test, public ViewsApp {
protected:
    DamagedZipTableTest() { app.datPath = dir.Sub("out.dat"); }

    // What the listing shows.
    Result<std::vector<std::string>> Listing(const std::string& path) {
        ZipReader reader;
        const Status opened = reader.Open(path);
        if (!opened)
            return opened;
        std::vector<std::string> names;
        ZipEntryInfo info;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            EXPECT_TRUE(reader.GetEntryInfo(info));
            names.push_back(info.name);
        }
        EXPECT_EQ(static_cast<int>(names.size()), reader.GetEntryCount());
        return names;
    }

    // What the builder writes for the zip, read back from the DAT: its records' names, or
    // nothing when the zip is left out.
    std::optional<std::vector<std::string>> Built(const std::string& zipName) {
        WriteFile(app.datPath, "Quillmark (\r\n\tName:T\r\n)");
        FakeUi ui;
        FakeProgress progress;
        DatBuilder builder(app.datPath, app.zipFolder, ui, progress);
        builder.quiet = true;
        const int count = builder.AddZipToDat(zipName);
        if (ReadFile(app.datPath).find("game (") == std::string::npos)
            return std::nullopt; // left out
        DatCatalog catalog;
        EXPECT_TRUE(ReadDatFile(catalog, app.datPath));
        EXPECT_EQ(catalog.gameCount, 1);
        std::vector<std::string> names;
        for (const auto& [position, file] : catalog.games.at(0).files)
            names.emplace_back(file.name());
        EXPECT_EQ(static_cast<int>(names.size()), count);
        return names;
    }

    // What the scan reads, and what the contents view shows (with its warning, if any).
    std::vector<std::string> Scanned(const std::string& zipName) {
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        app.zipList.AddItem({"0x000000", zipName, "", "", "", "", ""});
        ScanRow(app, matcher, 0);
        std::vector<std::string> names;
        for (const ZipEntryMatch& entry : app.zipEntries)
            names.push_back(entry.name);
        return names;
    }
    std::vector<std::string> Shown(const std::string& zipName, std::vector<std::string>& messages) {
        FakeUi ui;
        app.zipList.SetSelected(0, true);
        const Status status = OpenZipContents(app, matcher, ui);
        messages = ui.MessageTexts();
        std::vector<std::string> names;
        for (int row = 0; row < app.fileList.GetItemCount(); ++row) {
            const FileRow* file = FileRowAt(app, row);
            if (file && file->kind == FileRowKind::Entry)
                names.push_back(app.zipEntries.at(file->index).name);
        }
        EXPECT_EQ(status.ok(), messages.empty()) << zipName;
        return names;
    }
};

TEST_F(DamagedZipTableTest, EveryReaderAgreesOnEveryRow) {
    const std::vector<Row> rows = Rows();
    std::cout << "[          ] " << rows.size() << " damaged zips\n";
    const std::string zipName = "t.zip";
    const std::string path = ZipPath(zipName);
    const std::string goofy = "There's something goofy with this file. - can't open it!";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(path, row.bytes);

        // The listing.
        const auto listing = Listing(path);
        if (row.refused) {
            EXPECT_EQ(listing.status(), Status(*row.refused, path));
        } else {
            ASSERT_TRUE(listing.ok()) << ::testing::PrintToString(listing.status());
            EXPECT_EQ(*listing, row.listed);
        }
        const std::vector<std::string> names =
            row.refused ? std::vector<std::string>{} : row.listed;

        // The builder: a zip that cannot be read is a game without files; one whose names
        // the format cannot carry is left out.
        bool carried = true;
        for (const std::string& name : names)
            carried = carried && !HasControlByte(name);
        const auto built = Built(zipName);
        if (carried) {
            ASSERT_TRUE(built.has_value());
            EXPECT_EQ(*built, names);
        } else {
            EXPECT_FALSE(built.has_value());
        }

        // The scan and the contents view.
        EXPECT_EQ(Scanned(zipName), names);
        std::vector<std::string> messages;
        EXPECT_EQ(Shown(zipName, messages), names);
        EXPECT_EQ(messages,
                  row.refused ? std::vector<std::string>{goofy} : std::vector<std::string>{});

        // The extraction, three folders down so that a name climbing out would still be
        // seen in the temporary folder.
        const std::string out = dir.Sub("1/2/3/out");
        fs::create_directories(dir.Sub("1/2/3"));
        const Status extracted = ZipReader::UnzipToFolder(path, out);
        EXPECT_EQ(extracted.code(), row.extraction) << ::testing::PrintToString(extracted);
        std::set<std::string> left;
        for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::end(it); ++it) {
            EXPECT_TRUE(it->is_regular_file() || it->is_directory()) << it->path();
            const std::string relative = fs::relative(it->path(), dir.path()).string();
            if (relative.rfind("1/2/3/out/", 0) != 0)
                left.insert(relative);
        }
        left.erase("1/2/3/out"); // made only when there is something to unpack
        EXPECT_EQ(left, (std::set<std::string>{"1", "1/2", "1/2/3", "out.dat", zipName}));
        fs::remove_all(dir.Sub("1"));

        // The deep verification: a refused zip is unreadable; a listed one is damaged
        // exactly when the extraction fails for its data (one reader, one verdict).
        const ZipVerifyResult verified = VerifyZip(path);
        if (row.refused) {
            ASSERT_EQ(verified.problems.size(), 1u);
            EXPECT_EQ(verified.problems[0].kind, VerifyProblemKind::Unreadable);
        } else {
            const bool damaged =
                row.extraction == StatusCode::Damaged || row.extraction == StatusCode::CrcMismatch;
            EXPECT_EQ(verified.Damaged(), damaged)
                << (verified.problems.empty() ? "" : verified.problems[0].Text());
        }
    }
}

} // namespace
} // namespace qm::test
