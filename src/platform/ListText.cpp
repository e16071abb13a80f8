// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ListText.h"

#include "util/StringUtil.h"

#include <algorithm>

namespace qm {

// Each entry runs from the cursor to the next ";": the name is everything before its first ","
// kept as written, and the width is AtoI of the rest. For example, "Color,0; name,150;" gives
// {"Color", 0} and {" name", 150}, and the trailing ";" leaves the cursor at the end. An entry
// without "," ends parsing, even when more entries follow it.
std::vector<ColumnSpec> ParseColumnSpec(std::string_view spec) {
    std::vector<ColumnSpec> columns;
    size_t cursor = 0;
    while (cursor < spec.size()) {
        size_t comma = spec.find(',', cursor);
        if (comma == std::string_view::npos)
            break;
        size_t end = spec.find(';', comma + 1);
        std::string_view width = spec.substr(
            comma + 1, end == std::string_view::npos ? std::string_view::npos : end - comma - 1);
        columns.push_back({std::string(spec.substr(cursor, comma - cursor)), AtoI(width)});
        // Without a ";" the width runs to the end of the spec, and that entry is the last.
        if (end == std::string_view::npos)
            break;
        cursor = end + 1;
    }
    return columns;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips leading spaces, then an optional sign, then an optional "0x", then reads hex digits up to
// the first byte that is not one. For example, "-1" reads 1 and negates it to 0xffffffff.
std::uint32_t ParseColourText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // "0x" is a prefix only when a hex digit follows; "0xg" reads as 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || HexDigit(text[i]) < 0)
        return 0;
    std::uint64_t value = 0;
    // Once the value passes 0xffffffff it stops growing, so the 64-bit sum never overflows. The
    // remaining digits are still consumed.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i)
        if (value <= 0xffffffffu)
            value = value * 16 + static_cast<std::uint64_t>(HexDigit(text[i]));
    // Too many digits saturate, as the C library's reading does.
    auto result = static_cast<std::uint32_t>(value > 0xffffffffu ? 0xffffffffu : value);
    // The negation wraps modulo 2^32.
    return negative ? 0u - result : result;
}

std::string FormatColourText(std::uint32_t colour) {
    return StrFormat("0x%x", colour);
}

// Only A to Z are folded; bytes of 0x80 and above keep their value.
static unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// A folded difference decides at once, and a length difference comes before any case difference.
// For example, "ab" against "Ab" gives 'a' 0x61 > 'A' 0x41, so caseOrder is -1 and "ab" sorts
// first. "Ab" against "abc" returns -1 on length, whatever the case.
int CompareListText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int caseOrder = 0;
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb)
            continue;
        unsigned char fa = FoldAscii(ca), fb = FoldAscii(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        if (caseOrder == 0)
            caseOrder = ca > cb ? -1 : 1; // the lower-case letter has the higher byte
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return caseOrder;
}

// The loop never runs on an empty text, so it returns true.
bool IsDigitsOnly(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// An empty cell counts as a number, and it sorts with the numbers as zero.
int CompareCells(std::string_view a, std::string_view b) {
    bool numericA = IsDigitsOnly(a), numericB = IsDigitsOnly(b);
    if (numericA != numericB)
        return numericA ? -1 : 1;
    if (numericA) {
        // Exact for any number of digits: drop leading zeros, then length, then digits.
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        int c = a.compare(b);
        // Reduces compare's result to -1, 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return CompareListText(a, b);
}

} // namespace qm
