// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ListPrinter.h"

#include "platform/ListControl.h"
#include "util/StringUtil.h"

#include <algorithm>

namespace qm {

// Writes the bytes by their count from size(), so a zero byte inside the text is written as well
// instead of ending it.
static void PutText(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// Appends the whole text at once when IsControlByte accepts none of its bytes; otherwise each such
// byte becomes four characters, a backslash, "x" and two lowercase hex digits. For a tab (0x09),
// byte >> 4 is 0 and byte & 15 is 9, giving "\x09"; 0x7F gives "\x7f".
static void AppendTabSeparatedCell(std::string& out, std::string_view text) {
    if (!HasControlByte(text)) {
        out.append(text);
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    for (char c : text) {
        if (IsControlByte(c)) {
            const auto byte = static_cast<unsigned char>(c);
            const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
            out.append(escaped, sizeof escaped);
        } else {
            out += c;
        }
    }
}

// Returns a copy unchanged in the common case and builds a new string only when a byte needs
// escaping.
std::string TabSeparatedCell(const std::string& text) {
    if (!HasControlByte(text))
        return text;
    std::string cell;
    AppendTabSeparatedCell(cell, text);
    return cell;
}

// Replaces byte for byte, so the cell keeps its length; PrintAligned measures its widths on the
// raw cells and relies on this to keep its padding count from going below zero.
std::string TerminalCell(const std::string& text) {
    std::string cell = text;
    for (char& c : cell)
        if (IsControlByte(c))
            c = '?';
    return cell;
}

// Only the headings are trimmed; cells are kept as the control returns them. Every row gets
// exactly GetColumnCount() cells, and GetItemCount() is asked again on each pass.
PrintedList CollectRows(const ListControl& list) {
    PrintedList printed;
    const int columns = list.GetColumnCount();
    for (int c = 0; c < columns; ++c)
        printed.headings.push_back(TrimLeft(list.GetColumnName(c)));
    for (int row = 0; row < list.GetItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int c = 0; c < columns; ++c)
            cells.push_back(list.GetItemText(row, c));
        printed.rows.push_back(std::move(cells));
    }
    return printed;
}

// Cells {"a","b","c"} with count 2 give "a\tb\n"; cells {"a"} with count 3 give "a\t\t\n".
std::string TabSeparatedLine(const std::vector<std::string>& cells, size_t count) {
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            line += '\t';
        if (i < cells.size())
            line += TabSeparatedCell(cells[i]);
    }
    line += '\n';
    return line;
}

// The number of headings fixes the cell count of every line, rows included.
void PrintTabSeparated(std::FILE* out, const PrintedList& list) {
    const size_t count = list.headings.size();
    PutText(out, TabSeparatedLine(list.headings, count));
    for (const auto& row : list.rows)
        PutText(out, TabSeparatedLine(row, count));
}

// Builds the same text as the PrintedList overload without first keeping all rows in memory. The
// 4096 extra bytes let one row overshoot the 64 KiB mark without the buffer growing.
void PrintTabSeparated(std::FILE* out, const ListControl& list) {
    // Line after line into one buffer, written out in large pieces.
    constexpr size_t kPiece = 1 << 16;
    std::string text;
    text.reserve(kPiece + 4096);
    const int columns = list.GetColumnCount();
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            text += '\t';
        AppendTabSeparatedCell(text, TrimLeft(list.GetColumnName(c)));
    }
    text += '\n';
    for (int row = 0; row < list.GetItemCount(); ++row) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += '\t';
            AppendTabSeparatedCell(text, list.ItemText(row, c));
        }
        text += '\n';
        // Flushes only after a whole row, so each write ends at a line break; the last, possibly
        // empty, remainder is written after the loop.
        if (text.size() >= kPiece) {
            PutText(out, text);
            text.clear();
        }
    }
    PutText(out, text);
}

// Column 0 is never printed and gets no width. Each other column is as wide as its longest heading
// or cell, measured before TerminalCell, which keeps lengths.
void PrintAligned(std::FILE* out, const PrintedList& list) {
    // Column 0 holds the colour, which is shown as the colour itself, as in the window.
    const size_t columns = list.headings.size();
    std::vector<size_t> widths(columns, 0);
    for (size_t c = 1; c < columns; ++c) {
        widths[c] = list.headings[c].size();
        for (const auto& row : list.rows)
            if (c < row.size())
                widths[c] = std::max(widths[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        for (size_t c = 1; c < columns; ++c) {
            const std::string cell = c < cells.size() ? TerminalCell(cells[c]) : std::string();
            PutText(out, cell);
            // Pads with two spaces beyond the column width, except after the last column, so lines
            // end without blanks. With widths[c] 5 and cell "abc", 5 - 3 + 2 gives 4 spaces.
            if (c + 1 < columns)
                PutText(out, std::string(widths[c] - cell.size() + 2, ' '));
        }
    };
    // The heading line is bold (SGR 1) and reset (SGR 0) before its line break.
    PutText(out, "\x1b[1m");
    line(list.headings);
    PutText(out, "\x1b[0m\n");
    for (const auto& row : list.rows) {
        // An empty row, or a colour word of 0, writes no colour escape, so the terminal's own
        // colour applies.
        const uint32_t colour = row.empty() ? 0 : ParseColourText(row[0]);
        // Black is the window's plain text colour: the terminal's own text colour stands in.
        const bool tinted = colour != 0;
        if (tinted) {
            const Rgb rgb = ColourToRgb(colour);
            PutText(out, StrFormat("\x1b[38;2;%d;%d;%dm", rgb.red, rgb.green, rgb.blue));
        }
        line(row);
        if (tinted)
            PutText(out, "\x1b[0m");
        std::fputc('\n', out);
    }
}

} // namespace qm
