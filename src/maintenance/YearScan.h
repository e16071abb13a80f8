#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Year Scan (beta!)": proposes for each selected zip a name that carries the game's year,
// the latest year from 1980 to 1999 written in any of its files. Changes no file: the
// proposal goes into the row's New Filename column only.
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

struct Workspace;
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

// The command: for every selected zip-list row, in row order, reads every file of the zip
// and, when a year was found, writes the proposal into the row's New Filename; Filename,
// colour and score stay. A zip that cannot be read shows "Error unzipping file! " with its
// Filename and ends the command (rows before keep their proposals): false then.
bool YearScanSelected(Workspace& app, Ui& ui);

} // namespace qm
