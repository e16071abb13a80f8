#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Year Scan (beta!)": proposes for each selected zip a name that carries the game's year,
// the latest year from 1980 to 1999 written in any of its files. Changes no file: the
// proposal goes into the row's New Filename column only.
#include "views/CollectionScan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct Workspace;
class Progress;
class StopRequest;
class Ui;

// A year candidate: "19", then "8" or "9", then a digit. Its value is its four bytes as a
// big-endian number, so the greatest value is the latest year.
class YearFinder {
public:
    // Looks at the next piece of one file's data; candidates may span pieces.
    void Feed(std::string_view piece);
    // Starts a new file: a candidate never spans two files.
    void NextFile() { carried_ = 0; }
    bool found() const { return latest_ != 0; }
    // The latest year's four characters; empty when none was found.
    std::string Year() const;

private:
    void Take(unsigned char c);
    uint32_t window_ = 0; // the last four bytes seen, the newest in the low byte
    int carried_ = 0;     // how many of them belong to the current file (at most 4)
    uint32_t latest_ = 0;
};

// The proposal for a Filename and a year, a name in the zip's own folder: the Filename's
// file-name part lower-cased, cut before its first ".zip", then "_(", the year, ")" and
// ".zip". The rename commands apply it in the zip's sub-folder.
std::string YearProposal(const std::string& filename, const std::string& year);

// The command in two steps: the zips, taken from the selection on the window's thread
// (SelectedScanInputs), read on any thread; each proposal written into its row on the
// window's thread.
struct YearOutcome {
    RowId row = kNoRow;
    std::string filename;
    std::string proposal; // empty when no year was found
};
struct YearScanEnd {
    size_t done = 0;
    size_t total = 0;
    bool stopped = false;
    bool failed = false; // a zip could not be read (after its message)
};
// Reads the zips in order ("Looking for years..." and each Filename on `progress`) and hands
// each outcome to `done`. A zip that cannot be read shows "Error unzipping file! " with its
// Filename and ends the run. A stop ends it before the next zip, or inside a zip between
// pieces of its data (that zip then has no outcome).
YearScanEnd ComputeYearScan(const std::string& zipFolder, const ZipRowList& zips, Ui& ui,
                            Progress* progress, const StopRequest* stop,
                            const std::function<void(YearOutcome& outcome)>& done);
// Writes a proposal into its row (found by its id; a row gone meanwhile is left alone).
void ApplyYearOutcome(Workspace& app, const YearOutcome& outcome);

// The command: for every selected zip-list row, in row order, reads every file of the zip
// and, when a year was found, writes the proposal into the row's New Filename; Filename,
// colour and score stay. A zip that cannot be read shows "Error unzipping file! " with its
// Filename and ends the command (rows before keep their proposals): false then.
bool YearScanSelected(Workspace& app, Ui& ui);

} // namespace qm
