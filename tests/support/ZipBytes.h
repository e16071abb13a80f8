#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian fields of hand-made zips, and the count rule as a test oracle: what the
// tests and the directory reader's fuzz target read out of raw zip bytes.
#include "zip/DirectoryRule.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::test {

inline void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
inline void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
inline uint32_t Get16(std::string_view s, size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
inline uint32_t Get32(std::string_view s, size_t at) {
    return Get16(s, at) | Get16(s, at + 2) << 16;
}

// The rule minizip does not keep: the records the end record (or the zip64 end record right
// before it) counts fill the directory exactly. True when they do, or when there is no plain
// end record to ask.
inline bool CountFillsDirectory(std::string_view zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    if (end == std::string_view::npos || zip.size() - end < 22)
        return true;
    uint64_t count = Get16(zip, end + 10), size = Get32(zip, end + 12), directoryEnd = end;
    if (end >= 20 && zip.substr(end - 20, 4) == "PK\x06\x07") {
        const uint64_t end64 = Get32(zip, end - 12) | uint64_t{Get32(zip, end - 8)} << 32;
        if (end64 < zip.size() && zip.size() - end64 >= 56 &&
            zip.substr(end64, 4) == "PK\x06\x06") {
            count = Get32(zip, end64 + 32) | uint64_t{Get32(zip, end64 + 36)} << 32;
            size = Get32(zip, end64 + 40) | uint64_t{Get32(zip, end64 + 44)} << 32;
            directoryEnd = end64;
        }
    }
    if (size > directoryEnd)
        return true;
    return DirectoryHoldsClaimedCount(zip.substr(directoryEnd - size, size), count);
}

} // namespace qm::test
