#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the rows of every list, by what they mean. A row keeps its colour as
// text in its column 0: "0x" and six hexadecimal digits of a colour word 0x00BBGGRR.
#include <cstdint>

namespace qm {

enum class RowColour : uint8_t {
    None,           // no colour code at all: drawn in the default black
    Unknown,        // black: not scanned, no good match, or a file unknown to the catalogue
    Perfect,        // green: zip or file exactly as the catalogue has it
    Rename,         // brown: contents perfect, the zip to be renamed
    Missing,        // red: files missing, none extra
    Extra,          // purple: extra files, none missing
    Both,           // blue: files missing and extra files
    Differs,        // yellow: nothing missing or extra, score below 100, named otherwise
    CrcMatch,       // olive: a file whose CRC matches and name does not
    NameMatch,      // brown: a file whose name matches and CRC does not
    OtherGame,      // purple: a file of another game of the catalogue
    Ignored,        // gray: a file the ignore list covers
    MissingFile,    // red: a file of the game that the zip lacks
    MissingIgnored, // light red: a missing file the ignore list covers
    Warning,        // dark red: the all-files-in-one-folder row
    MarkedGame,     // dark red: a DAT-view game whose last file carries the marker date
};

// The column-0 text of a colour ("0x009900"); empty for None.
const char* ColourText(RowColour colour);

// Added to a zip row's colour when its game carries the catalogue's marker date.
inline constexpr std::uint32_t kMarkedTint = 0x770000;

} // namespace qm
