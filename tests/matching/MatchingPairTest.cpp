// SPDX-License-Identifier: GPL-3.0-or-later
// Pairing a zip's entries with a game's files: the four passes and the three name tries.
#include "MatchingFixtures.h"
#include "matching/IgnoreList.h"
#include "matching/ZipMatcher.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Fixture that pairs its entry table against one game and reads back the statuses of both sides.
class PairTest : public MatcherTest {
protected:
    // The game argument is unused; the matcher reports the files of the game it last paired, in
    // that game's file order.
    std::vector<uint32_t> FileStatuses(int /*game*/) { return matcher.FileStatuses(); }
    std::vector<uint32_t> EntryStatuses() {
        std::vector<uint32_t> statuses;
        for (const ZipEntryMatch& entry : zipEntries)
            statuses.push_back(entry.status);
        return statuses;
    }
    // Pairs every entry in the table, with no folder prefix unless one is given.
    void Pair(int game, const std::string& folder = "") {
        matcher.PairEntries(game, static_cast<int>(zipEntries.size()), folder);
    }
};

// A file the catalogue gives no CRC (a rom not dumped) holds the value 0, as an empty file
// does: it pairs by name, never by that CRC.
TEST_F(PairTest, AFileWithoutACrcPairsByNameOnly) {
    // The game goes at the next free index and is built by hand so that its records can carry
    // hasCrc false.
    const int game = catalog.gameCount;
    catalog.games[game].name = "Game.zip";
    DatCatalog::RecordExtras notDumped;
    notDumped.hasCrc = false;
    catalog.AddFileRecord("BAD.DAT", 100, 0x210000, "00000000", game, 0, notDumped);
    catalog.AddFileRecord("OTHER.DAT", 100, 0x210000, "00000000", game, 1, notDumped);
    catalog.games[game].fileCount = 2;
    ++catalog.gameCount;
    zipEntries = {Entry("BAD.DAT", 0), Entry("EMPTY.TXT", 0)};
    Pair(game);
    // BAD.DAT pairs with its namesake by name only, and EMPTY.TXT, whose CRC equals OTHER.DAT's
    // stored value, stays unmatched.
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{NameOnly, Unmatched}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{NameOnly, Unmatched}));
    EXPECT_EQ(matcher.perfectCount + matcher.crcOnlyCount, 0);
}

// Each case pairs one entry with one file of CRC 1. Names compare without regard to case, and the
// folder is removed from the entry name wherever it occurs, also without regard to case. A missing
// or different folder, or a cut-off name, leaves only the CRC to match.
TEST_F(PairTest, NameTries) {
    const struct {
        const char* fileName;
        const char* entryName;
        uint32_t entryCrc; // the file's CRC is 1
        const char* folder;
        uint32_t status; // of both sides
    } cases[] = {
        {"GAME.EXE", "GAME.EXE", 1, "", Perfect},
        {"GAME.EXE", "game.Exe", 1, "", Perfect},
        {"game.exe", "GAME.EXE", 1, "", Perfect},
        {"GAME.EXE", "GAME\\GAME.EXE", 1, "GAME\\", Perfect},
        {"GAME.EXE", "GAME\\GAME.EXE", 1, "game\\", Perfect},
        {"SUB\\X.DAT", "GAME\\SUB\\GAME\\X.DAT", 1, "GAME\\", Perfect}, // every occurrence
        {"GAME.EXE", "GAME\\GAME.EXE", 1, "", CrcOnly},
        {"GAME.EXE", "GAME\\GAME.EXE", 1, "OTHER\\", CrcOnly},
        {"GAME.EXE", "GAME.EX", 1, "", CrcOnly},
        {"GAME.EXE", "GAME.EXE", 2, "", NameOnly},
        {"GAME.EXE", "GAME\\game.exe", 2, "GAME\\", NameOnly},
        {"GAME.EXE", "OTHER.EXE", 2, "", Unmatched},
        {"GAME.EXE", "GAME\\GAME.EXE", 2, "", Unmatched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entryName) + " / " + c.fileName + " / " + c.folder);
        catalog.Clear();
        const int game = AddGame(catalog, "Game.zip", {{c.fileName, 1}});
        zipEntries = {Entry(c.entryName, c.entryCrc)};
        Pair(game, c.folder);
        EXPECT_EQ(EntryStatuses(), std::vector<uint32_t>{c.status});
        EXPECT_EQ(FileStatuses(game), std::vector<uint32_t>{c.status});
        // Only a CRC-only pair records the file's name as the entry's target name; every other
        // status leaves it empty.
        EXPECT_EQ(zipEntries[0].targetName, c.status == CrcOnly ? c.fileName : "");
        EXPECT_EQ(matcher.perfectCount, c.status == Perfect ? 1 : 0);
        EXPECT_EQ(matcher.crcOnlyCount, c.status == CrcOnly ? 1 : 0);
        EXPECT_EQ(matcher.nameOnlyCount, c.status == NameOnly ? 1 : 0);
    }
}

// The game has three identical files; each entry takes the first file not yet paired, so the third
// file stays Unmatched.
TEST_F(PairTest, PerfectPassTakesTheFirstFreeFile) {
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 5}, {"A.DAT", 5}, {"A.DAT", 5}});
    zipEntries = {Entry("A.DAT", 5), Entry("a.dat", 5)};
    Pair(game);
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{Perfect, Perfect}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{Perfect, Perfect, Unmatched}));
    EXPECT_EQ(matcher.perfectCount, 2);
}

// Each of the two CRC-5 entries pairs with both CRC-5 files, so crcOnlyCount is 2 × 2 = 4, and the
// entry's target name is that of the last file it paired, B.DAT.
TEST_F(PairTest, CrcPassPairsEveryFileAndNamesTheLast) {
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 5}, {"B.DAT", 5}, {"C.DAT", 6}});
    zipEntries = {Entry("X.DAT", 5), Entry("Y.DAT", 5)};
    Pair(game);
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{CrcOnly, CrcOnly}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{CrcOnly, CrcOnly, Unmatched}));
    EXPECT_EQ(zipEntries[0].targetName, "B.DAT");
    EXPECT_EQ(matcher.crcOnlyCount, 4);
}

// The only file of CRC 5 is already paired perfectly with A.DAT, so COPY.DAT finds no free file
// with its CRC.
TEST_F(PairTest, CrcPassLeavesPerfectFilesAlone) {
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 5}});
    zipEntries = {Entry("A.DAT", 5), Entry("COPY.DAT", 5)};
    Pair(game);
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{Perfect, Unmatched}));
    EXPECT_EQ(matcher.crcOnlyCount, 0);
}

// The A.DAT file was already paired by CRC with X.DAT, so the A.DAT entry stays Unmatched; the
// B.DAT entry pairs by name with both B.DAT files, which gives a name-only count of 2.
TEST_F(PairTest, NamePassSkipsFilesWhoseCrcMatchedAndTakesEveryOther) {
    const int game =
        AddGame(catalog, "Game.zip", {{"A.DAT", 5}, {"B.DAT", 1}, {"B.DAT", 2}, {"C.DAT", 3}});
    zipEntries = {Entry("X.DAT", 5), Entry("A.DAT", 9), Entry("B.DAT", 9)};
    Pair(game);
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{CrcOnly, Unmatched, NameOnly}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{CrcOnly, NameOnly, NameOnly, Unmatched}));
    EXPECT_EQ(matcher.nameOnlyCount, 2);
}

// The first rule covers readme.txt with any CRC and the second covers any name with CRC 0x31337.
// The unpaired README.TXT file counts as an ignored missing file, while DOCS\README.TXT is not
// covered and stays Unmatched.
TEST_F(PairTest, IgnoreListCoversUnpairedEntriesAndMissingFiles) {
    const int game =
        AddGame(catalog, "Game.zip", {{"GAME.EXE", 1}, {"README.TXT", 2}, {"DOCS\\README.TXT", 3}});
    ignoreList.entries.push_back({"readme", "txt", IgnoreAnyCrc});
    ignoreList.entries.push_back({"*", "*", 0x31337});
    zipEntries = {Entry("GAME.EXE", 1), Entry("ANY.BIN", 0x31337), Entry("OTHER.BIN", 0x31338),
                  Entry("README.TXT", 7)};
    Pair(game);
    // README.TXT is ignored before the name pass could pair it with its namesake.
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{Perfect, Ignored, Unmatched, Ignored}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{Perfect, Ignored, Unmatched}));
    EXPECT_EQ(matcher.ignoredEntryCount, 2);
    EXPECT_EQ(matcher.ignoredMissingCount, 1);

    // Pairing does not reset the ignore counters; a scan does.
    for (ZipEntryMatch& entry : zipEntries)
        entry.status = 0;
    // With entry statuses reset, the second pairing sees the same unpaired entries and adds the
    // same counts on top of the first.
    Pair(game);
    EXPECT_EQ(matcher.ignoredEntryCount, 4);
    EXPECT_EQ(matcher.ignoredMissingCount, 2);
}

// The same game is paired twice; the second run resets the file statuses first, so A.DAT, now
// without an entry, falls back to Unmatched.
TEST_F(PairTest, EveryPairingStartsFromUnpairedFiles) {
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 1}, {"B.DAT", 2}});
    zipEntries = {Entry("A.DAT", 1), Entry("X.DAT", 2)};
    matcher.PairEntries(game, 2, "");
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{Perfect, CrcOnly}));
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{Perfect, CrcOnly}));
    zipEntries = {Entry("B.DAT", 2)};
    matcher.PairEntries(game, 1, "");
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{Unmatched, Perfect}));
}

TEST_F(PairTest, OnlyTheGivenEntriesArePaired) {
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 1}, {"B.DAT", 2}});
    zipEntries = {Entry("A.DAT", 1), Entry("B.DAT", 2)};
    matcher.PairEntries(game, 1, "");
    EXPECT_EQ(EntryStatuses(), (std::vector<uint32_t>{Perfect, Unmatched}));
    EXPECT_EQ(FileStatuses(game), (std::vector<uint32_t>{Perfect, Unmatched}));
}

// Index 5 names no game in the catalogue; the counters still reset (7 becomes 0), no file statuses
// are reported and the entry stays Unmatched.
TEST_F(PairTest, UnknownGamePairsNothing) {
    AddGame(catalog, "Game.zip", {{"A.DAT", 1}});
    zipEntries = {Entry("A.DAT", 1)};
    matcher.perfectCount = 7;
    matcher.PairEntries(5, 1, "");
    EXPECT_EQ(matcher.perfectCount, 0);
    EXPECT_TRUE(matcher.FileStatuses().empty());
    EXPECT_EQ(EntryStatuses(), std::vector<uint32_t>{Unmatched});
}

} // namespace
} // namespace qm::test
