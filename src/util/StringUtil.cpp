// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qm {

// Formats into a 256-byte stack buffer first; only a longer result takes a second pass into a
// string of exactly its size. The first pass uses a copy of args, because a va_list cannot be read
// twice; the second pass uses args itself.
std::string StrFormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // vsnprintf gives a negative count on an encoding error, and the result is then empty.
    if (n < 0)
        return {};
    // n does not count the terminating NUL, so an n of exactly 256 did not fit.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One more byte for the NUL that vsnprintf writes; it is cut off afterwards.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string StrFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = StrFormatV(format, args);
    va_end(args);
    return out;
}

// ASCII only: every byte outside A-Z, including UTF-8 bytes, stays as it is, so results never
// depend on the locale.
static char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Reads like atoi but cannot overflow. It skips leading spaces, takes an optional sign, and reads
// digits up to the first non-digit. Once the value passes 2147483648 it stops growing, and the end
// result is clamped. So "-2147483648" gives INT_MIN, "99999999999" gives INT_MAX, and "abc" gives
// 0.
int AtoI(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value <= 2147483648LL)
            value = value * 10 + (text[i] - '0');
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp(value, -2147483648LL, 2147483647LL));
}

// Succeeds only when a digit follows the optional spaces and sign, so "" and "-" fail and leave
// value unchanged. Text after the digits is accepted: "12ab" gives 12.
bool ScanInt(std::string_view text, int& value) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    value = AtoI(text);
    return true;
}

// Only '/' counts as a separator. A path without one is returned whole, and a trailing slash gives
// an empty name.
std::string_view FileNamePart(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TrimLeft(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && IsSpace(text[b]))
        ++b;
    return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && IsSpace(text[e - 1]))
        --e;
    return std::string(text.substr(0, e));
}

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

// Replaces left to right without overlap, so "aa" in "aaa" is replaced once. An empty `from` would
// match everywhere, so the text is returned as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// The C0 controls and DEL. Bytes from 0x80 up, such as those of UTF-8, do not count.
bool IsControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool HasControlByte(std::string_view text) {
    for (char c : text)
        if (IsControlByte(c))
            return true;
    return false;
}

} // namespace qm
