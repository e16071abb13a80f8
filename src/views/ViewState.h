#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The state of the three lists: the zip folder they show, the stores of their rows, and
// the switches and texts the window mirrors.
#include "platform/ListControl.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {

enum class FileRowKind {
    Warning,  // "Warning, all files inside folder": at most one, always first
    Entry,    // an entry of the zip; index into zipEntries
    Missing,  // a file of the game that the zip lacks; index into the game's files
    GameFile, // a catalogue file shown from the DAT view; index into the game's files
};

// What a file-list row stands for.
struct FileRow {
    FileRowKind kind = FileRowKind::Entry;
    int index = -1;
    uint32_t status = 0;            // the MatchStatus the row was coloured by
    std::string targetName;         // CrcOnly: the name the file should have; InOtherGame: the game
    std::vector<std::string> texts; // the cells of the row, colour first
};

struct ViewState {
    std::string zipFolder;         // the folder whose zips are listed, ends in a separator
    bool recursiveZipScan = false; // the main window's "Recursive" check box

    // The three lists of the main window: zip list, zip contents, DAT view.
    ListControl zipList;
    ListControl fileList;
    ListControl datList;
    // The DAT view has been filled since the catalogue was last loaded.
    bool datViewFilled = false;

    // The window mirrors its check boxes into these fields before it calls a command and
    // shows what a command leaves here.
    int zipCount = 0;              // zips listed by the last ListZips
    bool hideMatchingCrcs = false; // "Hide: matching CRCs" (1011)
    bool hideMissing = false;      // "Hide: missing" (1012)
    bool hideUnknown = false;      // "Hide: unknown" (1013)
    bool oneFolderWarning = false; // the file list shows the all-files-in-one-folder row
    bool datViewOn = false;        // the DAT-view list shows in place of the zip list
    std::string statusLine;        // the status line (1008) under the buttons
    // The zip the file list shows (relative to zipFolder) and its zip-list row: set when the
    // list is filled from a zip, cleared when it is emptied. The file-list commands act on
    // it, whichever rows are selected or were scanned since.
    std::string examinedZip;
    RowId examinedZipRow = kNoRow;
    // What the file list's rows are, by row id (FileRowAt).
    std::unordered_map<RowId, FileRow> fileRows;
};

} // namespace qm
