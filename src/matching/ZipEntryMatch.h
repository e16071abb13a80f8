#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// One entry of the zip being matched, the pairing statuses shared by zip entries and
// catalogue files, and the scan result codes left on a catalogue game.
#include "catalogue/DatCatalog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class ZipDirectory;

// Bit patterns: tested with the helpers below rather than compared for equality.
enum MatchStatus : uint32_t {
    Unmatched = 0,
    InOtherGame = 2,
    Ignored = 3,
    CrcOnly = 8,
    NameOnly = 16,
    Perfect = 56,
};

inline bool IsPerfect(uint32_t status) {
    return (status & 56) == 56;
}
inline bool IsCrcMatched(uint32_t status) {
    return (status & 8) != 0;
}
inline bool IsNameMatched(uint32_t status) {
    return (status & 16) != 0;
}
// CRC matched but the name differs.
inline bool IsMisnamed(uint32_t status) {
    return (status & 24) == 8;
}

// Scan result codes, kept in the low 24 bits of a game's flags word.
enum ScanResult : uint32_t {
    ResultNone = 0,
    ResultCrcCollision = 45,
    ResultMissing = 72,
    ResultAmbiguous = 85,
    ResultRename = 99,
    ResultPerfect = 100,
    ResultExtra = 101,
};

inline uint32_t ScanResultOf(const DatGame& game) {
    return game.flags & DatGameResultMask;
}
// Replaces the result code and keeps the marks in the upper bits.
inline void SetScanResult(DatGame& game, uint32_t code) {
    game.flags = (game.flags & ~DatGameResultMask) | (code & DatGameResultMask);
}

struct ZipEntryMatch {
    std::string name;  // path inside the zip, folders separated by "\\"
    uint32_t size = 0; // uncompressed; all ones for a size past 32 bits
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
    uint32_t status = Unmatched; // a MatchStatus value
    // CrcOnly: the catalogue file name the entry should have; InOtherGame: that game's name.
    std::string targetName;
};

// The entry table of the current zip, indexed by position in the central directory.
using ZipEntryTable = std::vector<ZipEntryMatch>;

// Fills `entries` from a zip's central directory, in stored order, folder entries included,
// names as the lists show them, every status 0. Existing elements are reused so that
// scanning many zips does not reallocate their names. Returns the number of entries.
int ReadZipEntries(const ZipDirectory& directory, ZipEntryTable& entries);

struct SplitName {
    std::string base;
    std::string extension; // without the dot
};

// Splits at the last dot: GAME.EXE -> GAME + EXE, README -> README + "", FILE. -> FILE + "",
// .CFG -> .CFG + "".
SplitName SplitExtension(std::string_view name);
void SplitExtension(std::string_view name, std::string& base, std::string& extension);

} // namespace qm
