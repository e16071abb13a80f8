#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for a zip's entry count that every reader of a central directory follows,
// so that the builder, the scan, the contents view and the extraction never see two
// different lists in one zip: the count is what the end record claims, and a directory
// that does not end where that many records end is damaged (the zip cannot be opened).
// ZipDirectory, the one reader of what a zip holds, applies it before it keeps a record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qm {

// Size of the fixed part of one central-directory record ("PK\1\2" and 42 bytes of fields).
inline constexpr size_t kCentralRecordFixedSize = 46;

// Copies `size` bytes from `offset` (0 is the directory's first byte) into `out`; false
// when they cannot be read.
using DirectoryBytes = std::function<bool(uint64_t offset, unsigned char* out, size_t size)>;

// Whether exactly `claimedCount` records, each with the central signature and its name,
// extra field and comment inside the directory, fill the `directorySize` bytes from the
// directory's start (the offset the end record gives) to its end (where the end record, or
// the zip64 end record, begins). Reads only the records' fixed parts; the walk is bounded
// by the directory's size, never by the count.
bool DirectoryHoldsClaimedCount(uint64_t directorySize, uint64_t claimedCount,
                                const DirectoryBytes& read);
// The same for a directory already in memory.
bool DirectoryHoldsClaimedCount(std::string_view directory, uint64_t claimedCount);

// The one exception, for a plain end record (no zip64 end record) whose 16-bit count field
// wrapped past 65,535 entries, as writers without zip64 end records leave it: the records
// that fill the directory exactly, when their number is the field modulo 65,536. Sets
// `count` to that number and returns true; false when the records do not fill the
// directory or their number is another.
bool DirectoryHoldsWrappedCount(std::string_view directory, uint16_t field, uint64_t& count);

} // namespace qm
