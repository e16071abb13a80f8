// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ListText.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using namespace qm;

namespace qm {
// Lets gtest print a ColumnSpec as its name and width in failure messages. gtest looks it up in
// ColumnSpec's namespace.
static void PrintTo(const ColumnSpec& c, std::ostream* os) {
    *os << '"' << c.name << "\"," << c.width;
}
} // namespace qm

// Entries are split at ';'. A name runs to the next ',' and keeps any leading space, and the width
// is read as atoi reads it. Parsing stops at the first entry that has no ','.
TEST(ColumnSpec, Grammar) {
    struct Case {
        const char* spec;
        std::vector<ColumnSpec> columns;
    } cases[] = {
        {"Color,0; Filename,150; New Filename,200; Score,40; ==,30; xx,30; ??,30;",
         {{"Color", 0},
          {" Filename", 150},
          {" New Filename", 200},
          {" Score", 40},
          {" ==", 30},
          {" xx", 30},
          {" ??", 30}}},
        {"Color,0; name,80", {{"Color", 0}, {" name", 80}}},
        {"a,10;b", {{"a", 10}}},                 // an entry without "," ends the list
        {"a, 12px;b,x;", {{"a", 12}, {"b", 0}}}, // width as atoi reads it
        {"", {}},
        {"no comma at all", {}},
        {"a,10;;b,5", {{"a", 10}, {";b", 5}}}, // a name runs up to the next ","
        {"x,-3", {{"x", -3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColumnSpec(c.spec), c.columns) << c.spec;
}

// Leading spaces and an optional 0x or 0X are skipped, then hex digits are read up to the first
// other character. An empty or digitless text gives 0, and a value wider than 32 bits saturates at
// 0xffffffff.
TEST(ColourText, ReadsAsHexadecimal) {
    struct Case {
        const char* text;
        std::uint32_t colour;
    } cases[] = {
        {"0x0000ff", 0x0000ff},
        {"0x009900", 0x009900},
        {"0xA0522D", 0xA0522D},
        {"0x779900", 0x779900},
        {"0xffffffff", 0xffffffff},
        {"ff", 0xff},
        {"  0X1a", 0x1a},
        {"", 0},
        {"black", 0xb}, // "b" is a digit
        {"xyz", 0},
        {"0x", 0},
        {"0xg", 0},
        {"12zz", 0x12},
        {"0x123456789", 0xffffffff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseColourText(c.text), c.colour) << c.text;
}

TEST(ColourText, MarkedTintRoundTrips) {
    // A marked game's row gets 0x770000 OR-ed in and written back as "0x%x".
    EXPECT_EQ(FormatColourText(ParseColourText("0x009900") | 0x770000), "0x779900");
    EXPECT_EQ(FormatColourText(ParseColourText("") | 0x770000), "0x770000");
    // ColourToRgb takes the low byte first, so 0x4d7cc9 comes out as c9, 7c, 4d.
    EXPECT_EQ(ColourToRgb(ParseColourText("0x0000ff")), (Rgb{0xff, 0, 0}));
    EXPECT_EQ(ColourToRgb(ParseColourText("0x4d7cc9")), (Rgb{0xc9, 0x7c, 0x4d}));
}

// Reduces a comparison to -1, 0 or 1, so only its sign is checked.
static int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Digit-only texts and the empty text compare by value and come before any other text, so -1 sorts
// as text after 5. Other texts compare ignoring case; when they are equal that way, the first case
// difference puts lower case first.
TEST(CellComparison, Table) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"9", "85", -1},
        {"100", "85", 1},
        {"007", "7", 0},
        {"", "0", 0}, // the empty text counts as the number 0
        {"", "1", -1},
        {"99999999999999999999", "99999999999999999998", 1}, // no overflow
        {"ab", "Ab", -1},
        {"Ab", "b", -1},
        {"ab", "b", -1},
        {"_x", "a.zip", -1},
        {"GAME", "game", 1},
        {"a", "ab", -1},
        {"abc", "abc", 0},
        {"aB", "Ab", -1},    // the first case difference decides
        {"12", "12abc", -1}, // numbers come before other texts
        {"5", "-1", -1},
        {"", "GAME", -1},
        {"1980/01/01 00:00:00", "1980/01/02 00:00:00", -1},
        {"\xe4", "z", 1}, // bytes above ASCII compare as unsigned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareCells(c.a, c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must reverse the sign.
        EXPECT_EQ(Sign(CompareCells(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
    }
}

// Works like atoi: optional spaces and sign, then digits up to the first other character. It gives
// 0 when the sign is not followed directly by a digit, and clamps to the int range on overflow.
TEST(StringUtil, AtoI) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"12abc", 12},
                 {"abc", 0},
                 {"  -40", -40},
                 {"+7", 7},
                 {"", 0},
                 {" 150", 150},
                 {"- 3", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(AtoI(c.text), c.value) << c.text;
}
