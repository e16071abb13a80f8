// SPDX-License-Identifier: GPL-3.0-or-later
// ScanZip over real zips on disk: reading the central directory into the entry table and
// matching it.
#include "MatchingFixtures.h"
#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace qm::test {
namespace {

struct ZipItem {
    std::string name; // "/" separated as stored; a trailing "/" makes a folder entry
    std::string data;
};

// A fixed DOS date and time written into every zip entry, so the test can check that it reaches
// dosDateTime unchanged.
constexpr uint32_t kDosDate = 0x2198BC00;

// zlib CRC-32 of the bytes from a zero start, the same value a zip stores for an entry.
uint32_t CrcOf(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Writes the items in order with minizip; a failed ASSERT inside this void helper only leaves the
// helper, so the calling test goes on.
void MakeZip(const std::string& path, const std::vector<ZipItem>& items) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    ASSERT_NE(zip, nullptr) << path;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        info.dosDate = kDosDate;
        // Folder items get a different external attribute and are stored without compression.
        const bool folder = !item.name.empty() && item.name.back() == '/';
        info.external_fa = folder ? 0x10 : 0x20;
        ASSERT_EQ(zipOpenNewFileInZip(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        // Folder items and empty files write no data, only their header.
        if (!item.data.empty()) {
            ASSERT_EQ(
                zipWriteInFileInZip(zip, item.data.data(), static_cast<unsigned>(item.data.size())),
                ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

class ScanZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zip folder is the temporary directory with a trailing "/", and the fixture's own
        // copy of it is used to build the zip paths.
        app.zipFolder = temp.Sub("") + "/";
        zipFolder = app.zipFolder;
        // Ten files, FILE01.DAT to FILE10.DAT, whose data is 100 + i copies of one letter, so
        // every file has its own size and CRC; all ten make up the game Game.zip.
        for (int i = 1; i <= 10; ++i) {
            ZipItem item{StrFormat("FILE%02d.DAT", i), std::string(100 + i, char('a' + i))};
            items.push_back(item);
            files.push_back({item.name, CrcOf(item.data), static_cast<int32_t>(item.data.size())});
        }
        game = AddGame(app.catalog, "Game.zip", files);
    }
    // Returns a copy of count items starting at first.
    std::vector<ZipItem> Items(int first, int count) const {
        return {items.begin() + first, items.begin() + first + count};
    }

    TempDir temp;
    std::string zipFolder;
    CMainApp app;
    // Declared after app, so app is built before the matcher that takes it.
    ZipMatcher matcher{app};
    std::vector<ZipItem> items;
    std::vector<FileSpec> files;
    int game = -1;
};

// Expected scores read {score, matched, missing, extra}. All ten files give 100, two missing give
// 90 and two extra give 102. A different zip name with the same contents gives ResultRename
// instead of ResultPerfect.
TEST_F(ScanZipTest, WorkedExamplesFromDisk) {
    // The subfolder must exist before MakeZip can open sub/Game.zip there.
    std::filesystem::create_directory(temp.path() / "sub");
    std::vector<ZipItem> extra = items;
    extra.push_back({"NFO.TXT", "new"});
    extra.push_back({"MORE.TXT", "more"});
    const struct {
        const char* zipName;
        std::vector<ZipItem> contents;
        ZipScore expected;
        uint32_t code;
    } cases[] = {
        {"Game.zip", items, {100, 10, 0, 0}, ResultPerfect},
        {"Renamed.zip", items, {100, 10, 0, 0}, ResultRename},
        {"sub/Game.zip", items, {100, 10, 0, 0}, ResultPerfect},
        {"Short.zip", Items(0, 8), {90, 8, 2, 0}, ResultMissing},
        {"Extra.zip", extra, {102, 10, 0, 2}, ResultExtra},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zipName);
        MakeZip(zipFolder + c.zipName, c.contents);
        EXPECT_EQ(matcher.ScanZip(c.zipName), c.expected);
        EXPECT_EQ(ScanResultOf(app.catalog.games[game]), c.code);
        EXPECT_EQ(app.currentZipName, c.zipName);
        // The entry table follows the zip's directory order and carries each entry's name, size,
        // CRC and date.
        EXPECT_EQ(matcher.scanEntryCount, static_cast<int>(c.contents.size()));
        ASSERT_EQ(app.zipEntries.size(), c.contents.size());
        for (size_t i = 0; i < c.contents.size(); ++i) {
            EXPECT_EQ(app.zipEntries[i].name, c.contents[i].name);
            EXPECT_EQ(app.zipEntries[i].size, c.contents[i].data.size());
            EXPECT_EQ(app.zipEntries[i].crc, CrcOf(c.contents[i].data));
            EXPECT_EQ(app.zipEntries[i].dosDateTime, kDosDate);
        }
    }
}

// The folder entry is stored as "GAME/" and read back with a backslash; it stays Unmatched and
// counts as one extra (101), while the files pair perfectly with their folder removed.
TEST_F(ScanZipTest, FolderZipPairsWithoutItsFolder) {
    std::vector<ZipItem> contents = {{"GAME/", ""}};
    for (const ZipItem& item : items)
        contents.push_back({"GAME/" + item.name, item.data});
    MakeZip(zipFolder + "Game.zip", contents);
    EXPECT_EQ(matcher.ScanZip("Game.zip"), (ZipScore{101, 10, 0, 1}));
    EXPECT_EQ(app.zipEntries[0].name, "GAME\\");
    EXPECT_EQ(app.zipEntries[0].status, Unmatched);
    EXPECT_EQ(app.zipEntries[1].name, "GAME\\FILE01.DAT");
    EXPECT_EQ(app.zipEntries[1].status, Perfect);

    // With minFileSize 1, the zero-size folder entry no longer counts as extra, so the score is
    // 100 and the game's result is Perfect.
    app.ignoreList.minFileSize = 1;
    EXPECT_EQ(matcher.ScanZip("Game.zip"), (ZipScore{100, 10, 0, 0}));
    EXPECT_EQ(ScanResultOf(app.catalog.games[game]), static_cast<uint32_t>(ResultPerfect));
}

// Each bad zip is scanned right after a good one and after the game's result is reset to
// ResultNone. The checks then show that the scan clears the table, the entry count and the
// candidates, and sets no result.
TEST_F(ScanZipTest, EmptyAndUnreadableZipsMatchNothing) {
    MakeZip(zipFolder + "Empty.zip", {});
    WriteFile(temp.path() / "Garbage.zip", "this is no zip at all");
    WriteFile(temp.path() / "Truncated.zip", std::string(30, 'P'));
    for (const char* zipName : {"Empty.zip", "Garbage.zip", "Truncated.zip", "Missing.zip"}) {
        SCOPED_TRACE(zipName);
        // Leave a full table and a ranked candidate behind first.
        MakeZip(zipFolder + "Game.zip", items);
        matcher.ScanZip("Game.zip");
        SetScanResult(app.catalog.games[game], ResultNone);

        EXPECT_EQ(matcher.ScanZip(zipName), (ZipScore{}));
        EXPECT_TRUE(app.zipEntries.empty());
        EXPECT_EQ(app.currentZipName, zipName);
        EXPECT_EQ(matcher.scanEntryCount, 0);
        EXPECT_EQ(matcher.candidateCount, 0);
        EXPECT_EQ(matcher.BestCandidate().gameIndex, -1);
        EXPECT_EQ(ScanResultOf(app.catalog.games[game]), static_cast<uint32_t>(ResultNone));
    }
}

// Three stored entries under a central directory whose count claims 5.
TEST_F(ScanZipTest, DirectoryClaimingMoreEntriesThanItHolds) {
    RawZipBuilder builder;
    for (const ZipItem& item : Items(0, 3))
        builder.AddStored(item.name, item.data);
    builder.entryCountOverride = 5;
    builder.WriteTo(temp.path() / "Claims.zip");
    // Whether the reader takes such a zip or not, nothing beyond the real entries is made.
    const ZipScore score = matcher.ScanZip("Claims.zip");
    EXPECT_LE(app.zipEntries.size(), 3u);
    EXPECT_EQ(matcher.scanEntryCount, static_cast<int>(app.zipEntries.size()));
    EXPECT_LE(score.matched, 3);
}

// Scanning a second zip replaces the whole table: its two unrelated entries stay Unmatched with no
// target name, and the score is all zero.
TEST_F(ScanZipTest, EntryTableHoldsExactlyTheLastZip) {
    MakeZip(zipFolder + "Game.zip", items);
    MakeZip(zipFolder + "Small.zip", {{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
    matcher.ScanZip("Game.zip");
    EXPECT_EQ(matcher.ScanZip("Small.zip"), (ZipScore{}));
    ASSERT_EQ(app.zipEntries.size(), 2u);
    EXPECT_EQ(app.zipEntries[1].name, "TWO.TXT");
    EXPECT_EQ(app.zipEntries[1].status, Unmatched);
    EXPECT_EQ(app.zipEntries[1].targetName, "");
}

} // namespace
} // namespace qm::test
