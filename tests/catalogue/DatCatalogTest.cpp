// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatCatalog.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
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
    EXPECT_EQ(third->name(), "F1.DAT");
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
    EXPECT_EQ(catalog.games[0].files[5].name(), "R5");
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
        for (const char* suffix : {"", "", "", "?1", "?2", "?01", "?1x", "?0", "?99", "?100",
                                   "?2047", "?2048", "?65535", "?65536", "?"})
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

// A chain that runs past the numbers the table holds goes on in the map, and back: past the
// table's own limit and past the largest number of five digits.
TEST(DatCatalog, ChainsRunPastTheNumbersTheTableHolds) {
    for (const int start : {1990, 65500}) {
        SCOPED_TRACE(start);
        DatCatalog catalog;
        catalog.games[0].name = "Long.zip";
        int position = 0;
        for (int n = start; n <= start + 100; ++n)
            catalog.AddFileRecord("L", 0, 0, StrFormat("0a1b2c3d?%d", n), 0, position++);
        catalog.AddFileRecord("FIRST", 0, 0, "0a1b2c3d", 0, position++);
        const std::string before = StrFormat("0a1b2c3d?%d", start - 1);
        catalog.AddFileRecord("LAST", 0, 0, before, 0, position++);
        // The record that starts at start - 1 walks a hundred taken keys, start - 1 to
        // start + 98, and finds no room; the chain from start - 1 then ends at start + 99.
        catalog.AddFileRecord("LOST", 0, 0, before, 0, position++);
        std::vector<std::string_view> names;
        for (const DatCrcEntry* entry : catalog.FindCrcRecords(before))
            names.push_back(entry->name());
        EXPECT_EQ(names.size(), 101u);
        EXPECT_EQ(names.front(), "LAST");
        EXPECT_EQ(catalog.CrcIndexSize(), 103u);
        EXPECT_NE(catalog.FindCrcEntry(StrFormat("0a1b2c3d?%d", start + 100)), nullptr);
        EXPECT_EQ(catalog.fileCount, 104);
    }
}

// Games are added while records, lists and the window hold references to earlier ones
// (Add to .dat file adds one to a loaded catalogue): none of them moves.
TEST(DatCatalog, GamesStayWhereTheyAreWhileGamesAreAdded) {
    DatCatalog catalog;
    AddGame(catalog, "First.zip", {"00000001", "00000002"});
    const DatGame& first = catalog.games[0];
    const DatCrcEntry* record = catalog.FindCrcRecord(2);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(catalog.GameOf(*record), &first);
    for (int game = 1; game < 5000; ++game)
        AddGame(catalog, StrFormat("G%d.zip", game), {StrFormat("%08x", game + 2)});
    EXPECT_EQ(&catalog.games[0], &first);
    EXPECT_EQ(&catalog.games.at(0), &first);
    EXPECT_EQ(catalog.GameOf(*record), &first);
    EXPECT_EQ(first.name, "First.zip");
    EXPECT_EQ(first.files.at(1).name(), "F1.DAT");
    ASSERT_EQ(catalog.games.size(), 5000u);
    int expected = 0;
    for (const auto& [index, game] : catalog.games)
        EXPECT_EQ(index, expected++);
    const DatCrcEntry* last = catalog.FindCrcRecord(5001);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(catalog.GameOf(*last)->name, "G4999.zip");
}

// Games under indexes with gaps between them are found as a map finds them; a new index
// below the last is refused, not put out of order.
TEST(DatCatalog, GamesWithGapsBetweenTheirIndexes) {
    DatCatalog catalog;
    for (int index : {0, 3, 7})
        catalog.AddFileRecord("F.DAT", 1, 0, StrFormat("%08x", index + 1), index, 0);
    std::vector<int> indexes;
    for (const auto& [index, game] : catalog.games)
        indexes.push_back(index);
    EXPECT_EQ(indexes, (std::vector<int>{0, 3, 7}));
    for (int index = -1; index <= 8; ++index) {
        SCOPED_TRACE(index);
        const bool there = index == 0 || index == 3 || index == 7;
        EXPECT_EQ(catalog.games.count(index), there ? 1u : 0u);
        const DatCatalog& constant = catalog;
        EXPECT_EQ(constant.games.find(index) != constant.games.end(), there);
        if (there)
            EXPECT_EQ(catalog.games.find(index)->first, index);
        else
            EXPECT_THROW(constant.games.at(index), std::out_of_range);
    }
    const DatCrcEntry* record = catalog.FindCrcRecord(8);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(catalog.GameOf(*record), &catalog.games.at(7));
    EXPECT_THROW(catalog.games[5], std::invalid_argument);
    EXPECT_EQ(catalog.games.size(), 3u);
    catalog.games[9].name = "Next.zip";
    EXPECT_EQ(catalog.games.at(9).name, "Next.zip");
}

// A record's name is held whole at any length, at and past the longest its length field
// holds by itself.
TEST(DatCatalog, RecordNamesAreHeldWhole) {
    DatCatalog catalog;
    catalog.games[0].name = "Names.zip";
    const size_t lengths[] = {0, 1, 65534, 65535, 65536, 300000, 2};
    std::vector<std::string> names;
    for (size_t length : lengths) {
        std::string name(length, 'x');
        for (size_t i = 0; i < length; i += 7)
            name[i] = static_cast<char>('a' + names.size());
        names.push_back(name);
        catalog.AddFileRecord(name, 1, 0, "00000001", 0, static_cast<int>(names.size()));
    }
    std::vector<std::string> held;
    for (const auto& [position, file] : catalog.games[0].files)
        held.emplace_back(file.name());
    EXPECT_EQ(held, names);
}

// A record's hashes are found from the record itself, in whichever block of the store it
// lies: blocks of records and of names come from the same pieces, so the record blocks do
// not follow each other in memory.
TEST(DatCatalog, HashesAreFoundFromTheirRecordsInEveryBlock) {
    DatCatalog catalog;
    constexpr int kRecords = 20000;
    const std::string longName(3000, 'n'); // fills name blocks between the record blocks
    std::vector<std::array<uint8_t, Sha1Size>> sha1(kRecords);
    std::vector<std::array<uint8_t, Md5Size>> md5(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        for (size_t i = 0; i < Sha1Size; ++i)
            sha1[r][i] = static_cast<uint8_t>(r * 31 + i);
        for (size_t i = 0; i < Md5Size; ++i)
            md5[r][i] = static_cast<uint8_t>(r * 17 + i);
        DatCatalog::RecordExtras extras;
        if (r % 3 != 0)
            extras.sha1 = sha1[r].data();
        if (r % 5 != 0)
            extras.md5 = md5[r].data();
        const int game = r / 7;
        if (r % 7 == 0)
            catalog.games[game].name = StrFormat("G%d.zip", game);
        catalog.AddFileRecord(r % 2 ? longName : "F", r, 0, StrFormat("%08x", r), game, r % 7,
                              extras);
    }
    int seen = 0;
    for (const auto& [index, game] : catalog.games)
        for (const auto& [position, file] : game.files) {
            const int r = index * 7 + position;
            ASSERT_EQ(file.size, r);
            const uint8_t* hasSha1 = catalog.Sha1Of(file);
            const uint8_t* hasMd5 = catalog.Md5Of(file);
            ASSERT_EQ(hasSha1 != nullptr, r % 3 != 0) << r;
            ASSERT_EQ(hasMd5 != nullptr, r % 5 != 0) << r;
            if (hasSha1) {
                ASSERT_EQ(0, std::memcmp(hasSha1, sha1[r].data(), Sha1Size)) << r;
            }
            if (hasMd5) {
                ASSERT_EQ(0, std::memcmp(hasMd5, md5[r].data(), Md5Size)) << r;
            }
            ++seen;
        }
    EXPECT_EQ(seen, kRecords);
}
