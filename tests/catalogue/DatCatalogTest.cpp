#include "catalogue/DatCatalog.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Adds a game with one record per CRC text, the way the reader does.
int AddGame(DatCatalog& catalog, const std::string& name, const std::vector<std::string>& crcs) {
    int index = catalog.gameCount;
    catalog.games[index].name = name;
    int position = 0;
    for (const std::string& crc : crcs) {
        catalog.AddFileRecord(StrFormat("F%d.DAT", position), 100 + position, 0x210000, crc, index,
                              position);
        ++position;
    }
    catalog.games[index].fileCount = position;
    ++catalog.gameCount;
    return index;
}

} // namespace

TEST(DatCatalog, NextCrcKeyTable) {
    struct Case {
        const char* key;
        const char* next;
    } cases[] = {
        {"0a1b2c3d", "0a1b2c3d?1"},   {"0a1b2c3d?1", "0a1b2c3d?2"},   {"0a1b2c3d?9", "0a1b2c3d?10"},
        {"0a1b2c31?1", "0a1b2c31?2"}, {"0a1b2c3d?98", "0a1b2c3d?99"}, {"", "?1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatCatalog::NextCrcKey(c.key), c.next) << c.key;
}

TEST(DatCatalog, ChainOfThreeRecordsWithOneCrc) {
    DatCatalog catalog;
    AddGame(catalog, "A.zip", {"0a1b2c3d"});
    AddGame(catalog, "B.zip", {"0a1b2c3d", "0a1b2c3d"});

    const DatCrcEntry* first = catalog.FindCrcEntry("0a1b2c3d");
    const DatCrcEntry* second = catalog.FindCrcEntry("0a1b2c3d?1");
    const DatCrcEntry* third = catalog.FindCrcEntry("0a1b2c3d?2");
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->hasNext);
    EXPECT_TRUE(second->hasNext);
    EXPECT_FALSE(third->hasNext);
    EXPECT_EQ(first->gameIndex, 0);
    EXPECT_EQ(second->gameIndex, 1);
    EXPECT_EQ(third->name, "F1.DAT");
    EXPECT_EQ(third->crc, 0x0a1b2c3du);
    EXPECT_EQ(catalog.crcIndex.size(), 3u);

    auto records = catalog.FindCrcRecords("0a1b2c3d");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[2], third);
    EXPECT_TRUE(catalog.FindCrcRecords("ffffffff").empty());
}

TEST(DatCatalog, KeyIsTheTrimmedTextNotTheNumber) {
    DatCatalog catalog;
    AddGame(catalog, "A.zip", {" 0A1B2C3D\t", "1234"});
    EXPECT_NE(catalog.FindCrcEntry("0A1B2C3D"), nullptr);
    EXPECT_EQ(catalog.FindCrcEntry("0a1b2c3d"), nullptr);
    EXPECT_EQ(catalog.FindCrcEntry("00001234"), nullptr);
    EXPECT_EQ(catalog.games[0].files[0].crc, 0x0a1b2c3du);
    EXPECT_EQ(catalog.games[0].files[1].crc, 0x1234u);
}

TEST(DatCatalog, HundredAndFirstRecordLivesOnlyInItsGame) {
    DatCatalog catalog;
    AddGame(catalog, "A.zip", std::vector<std::string>(101, "deadbeef"));
    EXPECT_EQ(catalog.fileCount, 101);
    EXPECT_EQ(catalog.games[0].files.size(), 101u);
    EXPECT_EQ(catalog.crcIndex.size(), 100u);
    EXPECT_EQ(catalog.FindCrcEntry("deadbeef?100"), nullptr);
    const DatCrcEntry* last = catalog.FindCrcEntry("deadbeef?99");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->hasNext); // set by the walk of the record that found no room
    EXPECT_EQ(catalog.FindCrcRecords("deadbeef").size(), 100u);
}

TEST(DatCatalog, ClearKeepsHeaderAndLoaded) {
    DatCatalog catalog;
    catalog.header.name = "Title";
    catalog.loaded = true;
    AddGame(catalog, "A.zip", {"00000001"});
    size_t buckets = catalog.crcIndex.bucket_count();
    EXPECT_GE(buckets, DatCatalog::CrcIndexBuckets);
    catalog.Clear();
    EXPECT_TRUE(catalog.games.empty());
    EXPECT_TRUE(catalog.crcIndex.empty());
    EXPECT_EQ(catalog.gameCount, 0);
    EXPECT_EQ(catalog.fileCount, 0);
    EXPECT_EQ(catalog.header.name, "Title");
    EXPECT_TRUE(catalog.loaded);
    EXPECT_EQ(catalog.crcIndex.bucket_count(), buckets);
}

TEST(DatCatalog, FilesIterateByPosition) {
    DatCatalog catalog;
    catalog.games[0].name = "Rows.zip";
    for (int row : {7, 2, 5})
        catalog.AddFileRecord("R" + std::to_string(row), row, 0, "0000000" + std::to_string(row), 0,
                              row);
    std::vector<int> keys;
    for (const auto& [position, file] : catalog.games[0].files)
        keys.push_back(position);
    EXPECT_EQ(keys, (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(catalog.games[0].files[5].name, "R5");
}

TEST(DatCatalog, ParseDatDateTable) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1996/12/24 23:32:00", 0x2198BC00},
        {"1994/05/12 10:20:30",
         (14u << 25) | (5u << 21) | (12u << 16) | (10u << 11) | (20u << 5) | 15u},
        {"1994\\05\\12 10:20:30",
         (14u << 25) | (5u << 21) | (12u << 16) | (10u << 11) | (20u << 5) | 15u},
        {"", 0x210000},
        {"1979/06/01 12:00:00", 0x210000},
        {"0000/00/00 00:00:00", 0x210000},
        {"1995/01/01 00:00:61", (15u << 25) | (1u << 21) | (1u << 16)},
        {"1995/01/01 00:00:59", (15u << 25) | (1u << 21) | (1u << 16) | 29u},
        // Fields that cannot be read are 0; unread seconds included.
        {"1995/01/01", (15u << 25) | (1u << 21) | (1u << 16)},
        {"1995/1/2 3:4:5", (15u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 2u},
        {"  1995/01/01 00:00:10", (15u << 25) | (1u << 21) | (1u << 16) | 5u},
        // Not validated: month 16 spills into the year bits.
        {"1995/16/01 00:00:00", (15u << 25) | (1u << 16)},
        {"garbage", 0x210000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatCatalog::ParseDatDate(c.text), c.value) << '"' << c.text << '"';
}

TEST(DatCatalog, ParseHexLikeScanf) {
    EXPECT_EQ(DatCatalog::ParseHex("  0a1b2c3d"), 0x0a1b2c3du);
    EXPECT_EQ(DatCatalog::ParseHex("0xFF"), 0xffu);
    EXPECT_EQ(DatCatalog::ParseHex("12zz"), 0x12u);
    EXPECT_EQ(DatCatalog::ParseHex("zz"), 0u);
    EXPECT_EQ(DatCatalog::ParseHex(""), 0u);
}
