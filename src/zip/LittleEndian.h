#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The little-endian fields of zip records, read from raw bytes, and the values of those
// fields that more than one reader looks for.
#include <cstdint>

namespace qm {

inline uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Le64(const unsigned char* p) {
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kAllOnes = 0xffffffff; // a 32-bit field whose value is in the zip64 extra
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

} // namespace qm
