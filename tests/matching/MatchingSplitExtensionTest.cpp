// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting names at the extension, and what the status bit patterns mean.
#include "matching/ZipEntryMatch.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// The split is at the last '.' in the whole name, folder part included, as in DIR.V2\README. A dot
// at the very start separates nothing, as in .CFG and '.'. A trailing dot is dropped and leaves an
// empty extension, as in FILE. and '..'.
TEST(SplitExtensionTest, Cases) {
    const struct {
        const char* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {"GAME.EXE", "GAME", "EXE"},
        {"README", "README", ""},
        {"FILE.", "FILE", ""},
        {".CFG", ".CFG", ""},
        {"", "", ""},
        {".", ".", ""},
        {"..", ".", ""},
        {"A.B.C", "A.B", "C"},
        {"DOCS\\README.TXT", "DOCS\\README", "TXT"},
        {"DIR.V2\\README", "DIR", "V2\\README"},
        {"GAME\\", "GAME\\", ""},
        {"x.tar.gz", "x.tar", "gz"},
    };
    for (const auto& c : cases) {
        const SplitName split = SplitExtension(c.name);
        EXPECT_EQ(split.base, c.base) << c.name;
        EXPECT_EQ(split.extension, c.extension) << c.name;
    }
}

// Only CrcOnly counts as misnamed. Perfect reports both a CRC and a name match, while Unmatched,
// InOtherGame and Ignored report neither.
TEST(MatchStatusTest, BitPatterns) {
    const struct {
        uint32_t status;
        bool perfect, crcMatched, nameMatched, misnamed;
    } cases[] = {
        {Unmatched, false, false, false, false}, {InOtherGame, false, false, false, false},
        {Ignored, false, false, false, false},   {CrcOnly, false, true, false, true},
        {NameOnly, false, false, true, false},   {Perfect, true, true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPerfect(c.status), c.perfect) << c.status;
        EXPECT_EQ(IsCrcMatched(c.status), c.crcMatched) << c.status;
        EXPECT_EQ(IsNameMatched(c.status), c.nameMatched) << c.status;
        EXPECT_EQ(IsMisnamed(c.status), c.misnamed) << c.status;
    }
}

// Setting a code keeps DatGameMarked and replaces the low bits, whatever they held before.
// ResultRename is 99.
TEST(ScanResultTest, CodesLiveInTheLowBits) {
    DatGame game;
    game.flags = DatGameMarked | 0x00ABCDEF;
    // ScanResultOf drops the mark bit and returns the remaining bits unchanged.
    EXPECT_EQ(ScanResultOf(game), 0x00ABCDEFu);
    SetScanResult(game, ResultRename);
    EXPECT_EQ(game.flags, DatGameMarked | 99u);
    EXPECT_EQ(ScanResultOf(game), static_cast<uint32_t>(ResultRename));
}

} // namespace
} // namespace qm
