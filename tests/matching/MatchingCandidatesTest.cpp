// SPDX-License-Identifier: GPL-3.0-or-later
// Collecting and ranking the candidate games of a zip.
#include "MatchingFixtures.h"
#include "matching/IgnoreList.h"
#include "matching/ZipMatcher.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Fixture whose helpers read matcher.candidates directly, in slot order.
class CandidatesTest : public MatcherTest {
protected:
    // Returns the first slot whose gameName is exactly the argument, or nullptr, which is why
    // tests ASSERT_NE on it before dereferencing.
    const MatchCandidate* Slot(const std::string& gameName) const {
        for (const MatchCandidate& slot : matcher.candidates)
            if (slot.gameName == gameName)
                return &slot;
        return nullptr;
    }
    // Gives the name of every slot in the array, used or not, in slot order.
    std::vector<std::string> SlotNames() const {
        std::vector<std::string> names;
        for (const MatchCandidate& slot : matcher.candidates)
            names.push_back(slot.gameName);
        return names;
    }
};

// The two games share no file, so each gets one full hit and the same score; the best is the game
// whose entry comes first in the zip, e.g. B.DAT then A.DAT gives B.zip.
TEST_F(CandidatesTest, EqualScoresKeepTheFirstHitAhead) {
    AddGame(catalog, "A.zip", {{"A.DAT", 0xA}});
    AddGame(catalog, "B.zip", {{"B.DAT", 0xB}});
    const struct {
        ZipEntryTable entries;
        const char* best;
    } cases[] = {
        {{Entry("B.DAT", 0xB), Entry("A.DAT", 0xA)}, "B.zip"},
        {{Entry("A.DAT", 0xA), Entry("B.DAT", 0xB)}, "A.zip"},
    };
    for (const auto& c : cases) {
        zipEntries = c.entries;
        // The same matcher scans again; a count of 2 rather than 4 on the second case shows that a
        // scan starts from empty slots.
        matcher.ScanEntries("AB.zip");
        EXPECT_EQ(matcher.candidateCount, 2);
        EXPECT_EQ(matcher.candidates[0].score, matcher.candidates[1].score);
        EXPECT_EQ(matcher.BestCandidate().gameName, c.best);
    }
}

// CRC 0x55 is in both games under different names; the entry's name, compared without regard to
// case, decides which game counts a full hit (score 1.0, ranked first) and which counts only a CRC
// hit (0.65).
TEST_F(CandidatesTest, SharedCrcCountsFullForTheGameThatNamesItAlike) {
    AddGame(catalog, "A.zip", {{"SHARED.DAT", 0x55}});
    AddGame(catalog, "B.zip", {{"COMMON.DAT", 0x55}});
    const struct {
        const char* entryName;
        const char* best;
        const char* other;
    } cases[] = {
        {"shared.dat", "A.zip", "B.zip"},
        {"COMMON.DAT", "B.zip", "A.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryName);
        zipEntries = {Entry(c.entryName, 0x55)};
        matcher.ScanEntries("X.zip");
        ASSERT_EQ(matcher.candidateCount, 2);
        EXPECT_EQ(matcher.candidates[0].gameName, c.best);
        EXPECT_EQ(matcher.candidates[0].fullMatches, 1);
        EXPECT_EQ(matcher.candidates[0].crcOnlyMatches, 0);
        EXPECT_FLOAT_EQ(matcher.candidates[0].score, 1.0f);
        EXPECT_EQ(matcher.candidates[1].gameName, c.other);
        EXPECT_EQ(matcher.candidates[1].crcOnlyMatches, 1);
        EXPECT_FLOAT_EQ(matcher.candidates[1].score, 0.65f);
    }
}

TEST_F(CandidatesTest, ConsecutiveChainRecordsOfOneGameCountOnce) {
    // Chain of CRC 0x66: A's X1.DAT, A's X2.DAT. The first record decides the counter.
    AddGame(catalog, "A.zip", {{"X1.DAT", 0x66}, {"X2.DAT", 0x66}});
    // Only X2.DAT carries the entry's name, yet A ends with a CRC-only hit and no full hit, so its
    // second, adjacent record is never counted.
    zipEntries = {Entry("X2.DAT", 0x66)};
    matcher.ScanEntries("A.zip");
    ASSERT_NE(Slot("A.zip"), nullptr);
    EXPECT_EQ(Slot("A.zip")->fullMatches, 0);
    EXPECT_EQ(Slot("A.zip")->crcOnlyMatches, 1);
}

TEST_F(CandidatesTest, InterleavedChainRecordsCountAgain) {
    // Chain of CRC 0x77: A's X1.DAT, B's Y.DAT, A's X2.DAT.
    catalog.games[0].name = "A.zip";
    catalog.games[1].name = "B.zip";
    catalog.AddFileRecord("X1.DAT", 10, 0, "00000077", 0, 0);
    catalog.AddFileRecord("Y.DAT", 10, 0, "00000077", 1, 0);
    catalog.AddFileRecord("X2.DAT", 10, 0, "00000077", 0, 1);
    catalog.games[0].fileCount = 2;
    catalog.games[1].fileCount = 1;
    catalog.gameCount = 2;
    zipEntries = {Entry("X2.DAT", 0x77)};
    matcher.ScanEntries("A.zip");
    ASSERT_NE(Slot("A.zip"), nullptr);
    // B's record breaks A's run, so X1.DAT gives A a CRC-only hit and X2.DAT gives it a full hit,
    // while B gets a CRC-only hit.
    EXPECT_EQ(Slot("A.zip")->crcOnlyMatches, 1);
    EXPECT_EQ(Slot("A.zip")->fullMatches, 1);
    EXPECT_EQ(Slot("B.zip")->crcOnlyMatches, 1);
}

// Both games share one slot that keeps the first game's index and file count (1), while its full
// count of 2 adds A.DAT from the first game and B.DAT from the second.
TEST_F(CandidatesTest, GamesOfOneNameShareASlot) {
    const int first = AddGame(catalog, "Same.zip", {{"A.DAT", 0x1}});
    AddGame(catalog, "Same.zip", {{"B.DAT", 0x2}, {"C.DAT", 0x3}});
    zipEntries = {Entry("A.DAT", 0x1), Entry("B.DAT", 0x2)};
    matcher.ScanEntries("Same.zip");
    EXPECT_EQ(matcher.candidateCount, 1);
    EXPECT_EQ(matcher.BestCandidate().gameIndex, first);
    EXPECT_EQ(matcher.BestCandidate().gameFileCount, 1);
    EXPECT_EQ(matcher.BestCandidate().fullMatches, 2);
}

// sizeRatio is the smaller of game files and entries over the larger: 4 and 10 give 0.4, 20 and 10
// give 0.5, and a game of no files gives 0 over 3, which is 0.0.
TEST_F(CandidatesTest, SizeRatioIsTheSmallerOverTheLarger) {
    const struct {
        int gameFiles;
        int entries;
        float ratio;
    } cases[] = {{4, 10, 0.4f}, {20, 10, 0.5f}, {10, 10, 1.0f}, {0, 3, 0.0f}, {3, 7, 3.0f / 7}};
    for (const auto& c : cases) {
        matcher.ClearCandidates(c.entries);
        const int slot = matcher.AddCandidate("G.zip", 0, c.gameFiles);
        EXPECT_EQ(slot, 0);
        // The comparison is exact, so the case 3.0f / 7 expects that single-precision quotient bit
        // for bit.
        EXPECT_EQ(matcher.candidates[0].sizeRatio, c.ratio) << c.gameFiles << "/" << c.entries;
        EXPECT_EQ(matcher.candidates[0].entryCount, c.entries);
        // A name already in a slot returns that slot; gameIndex stays 0 and no slot is added.
        EXPECT_EQ(matcher.AddCandidate("G.zip", 5, 99), 0); // found by name, unchanged
        EXPECT_EQ(matcher.candidates[0].gameIndex, 0);
        EXPECT_EQ(matcher.candidateCount, 1);
    }
}

// Counts go straight into the slots so that only RankCandidates scores them; the expected order
// runs 1.3, 1.15, 1, 1, 0.65, and one.zip stays ahead of half.zip at their tie because it was
// added first.
TEST_F(CandidatesTest, RankingOrdersByCandidateScoreAndKeepsTiesInOrder) {
    matcher.ClearCandidates(10);
    struct {
        const char* name;
        int gameFiles;
        int full;
        int crcOnly;
    } const added[] = {
        {"one.zip", 10, 1, 0},  // 1 x (1 x 1) = 1
        {"half.zip", 20, 4, 0}, // 0.5 x (0.5 x 4) = 1, a tie with one.zip
        {"crc.zip", 10, 0, 2},  // 1 x (0.65 x 2) = 1.3
        {"mixed.zip", 5, 2, 2}, // 0.5 x (0.5 x 2 + 0.65 x 2) = 1.15
        {"weak.zip", 10, 0, 1}, // 0.65
    };
    for (const auto& a : added) {
        const int slot = matcher.AddCandidate(a.name, 0, a.gameFiles);
        matcher.candidates[static_cast<size_t>(slot)].fullMatches = a.full;
        matcher.candidates[static_cast<size_t>(slot)].crcOnlyMatches = a.crcOnly;
    }
    matcher.RankCandidates();
    const std::vector<std::string> expected = {"crc.zip", "mixed.zip", "one.zip", "half.zip",
                                               "weak.zip"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(matcher.candidates[i].gameName, expected[i]);
    EXPECT_FLOAT_EQ(matcher.candidates[1].score, 1.15f);
    // Slots past the five used ones are expected blank: no name, score 0, gameIndex -1.
    for (size_t i = expected.size(); i < ZipMatcher::kSlotCount; ++i) {
        EXPECT_EQ(matcher.candidates[i].gameName, "");
        EXPECT_EQ(matcher.candidates[i].score, 0.0f);
        EXPECT_EQ(matcher.candidates[i].gameIndex, -1);
    }
    for (const MatchCandidate& slot : matcher.candidates)
        EXPECT_EQ(slot.entryCount, 10);
}

// 27 one-file games whose file counts equal the zip's entry count (size ratio 1); the zip
// holds one file of each, the fourth under a wrong name, so that game ranks lowest.
class OverflowTest : public CandidatesTest {
protected:
    void SetUp() override {
        for (int k = 0; k < 27; ++k) {
            // Game k, file k and entry k share the number in their names and CRC 0x100 + k, e.g.
            // G05.zip, F05.DAT and 0x105; the last argument sets each game's file count to 27.
            AddGame(catalog, StrFormat("G%02d.zip", k), {{StrFormat("F%02d.DAT", k), Crc(k)}}, 27);
            zipEntries.push_back(Entry(StrFormat("F%02d.DAT", k), Crc(k)));
        }
        // Only the name changes, so entry 3's CRC still hits G03 but its name does not.
        zipEntries[3].name = "WRONG.DAT";
    }
    static uint32_t Crc(int k) { return 0x100 + static_cast<uint32_t>(k); }
};

// The expected list leaves out only G03, which ranks lowest; the others keep catalogue order,
// which here is also hit order.
TEST_F(OverflowTest, TwentySeventhReplacesTheLowestRanked) {
    matcher.ScanEntries("X.zip");
    EXPECT_EQ(matcher.candidateCount, 25);
    EXPECT_EQ(Slot("G03.zip"), nullptr);
    std::vector<std::string> expected;
    for (int k = 0; k < 27; ++k)
        if (k != 3)
            expected.push_back(StrFormat("G%02d.zip", k));
    EXPECT_EQ(SlotNames(), expected);
}

TEST_F(OverflowTest, ALaterHitOnALostCandidateStartsItAgain) {
    zipEntries.push_back(Entry("F03.DAT", Crc(3)));
    matcher.ScanEntries("X.zip");
    // All equal now: the newest (G26, in slot 25) gives way to G03 with fresh counts.
    EXPECT_EQ(Slot("G26.zip"), nullptr);
    ASSERT_NE(Slot("G03.zip"), nullptr);
    EXPECT_EQ(&matcher.candidates[25], Slot("G03.zip"));
    // The counts are fresh: G03's earlier CRC-only hit is not carried into its new slot.
    EXPECT_EQ(Slot("G03.zip")->fullMatches, 1);
    EXPECT_EQ(Slot("G03.zip")->crcOnlyMatches, 0);
    EXPECT_EQ(matcher.BestCandidate().gameName, "G00.zip");
}

// The lookup is exact and case-sensitive and returns the first index, so the second Game.zip, at
// index 2, is never returned; a different case, a missing extension or an empty name gives -1.
TEST_F(CandidatesTest, FindGameByNameIsExactAndTakesTheFirst) {
    AddGame(catalog, "Game.zip", {{"A.DAT", 1}});
    AddGame(catalog, "Other.zip", {{"B.DAT", 2}});
    AddGame(catalog, "Game.zip", {{"C.DAT", 3}});
    EXPECT_EQ(matcher.FindGameByName("Game.zip"), 0);
    EXPECT_EQ(matcher.FindGameByName("Other.zip"), 1);
    EXPECT_EQ(matcher.FindGameByName("game.zip"), -1);
    EXPECT_EQ(matcher.FindGameByName("Game"), -1);
    EXPECT_EQ(matcher.FindGameByName(""), -1);
}

} // namespace
} // namespace qm::test
