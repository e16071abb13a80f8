#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Matches one zip against the catalogue: collects and ranks the candidate games by the
// CRCs the zip shares with them, pairs the zip's entries with the best game's files, and
// scores the pairing. Owns the candidate table and the pairing counters; the entry table
// of the current zip and its name belong to the application and are shared with the
// contents view.
#include "matching/ZipEntryMatch.h"
#include "zip/ZipDirectory.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qm {

class IgnoreList;

struct MatchCandidate {
    std::string gameName; // empty in a free slot
    float score = 0;
    // min(game files, zip entries) / max(game files, zip entries)
    float sizeRatio = 0;
    int fullMatches = 0;    // entries whose CRC and lower-cased name equal a file of the game
    int entryCount = 0;     // entries of the zip, folder entries included
    int crcOnlyMatches = 0; // entries whose CRC, but not name, equals a file of the game
    int gameFileCount = 0;
    int gameIndex = -1;
};

// What a scan returns: the match score (0 to 100, above 100 with extra files) and counts.
struct ZipScore {
    int score = 0;
    int matched = 0;
    int missing = 0;
    int extra = 0;

    bool operator==(const ZipScore&) const = default;
};

class ZipMatcher {
public:
    static constexpr int kSlotCount = 26;
    // Slots 0 to 24 are handed out in turn; from then on a newcomer replaces the lowest
    // ranked candidate in slot 25.
    static constexpr int kOverflowSlot = 25;

    // zipFolder is the folder the zip names are relative to, ending in a separator; it is
    // read at every scan.
    ZipMatcher(DatCatalog& catalog, const IgnoreList& ignoreList, ZipEntryTable& zipEntries,
               std::string& currentZipName, const std::string& zipFolder);
    // A matcher that only reads the catalogue, as a scan on a worker thread needs: the
    // result code is left in LastResult() for the window's thread to put on the game.
    ZipMatcher(const DatCatalog& catalog, const IgnoreList& ignoreList, ZipEntryTable& zipEntries,
               std::string& currentZipName, const std::string& zipFolder);
    // Works on the catalogue, ignore list, entry table, current zip name and zip folder of a
    // state that holds them by these names (the application's workspace).
    template <typename State>
    requires(!std::is_same_v<State, ZipMatcher>) explicit ZipMatcher(State& state)
        : ZipMatcher(state.catalog, state.ignoreList, state.zipEntries, state.currentZipName,
                     state.zipFolder) {}
    ZipMatcher(const ZipMatcher&) = delete;
    ZipMatcher& operator=(const ZipMatcher&) = delete;

    // Reads zipFolder + zipName (zipName as the zip list shows it) into the entry table,
    // matches it and leaves the result code on the best game. A zip that cannot be opened
    // matches nothing.
    ZipScore ScanZip(const std::string& zipName);
    // ScanZip of a directory read elsewhere (`status` says how), as a ZipDirectoryReadAhead
    // hands them out.
    ZipScore ScanZip(const std::string& zipName, const ZipDirectory& directory,
                     const Status& status);
    // ScanZip without the reading: matches the entries already in the entry table.
    ZipScore ScanEntries(const std::string& zipName);
    // How the last ScanZip read its zip: Ok, or why the zip could not be read.
    const Status& lastReadStatus() const { return lastRead_; }

    // The folder the zip names are relative to.
    const std::string& zipFolder() const { return zipFolder_; }
    // Worker threads that read the directories of a scan of many rows ahead of the matching
    // (0: every zip is read when its row is matched). Two pay most with a cold disk, which
    // then has two reads to serve at a time; see docs/benchmarks.md.
    static constexpr int kDefaultReadAheadWorkers = 2;
    int readAheadWorkers = kDefaultReadAheadWorkers;

    // Pairs entries 0 .. entryCount-1 of the entry table with the files of the game, setting
    // the statuses of both sides and the pairing counters. commonFolder (may be empty) is
    // the folder all entries sit in.
    void PairEntries(int gameIndex, int entryCount, std::string_view commonFolder);
    // The statuses of the files of the game paired last, in file order; empty when the game
    // was not found.
    const std::vector<uint32_t>& FileStatuses() const { return fileStatus_; }

    // First game in index order with exactly this name; -1 when none.
    int FindGameByName(std::string_view name) const;

    // The candidate steps of a scan, public so that their order rules can be checked.
    void ClearCandidates(int entryCount);
    void CountCandidates(uint32_t crc, std::string_view workingName);
    int AddCandidate(std::string_view gameName, int gameIndex, int gameFileCount);
    void RankCandidates();

    // Slot 0 after a scan; its gameIndex is -1 when nothing matched.
    const MatchCandidate& BestCandidate() const { return candidates[0]; }

    // The result code the last scan decided for its best game (decided is false when it
    // leaves the game's code as it was).
    struct ScanResult {
        int gameIndex = -1;
        uint32_t code = 0;
        bool decided = false;
    };
    const ScanResult& LastResult() const { return lastResult_; }

    std::array<MatchCandidate, kSlotCount> candidates;
    int candidateCount = 0; // slots handed out, 0 to 25
    int scanEntryCount = 0; // entries of the zip last scanned, folder entries included

    int perfectCount = 0;
    int crcOnlyCount = 0;
    int nameOnlyCount = 0;
    int ignoredEntryCount = 0;
    int ignoredMissingCount = 0;

private:
    // The scores of the candidates, without ranking them.
    void ScoreCandidates();
    // PairEntries with entryLower_ holding the entries' names lower-cased already.
    void PairLoweredEntries(int gameIndex, int entryCount, std::string_view commonFolder);
    bool IsIgnoredName(std::string_view name, uint32_t crc, uint32_t size);

    const DatCatalog& catalog_;
    DatCatalog* resultsTo_; // where result codes are left; null for a read-only matcher
    ScanResult lastResult_;
    const IgnoreList& ignoreList_;
    ZipEntryTable& zipEntries_;
    std::string& currentZipName_;
    const std::string& zipFolder_;
    ZipDirectory directory_;
    Status lastRead_;

    // Scratch space reused from zip to zip so that the hot loops do not allocate.
    std::string path_;
    std::string workingName_;
    std::string base_;
    std::string extension_;
    std::vector<std::string> entryLower_;
    std::vector<std::string> entryStripped_;
    std::vector<std::string> fileLower_;
    std::vector<const DatFile*> files_;
    std::vector<uint32_t> fileCrc_;
    std::vector<uint32_t> fileStatus_;
};

// The folder every entry of the table sits in when the first entry is that folder's own
// entry ("GAME\\", trailing separator included); empty otherwise.
std::string FindCommonFolder(const ZipEntryTable& entries, int entryCount);

} // namespace qm
