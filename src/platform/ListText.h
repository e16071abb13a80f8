#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Pure helpers behind every list: the column-spec grammar, the row-colour text and the
// comparison used when a column is sorted. Shared by the in-memory list and the window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Column specs of the three lists of the main window.
inline constexpr std::string_view kZipListColumns =
    "Color,0; Filename,150; New Filename,200; Score,40; ==,30; xx,30; ??,30;";
inline constexpr std::string_view kFileListColumns =
    "Color,0; name,80; type,40; size,70; date,70; crc,70";
inline constexpr std::string_view kDatListColumns = "Color,0; name,150; count,40";

struct ColumnSpec {
    std::string name; // kept as written, a blank after ";" included
    int width = 0;
    bool operator==(const ColumnSpec&) const = default;
};

// "name,width; name,width;..." An entry without "," ends the list.
std::vector<ColumnSpec> ParseColumnSpec(std::string_view spec);

// Colour word 0x00BBGGRR of a row, read from its column-0 text the way "%x" reads it
// ("0x" accepted); a text that is not hexadecimal gives black (0).
std::uint32_t ParseColourText(std::string_view text);
// "0x%x" of a colour word.
std::string FormatColourText(std::uint32_t colour);
// The colour text of a row that is not added to its list.
inline constexpr std::string_view kHiddenRowColour = "0xffffffff";

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};
inline Rgb ColourToRgb(std::uint32_t colour) {
    return {static_cast<std::uint8_t>(colour & 0xff), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour >> 16)};
}

// Text order of the lists, independent of the machine's locale: ASCII letters folded to
// lower case, byte by byte; texts equal so are ordered by their first case difference,
// lower case first ("ab" < "Ab" < "b"). Returns <0, 0 or >0.
int CompareListText(std::string_view a, std::string_view b);

// True for a text of decimal digits only; the empty text counts as digits.
bool IsDigitsOnly(std::string_view text);

// Ordering of two cells of a sort column: texts of digits only compare as numbers and
// come before all other texts, which compare by CompareListText. Returns <0, 0 or >0.
int CompareCells(std::string_view a, std::string_view b);

} // namespace qm
