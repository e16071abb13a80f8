#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers shared by the core. Text is bytes in the system's 8-bit code page.
#include <cstdarg>
#include <string>
#include <string_view>

namespace qm {

// printf-style formatting into a std::string (g++ 12 has no <format>).
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args);

// ASCII letters folded to lower case; other bytes unchanged.
std::string ToLower(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// White space is blank, tab, CR, LF, vertical tab and form feed.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
// The part of a path after its last "/" (all of it without one).
std::string_view FileNamePart(std::string_view path);
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// The same without a copy: a view into `text`.
std::string_view TrimView(std::string_view text);

// The decimal value of a text as the C library's atoi reads it: leading white space, an
// optional sign, digits; 0 without digits. Out-of-range values are clamped to int.
int AtoI(std::string_view text);

// Reads a decimal integer as sscanf's "%d" does: false, leaving `value` alone, when the
// text does not start (after white space and a sign) with a digit. Clamped to int.
bool ScanInt(std::string_view text, int& value);

// A byte below 0x20, or 0x7F: what a line of a text format cannot carry.
bool IsControlByte(char c);
bool HasControlByte(std::string_view text);

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace qm
