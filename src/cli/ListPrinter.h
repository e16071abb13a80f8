#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a list the way the command line shows it: tab-separated text with the headings
// first, or, on a terminal, aligned columns in the rows' own colours.
#include <cstdio>
#include <string>
#include <vector>

namespace qm {

class ListControl;

struct PrintedList {
    std::vector<std::string> headings; // as the column spec names them, leading blanks trimmed
    std::vector<std::vector<std::string>> rows; // every cell, colour column first
};

// The headings and rows of a list control, in row order.
PrintedList CollectRows(const ListControl& list);

// A cell of tab-separated output: each byte below 0x20 and the byte 0x7F written as \xHH
// (a tab as \x09), so that no name can split a row; every other byte as it is, the
// backslash too (it separates folders inside zips).
std::string TabSeparatedCell(const std::string& text);
// A cell of aligned terminal output: the same bytes shown as "?", so that no name can move
// the cursor, change colours or retitle the terminal.
std::string TerminalCell(const std::string& text);

// One line of tab-separated output: `count` cells, each as TabSeparatedCell, a tab between
// two of them (also when they are empty), and LF. Missing cells are empty, extra ones
// dropped, so every line of a list has as many cells as its headings.
std::string TabSeparatedLine(const std::vector<std::string>& cells, size_t count);

// Tab-separated: one line of headings, then one line per row, cells as TabSeparatedCell.
void PrintTabSeparated(std::FILE* out, const PrintedList& list);
// The same for a list control, straight from its rows.
void PrintTabSeparated(std::FILE* out, const ListControl& list);

// Aligned columns, cells as TerminalCell; each row in 24-bit ANSI colour taken from its
// colour word 0x00BBGGRR.
void PrintAligned(std::FILE* out, const PrintedList& list);

} // namespace qm
