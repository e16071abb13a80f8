// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatCatalog.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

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
    EXPECT_EQ(catalog.CrcIndexSize(), 3u);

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
    EXPECT_EQ(catalog.CrcIndexSize(), 100u);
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
    const size_t room = catalog.CrcIndexCapacity();
    EXPECT_GT(room, 0u);
    catalog.Clear();
    EXPECT_TRUE(catalog.games.empty());
    EXPECT_EQ(catalog.CrcIndexSize(), 0u);
    EXPECT_EQ(catalog.FindCrcEntry("00000001"), nullptr);
    EXPECT_EQ(catalog.gameCount, 0);
    EXPECT_EQ(catalog.fileCount, 0);
    EXPECT_EQ(catalog.header.name, "Title");
    EXPECT_TRUE(catalog.loaded);
    EXPECT_EQ(catalog.CrcIndexCapacity(), room);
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

namespace {

// The CRC index as a map from key text to record, the key chain walked text by text: what
// the catalogue must do, whatever it holds its keys in.
struct ModelIndex {
    struct Entry {
        int record = 0; // order of AddFileRecord
        bool hasNext = false;
    };
    std::map<std::string, Entry> keys;

    void Add(const std::string& crcText, int record) {
        std::string key(TrimView(crcText));
        for (int taken = 0; taken < MaxCrcChain; ++taken) {
            auto [it, added] = keys.try_emplace(key, Entry{record, false});
            if (added)
                return;
            it->second.hasNext = true;
            key = DatCatalog::NextCrcKey(key);
        }
    }
    std::vector<int> Chain(std::string key) const {
        std::vector<int> records;
        for (auto it = keys.find(key); it != keys.end(); it = keys.find(key)) {
            records.push_back(it->second.record);
            if (!it->second.hasNext)
                break;
            key = DatCatalog::NextCrcKey(key);
        }
        return records;
    }
};

} // namespace

// Key texts of every form, with chains that run into each other: the catalogue finds every
// key, and walks every chain, as a plain map of texts does.
TEST(DatCatalog, KeyChainsAsAMapOfTextsHasThem) {
    const std::vector<std::string> crcs = {"0a1b2c3d", "0A1B2C3D", "12345678", "deadbeef"};
    std::vector<std::string> texts;
    for (const std::string& crc : crcs)
        for (const char* suffix :
             {"", "", "", "?1", "?2", "?01", "?1x", "?0", "?99", "?100", "?65535", "?65536", "?"})
            texts.push_back(crc + suffix);
    for (const char* other :
         {"0a1B2c3d", "1234", " 0a1b2c3d ", "0x0a1b2c3d", "", "?1", "0a1b2c3d?1?2", "zz"})
        texts.push_back(other);

    std::mt19937 random(11);
    DatCatalog catalog;
    // Four times: a catalogue emptied (Clear) or swapped with an empty one keeps nothing of
    // its old chains; room made ahead, empty and half filled, changes nothing either.
    for (int load = 0; load < 4; ++load) {
        SCOPED_TRACE(load);
        if (load == 1) {
            catalog.Clear();
        } else if (load == 2) {
            DatCatalog empty;
            catalog.Swap(empty);
        } else if (load == 3) {
            catalog.Clear();
            catalog.ReserveCrcIndex(5000);
            EXPECT_GE(catalog.CrcIndexCapacity(), 5000u);
        }
        ModelIndex model;
        std::map<const DatCrcEntry*, int> recordOf;
        catalog.games[0].name = "All.zip";
        for (int record = 0; record < 3000; ++record) {
            if (load == 3 && record == 1500) {
                catalog.ReserveCrcIndex(20000);
                EXPECT_GE(catalog.CrcIndexCapacity(), 20000u);
            }
            const std::string& text = texts[random() % texts.size()];
            catalog.AddFileRecord("R" + std::to_string(record), record, 0, text, 0, record);
            model.Add(text, record);
        }
        for (const auto& [position, file] : catalog.games[0].files)
            recordOf[&file] = position;

        ASSERT_EQ(catalog.CrcIndexSize(), model.keys.size());
        size_t visited = 0;
        catalog.ForEachCrcEntry([&](const std::string& key, const DatCrcEntry& entry) {
            ++visited;
            auto it = model.keys.find(key);
            ASSERT_NE(it, model.keys.end()) << key;
            EXPECT_EQ(recordOf[&entry], it->second.record) << key;
            EXPECT_EQ(entry.hasNext, it->second.hasNext) << key;
        });
        EXPECT_EQ(visited, model.keys.size());
        for (const auto& [key, entry] : model.keys) {
            std::vector<int> chain;
            for (const DatCrcEntry* found : catalog.FindCrcRecords(key))
                chain.push_back(recordOf[found]);
            EXPECT_EQ(chain, model.Chain(key)) << key;
        }
        for (const std::string& crc : crcs) {
            std::vector<int> chain;
            catalog.ForEachCrcRecord(DatCatalog::ParseHex(crc), [&](const DatCrcEntry& found) {
                chain.push_back(recordOf[&found]);
            });
            EXPECT_EQ(chain, model.Chain(StrFormat("%08x", DatCatalog::ParseHex(crc)))) << crc;
            const DatCrcEntry* first = catalog.FindCrcRecord(DatCatalog::ParseHex(crc));
            EXPECT_EQ(first, catalog.FindCrcEntry(StrFormat("%08x", DatCatalog::ParseHex(crc))));
        }
    }
}

// A chain that runs past the numbers the table holds goes on in the map, and back.
TEST(DatCatalog, ChainsRunPastTheNumbersTheTableHolds) {
    DatCatalog catalog;
    catalog.games[0].name = "Long.zip";
    int position = 0;
    for (int n = 65500; n <= 65600; ++n)
        catalog.AddFileRecord("L", 0, 0, StrFormat("0a1b2c3d?%d", n), 0, position++);
    catalog.AddFileRecord("FIRST", 0, 0, "0a1b2c3d", 0, position++);
    catalog.AddFileRecord("LAST", 0, 0, "0a1b2c3d?65499", 0, position++);
    // The record that starts at 65,499 walks a hundred taken keys, 65,499 to 65,598, and
    // finds no room; the chain from 65,499 then ends at 65,599.
    catalog.AddFileRecord("LOST", 0, 0, "0a1b2c3d?65499", 0, position++);
    std::vector<std::string_view> names;
    for (const DatCrcEntry* entry : catalog.FindCrcRecords("0a1b2c3d?65499"))
        names.push_back(entry->name);
    EXPECT_EQ(names.size(), 101u);
    EXPECT_EQ(names.front(), "LAST");
    EXPECT_EQ(catalog.CrcIndexSize(), 103u);
    EXPECT_NE(catalog.FindCrcEntry("0a1b2c3d?65600"), nullptr);
    EXPECT_EQ(catalog.fileCount, 104);
}
