#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a text as the text view shows them. A line ends at LF, CR LF or a lone CR;
// a line longer than kTextLineWrap bytes goes on in the next display line, so no line the
// view draws is ever long. Only the start of every 64th line is kept: the index of a text
// of millions of short lines stays small, and any line is found by reading at most 63
// lines from the nearest kept start.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {

inline constexpr size_t kTextLineWrap = 1024;
// Tab stops lie every eight columns.
inline constexpr size_t kTabColumns = 8;

class TextLines {
public:
    // Reads `text` once; it must outlive the index.
    explicit TextLines(std::string_view text);

    // At least one: an empty text is one empty line, and a text that ends with a line end
    // has an empty last line.
    uint64_t Count() const { return count_; }
    // The bytes of line `index` without its line end; empty past the last line.
    std::string_view Line(uint64_t index) const;
    // The offset in the text of line `index`'s first byte.
    size_t Start(uint64_t index) const;
    // The line that holds the byte at `offset`; a line end belongs to the line it ends, and
    // offsets from the text's end on to the last line.
    uint64_t LineOf(size_t offset) const;
    // The most columns a line takes, tabs expanded.
    size_t MaxColumns() const { return maxColumns_; }

private:
    static constexpr uint64_t kStep = 64;
    // The line that starts at `start`: its length, and where the next one starts (npos
    // after the last line).
    size_t Next(size_t start, size_t& length) const;

    std::string_view text_;
    std::vector<size_t> starts_; // of lines 0, kStep, 2 * kStep, ...
    uint64_t count_ = 0;
    size_t maxColumns_ = 0;
};

// The columns `line` takes with tabs expanded to the next tab stop.
size_t TextColumns(std::string_view line);

} // namespace qm
