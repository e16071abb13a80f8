// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/RowColours.h"

namespace qm {

// Each colour maps to fixed text in 0x00BBGGRR order, so "0x0000ff" is red and "0x009900" green;
// colours sharing a hue return the same text.
const char* ColourText(RowColour colour) {
    switch (colour) {
    case RowColour::None:
        return "";
    case RowColour::Unknown:
        return "0x000000";
    case RowColour::Perfect:
        return "0x009900";
    case RowColour::Rename:
    case RowColour::NameMatch:
        return "0x006699";
    case RowColour::Missing:
    case RowColour::MissingFile:
        return "0x0000ff";
    case RowColour::Extra:
    case RowColour::OtherGame:
        return "0xff00ff";
    case RowColour::Both:
        return "0xA0522D";
    case RowColour::Differs:
        return "0x4d7cc9";
    case RowColour::CrcMatch:
        return "0x009999";
    case RowColour::Ignored:
        return "0x999999";
    case RowColour::MissingIgnored:
        return "0x9999ff";
    case RowColour::Warning:
    case RowColour::MarkedGame:
        return "0x042690";
    }
    // Reached only for a value outside the enumerators; it falls back to Unknown's black.
    return "0x000000";
}

} // namespace qm
