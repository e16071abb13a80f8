// SPDX-License-Identifier: GPL-3.0-or-later
// Scoring a zip's entry table against the catalogue: match score, counts and result codes.
#include "MatchingFixtures.h"
#include "matching/IgnoreList.h"
#include "matching/ZipMatcher.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Fixture helpers over the inherited catalogue, matcher and zip table. Loops below rebuild the
// catalogue or zipEntries on each pass before they scan, because a scan leaves its results in that
// shared state.
class ScoreTest : public MatcherTest {
protected:
    // Scores the current zipEntries against the catalogue as though they came from zipName. The
    // matcher's counters and each entry's status are read back afterwards.
    ZipScore Scan(const std::string& zipName) { return matcher.ScanEntries(zipName); }
    // Reads back the result code that the last pairing scan stored in that game's flags, without
    // the mark bit.
    uint32_t CodeOf(int gameIndex) { return ScanResultOf(catalog.games[gameIndex]); }
};

// One worked example. The zip table is built from the game's files in three runs: perfect entries
// first, then CRC-only entries, then unknown ones. expected reads as score, matched, missing,
// extra.
struct ScoreCase {
    const char* label;
    int gameFiles;
    int perfect;   // entries named and CRC'd as the game's first files
    int crcOnly;   // then entries with the next files' CRCs under other names
    int unrelated; // then entries whose CRCs the catalogue does not know
    ZipScore expected;
    uint32_t code;
};

// The expected scores fit the truncated mean of matched*100/gameFiles and matched*100/entries, or
// 100 plus extras when nothing is missing. For example, short and extra gives (75 + 60) / 2 = 67,
// two files short gives (80 + 100) / 2 = 90, and two extra files gives 100 + 2. Equal missing and
// extra counts give ResultCrcCollision here, while 1 missing with 2 extra gives ResultMissing.
const ScoreCase kScoreCases[] = {
    {"complete", 10, 10, 0, 0, {100, 10, 0, 0}, ResultPerfect},
    {"one replaced by an unknown file", 10, 9, 0, 1, {90, 9, 1, 1}, ResultCrcCollision},
    {"nine perfect one misnamed", 10, 9, 1, 0, {90, 9, 1, 1}, ResultCrcCollision},
    {"two files short", 10, 8, 0, 0, {90, 8, 2, 0}, ResultMissing},
    {"two extra files", 10, 10, 0, 2, {102, 10, 0, 2}, ResultExtra},
    {"two of three, truncated", 3, 2, 0, 0, {83, 2, 1, 0}, ResultMissing},
    {"every name wrong", 10, 0, 10, 0, {100, 10, 0, 0}, ResultPerfect},
    {"half misnamed", 10, 5, 5, 0, {50, 5, 5, 5}, ResultCrcCollision},
    {"short and extra", 4, 3, 0, 2, {67, 3, 1, 2}, ResultMissing},
    {"nothing known", 10, 0, 0, 3, {0, 0, 0, 0}, ResultNone},
};

TEST_F(ScoreTest, WorkedExamples) {
    for (const ScoreCase& c : kScoreCases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty catalogue and table, so no earlier case's game or entries
        // reach the score.
        catalog.Clear();
        const std::vector<FileSpec> files = NumberedFiles(c.gameFiles);
        const int game = AddGame(catalog, "Game.zip", files);
        zipEntries.clear();
        // next walks the game's files once, so the CRC-only entries take the files after the
        // perfect ones and never share their CRCs.
        int next = 0;
        for (int i = 0; i < c.perfect; ++i, ++next)
            zipEntries.push_back(Entry(files[next].name, files[next].crc));
        for (int i = 0; i < c.crcOnly; ++i, ++next)
            zipEntries.push_back(Entry("OTHER" + std::to_string(i) + ".BIN", files[next].crc));
        // Unknown entries use up no game file, so any files beyond perfect plus crcOnly are left
        // unpaired and count as missing.
        for (int i = 0; i < c.unrelated; ++i)
            zipEntries.push_back(Entry("UNKNOWN" + std::to_string(i) + ".TXT", 0x9000 + i));

        // Besides the score, the scan leaves per-kind pair counts, the total entry count (unknown
        // entries included) and the scanned zip name.
        EXPECT_EQ(Scan("Game.zip"), c.expected);
        EXPECT_EQ(CodeOf(game), c.code);
        EXPECT_EQ(matcher.perfectCount, c.perfect);
        EXPECT_EQ(matcher.crcOnlyCount, c.crcOnly);
        EXPECT_EQ(matcher.scanEntryCount, static_cast<int>(zipEntries.size()));
        EXPECT_EQ(currentZipName, "Game.zip");
    }
}

// Pairing and score do not depend on the zip's name; only the code does. The last '/' component
// must equal the game name exactly, letter case included, for ResultPerfect. The last case ends in
// x.zip and so gets ResultRename.
TEST_F(ScoreTest, PerfectOrRenameDependsOnTheZipFileNameOnly) {
    const std::vector<FileSpec> files = NumberedFiles(4);
    const int game = AddGame(catalog, "Game (1991).zip", files);
    const struct {
        const char* zipName;
        uint32_t code;
    } cases[] = {
        {"Game (1991).zip", ResultPerfect},
        {"sub/Game (1991).zip", ResultPerfect},
        {"a/b/Game (1991).zip", ResultPerfect},
        {"game (1991).zip", ResultRename},
        {"Game.zip", ResultRename},
        {"Game (1991).zip/x.zip", ResultRename},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zipName);
        // Reassigned on each pass because the scan writes a status into every entry.
        zipEntries = EntriesFor(files);
        EXPECT_EQ(Scan(c.zipName), (ZipScore{100, 4, 0, 0}));
        EXPECT_EQ(CodeOf(game), c.code);
        EXPECT_EQ(currentZipName, c.zipName);
    }
}

TEST_F(ScoreTest, MoreCrcPairsThanEntriesIsAmbiguous) {
    // Two copies of one file in the game and in the zip, all under other names: every
    // entry pairs with both files, four pairs for two entries.
    const int game = AddGame(catalog, "Game.zip", {{"A.DAT", 0x77}, {"B.DAT", 0x77}});
    zipEntries = {Entry("X.DAT", 0x77), Entry("Y.DAT", 0x77)};
    // The code turns ResultAmbiguous because crcOnlyCount (4) exceeds the two entries in the
    // table.
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{75, 2, 0, 0}));
    EXPECT_EQ(matcher.crcOnlyCount, 4);
    EXPECT_EQ(CodeOf(game), ResultAmbiguous);
}

// Each scan that pairs anything replaces the stored code, whichever zip name it was given, and
// leaves DatGameMarked set.
TEST_F(ScoreTest, ResultCodeKeepsTheMarkBitsAndIsOverwrittenByLaterScans) {
    const std::vector<FileSpec> files = NumberedFiles(3);
    const int game = AddGame(catalog, "Game.zip", files);
    catalog.games[game].flags = DatGameMarked | ResultExtra;

    zipEntries = EntriesFor(files);
    Scan("Game.zip");
    EXPECT_EQ(catalog.games[game].flags, DatGameMarked | ResultPerfect);

    zipEntries = EntriesFor(files);
    zipEntries.pop_back();
    // Copy.zip pairs with the same game by CRC. With one of its three files gone, the code is
    // ResultMissing rather than ResultRename, even though the name differs.
    Scan("Copy.zip");
    EXPECT_EQ(catalog.games[game].flags, DatGameMarked | ResultMissing);

    // A zip that pairs nothing writes no code.
    zipEntries = {Entry("NEW.EXE", 0x5555)};
    EXPECT_EQ(Scan("Other.zip"), (ZipScore{}));
    EXPECT_EQ(catalog.games[game].flags, DatGameMarked | ResultMissing);
}

// With no entries nothing is scored and there is no candidate, so BestCandidate reports game index
// -1. The zip name is still recorded.
TEST_F(ScoreTest, EmptyTableOrEmptyCatalogueScoresZero) {
    EXPECT_EQ(Scan("Empty.zip"), (ZipScore{}));
    EXPECT_EQ(matcher.BestCandidate().gameIndex, -1);
    EXPECT_EQ(matcher.candidateCount, 0);
    EXPECT_EQ(currentZipName, "Empty.zip");

    // The catalogue is empty here, so the entries find nothing to pair with and each one stays
    // Unmatched.
    zipEntries = EntriesFor(NumberedFiles(3));
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{}));
    for (const ZipEntryMatch& entry : zipEntries)
        EXPECT_EQ(entry.status, Unmatched);
}

TEST_F(ScoreTest, CrcKeysAreEightLowerCaseDigits) {
    // The catalogue is keyed by the CRC text as written; only "%08x" is found.
    const struct {
        const char* crcText;
        uint32_t crc;
        bool found;
    } cases[] = {
        {"0a1b2c3d", 0x0a1b2c3d, true}, {"0A1B2C3D", 0x0a1b2c3d, false}, {"00000abc", 0xabc, true},
        {"abc", 0xabc, false},          {"ffffffff", 0xffffffff, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crcText);
        // The game is built by hand so that the CRC key is stored exactly as the crcText string is
        // written.
        catalog.Clear();
        catalog.games[0].name = "Game.zip";
        catalog.AddFileRecord("FILE.DAT", 10, 0, c.crcText, 0, 0);
        catalog.games[0].fileCount = 1;
        catalog.gameCount = 1;
        zipEntries = {Entry("FILE.DAT", c.crc)};
        // Upper-case or unpadded text is never found. 0x0a1b2c3d is looked up as 0a1b2c3d and
        // 0xabc as 00000abc.
        EXPECT_EQ(Scan("Game.zip").score, c.found ? 100 : 0);
    }
}

// A zero-size file and entry with CRC 0 yield no candidate, so even a pair with equal names scores
// nothing.
TEST_F(ScoreTest, CrcZeroEntriesNameNoCandidate) {
    AddGame(catalog, "Empty.zip", {{"EMPTY.TXT", 0, 0}});
    zipEntries = {Entry("EMPTY.TXT", 0, 0)};
    EXPECT_EQ(Scan("Empty.zip"), (ZipScore{}));
    EXPECT_EQ(matcher.candidateCount, 0);
}

// A zip whose files sit in one folder with the folder's own entry first, catalogued without
// the folder.
class FolderZipTest : public ScoreTest {
protected:
    void SetUp() override {
        game = AddGame(catalog, "Game.zip", {{"GAME.EXE", 0x11}, {"DATA\\LEVEL.DAT", 0x22}});
        zipEntries = {Entry("GAME\\", 0, 0), Entry("GAME\\game.exe", 0x11),
                      Entry("GAME\\DATA\\LEVEL.DAT", 0x22)};
    }
    int game = -1;
};

TEST_F(FolderZipTest, FilesPairPerfectlyAndTheFolderEntryIsExtra) {
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{101, 2, 0, 1}));
    EXPECT_EQ(matcher.BestCandidate().fullMatches, 2);
    EXPECT_EQ(matcher.perfectCount, 2);
    EXPECT_EQ(zipEntries[0].status, Unmatched);
    EXPECT_EQ(zipEntries[1].status, Perfect);
    EXPECT_EQ(zipEntries[2].status, Perfect);
    EXPECT_EQ(CodeOf(game), ResultExtra);
}

// The folder entry has size 0, so a minimum size of 1 marks it Ignored and it no longer counts as
// extra.
TEST_F(FolderZipTest, MinimumSizeIgnoresTheFolderEntry) {
    ignoreList.minFileSize = 1;
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{100, 2, 0, 0}));
    EXPECT_EQ(zipEntries[0].status, Ignored);
    EXPECT_EQ(matcher.ignoredEntryCount, 1);
    EXPECT_EQ(CodeOf(game), ResultPerfect);
}

TEST_F(FolderZipTest, WithoutTheFolderEntryFirstThereIsNoCommonFolder) {
    std::swap(zipEntries[0], zipEntries[2]);
    EXPECT_EQ(FindCommonFolder(zipEntries, 3), "");
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{101, 2, 0, 1}));
    EXPECT_EQ(matcher.BestCandidate().crcOnlyMatches, 2);
    EXPECT_EQ(matcher.crcOnlyCount, 2);
    EXPECT_EQ(zipEntries[0].status, CrcOnly);
    EXPECT_EQ(zipEntries[0].targetName, "DATA\\LEVEL.DAT");
    EXPECT_EQ(zipEntries[1].status, CrcOnly);
    EXPECT_EQ(zipEntries[1].targetName, "GAME.EXE");
}

// A common folder is the first entry when it ends in a backslash and every entry begins with it
// exactly, case included. Any other first entry, any entry outside the folder, or an empty table
// gives an empty result.
TEST(FindCommonFolderTest, Rule) {
    const struct {
        std::vector<const char*> names;
        const char* folder;
    } cases[] = {
        {{"GAME\\", "GAME\\A.EXE", "GAME\\SUB\\B.DAT"}, "GAME\\"},
        {{"GAME\\SUB\\", "GAME\\SUB\\A.EXE"}, "GAME\\SUB\\"},
        {{"GAME\\"}, "GAME\\"},
        {{"GAME\\", "GAME\\A.EXE", "README.TXT"}, ""},
        {{"GAME\\", "Game\\A.EXE"}, ""},      // letter case counts
        {{"GAME\\A.EXE", "GAME\\B.EXE"}, ""}, // first entry is no folder entry
        {{"GAME\\", "GAME"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        ZipEntryTable entries;
        for (const char* name : c.names)
            entries.push_back(Entry(name, 0, 0));
        EXPECT_EQ(FindCommonFolder(entries, static_cast<int>(entries.size())), c.folder)
            << (c.names.empty() ? "(none)" : c.names.back());
    }
}

// The ignore list's part in scoring.
class IgnoreScoreTest : public ScoreTest {
protected:
    // Ten catalogue files, the last being README.TXT. The list gives lower-case base and
    // extension, yet FILE_ID.DIZ is matched below, so letter case does not matter to the list.
    void SetUp() override {
        files = NumberedFiles(9);
        files.push_back({"README.TXT", 0x4242, 500});
        game = AddGame(catalog, "Game.zip", files);
        ignoreList.entries.push_back({"readme", "txt", IgnoreAnyCrc});
        ignoreList.entries.push_back({"file_id", "diz", IgnoreAnyCrc});
    }
    std::vector<FileSpec> files;
    int game = -1;
};

// FILE_ID.DIZ pairs with no file, so the list marks it Ignored instead of counting it extra, and
// the score stays 100.
TEST_F(IgnoreScoreTest, UnpairedIgnoredEntryIsNotExtra) {
    zipEntries = EntriesFor(files);
    zipEntries.push_back(Entry("FILE_ID.DIZ", 0x31337, 300));
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{100, 10, 0, 0}));
    EXPECT_EQ(zipEntries.back().status, Ignored);
    EXPECT_EQ(matcher.ignoredEntryCount, 1);
}

// The catalogue's README.TXT has no entry. Because it is on the list it goes to
// ignoredMissingCount instead of missing, so 9 matched still scores 100 and the code is
// ResultPerfect.
TEST_F(IgnoreScoreTest, MissingIgnoredFileIsNotMissing) {
    zipEntries = EntriesFor(files);
    zipEntries.pop_back(); // README.TXT
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{100, 9, 0, 0}));
    EXPECT_EQ(matcher.ignoredMissingCount, 1);
    EXPECT_EQ(CodeOf(game), ResultPerfect);
}

TEST_F(IgnoreScoreTest, IgnoredEntryPairedByCrcStillCounts) {
    // README.TXT is on the list, but an entry that pairs by CRC is never asked about.
    const struct {
        const char* name;
        ZipScore expected;
        uint32_t status;
    } cases[] = {
        {"README.TXT", {100, 10, 0, 0}, Perfect},
        // The larger of the perfect and CRC-only counts is what matched.
        {"README.1ST", {90, 9, 1, 1}, CrcOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zipEntries = EntriesFor(files);
        // README.1ST still carries README.TXT's CRC, so it pairs as CrcOnly. That leaves 9
        // matched, 1 missing and 1 extra, and a score of (90 + 90) / 2 = 90.
        zipEntries.back().name = c.name;
        EXPECT_EQ(Scan("Game.zip"), c.expected);
        EXPECT_EQ(zipEntries.back().status, c.status);
        EXPECT_EQ(matcher.ignoredEntryCount, 0);
        EXPECT_EQ(matcher.ignoredMissingCount, 0);
    }
}

// With useIgnoreList off, neither the list nor even a large minFileSize ignores anything.
// README.TXT is plainly missing and FILE_ID.DIZ plainly extra, giving (90 + 90) / 2 = 90.
TEST_F(IgnoreScoreTest, SwitchedOffListIgnoresNothing) {
    ignoreList.useIgnoreList = false;
    ignoreList.minFileSize = 100000;
    zipEntries = EntriesFor(files);
    zipEntries.pop_back();
    zipEntries.push_back(Entry("FILE_ID.DIZ", 0x31337, 300));
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{90, 9, 1, 1}));
    EXPECT_EQ(matcher.ignoredEntryCount, 0);
    EXPECT_EQ(matcher.ignoredMissingCount, 0);
}

TEST_F(IgnoreScoreTest, IgnoreNamesIncludeTheFolderPath) {
    // DOCS\README.TXT splits into base "docs\readme", which the entry "readme" misses.
    zipEntries = EntriesFor(files);
    zipEntries.pop_back();
    zipEntries.push_back(Entry("DOCS\\README.TXT", 0x31337, 300));
    // Score 101: README.TXT, counted as ignored-missing, leaves nothing missing, and the unlisted
    // DOCS entry is the one extra.
    EXPECT_EQ(Scan("Game.zip"), (ZipScore{101, 9, 0, 1}));
    EXPECT_EQ(zipEntries.back().status, Unmatched);
    EXPECT_EQ(matcher.ignoredEntryCount, 0);
    EXPECT_EQ(matcher.ignoredMissingCount, 1); // the catalogue's README.TXT
}

} // namespace
} // namespace qm::test
