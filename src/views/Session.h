#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the program knows about the collection during one run: the catalogue and where it
// came from, the ignore list, and the zip it looked at last.
#include "catalogue/DatCatalog.h"
#include "matching/IgnoreList.h"
#include "matching/ZipEntryMatch.h"
#include "matching/ZipMatcher.h"
#include "platform/ListControl.h"
#include "views/RowColours.h"

#include <string>
#include <unordered_map>

namespace qm {

// What the zip list knows of one of its rows; the row's cells are written from it.
struct ZipRecord {
    std::string path; // the zip, relative to the zip folder (the Filename column)
    // The game the row names: the best candidate, or the one "Switch to this zip?" chose;
    // empty when there is none (not scanned, or no good matches).
    std::string gameName;
    ZipScore score;                   // the match score and the ==, xx and ?? counts
    int gameIndex = -1;               // the best candidate's game; -1 when nothing matched
    uint32_t resultCode = ResultNone; // what the scan left on the game
    RowColour colour = RowColour::Unknown;
    // The New Filename shows what a scan proposed: "perfect!", the game, or "no good
    // matches" when gameName is empty. Cleared by a rename; the score stays until the
    // next scan.
    bool scanned = false;
    bool perfect = false; // the zip is its game, exactly: "perfect!"
    bool marked = false;  // the game carries the marker date: the colour is tinted
    // Why the last scan could not read the zip (it then matches nothing); Ok when it could.
    Status readStatus;
};

struct Session {
    std::string datPath;        // the DAT file loaded or being built
    std::string currentZipName; // the zip shown in the contents view
    DatCatalog catalog;
    IgnoreList ignoreList;
    // The entries of the current zip with their pairing statuses: left by the last scan or
    // by the contents view.
    ZipEntryTable zipEntries;
    // The records of the zip list's rows, by row id.
    std::unordered_map<RowId, ZipRecord> zipRecords;
    // Where the update pack lies: asked at the first fix of the run, kept until it ends.
    std::string updatePackFolder;
};

} // namespace qm
