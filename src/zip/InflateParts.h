#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// One large deflated entry inflated on several cores at once. Inflating is sequential by
// nature: each part after the first starts at a block that a search finds near its share of
// the data, decodes its first blocks without the 32 KiB that precede it (a byte it cannot know
// yet is kept as a reference into that window), and hands the rest to ISA-L once its own last
// 32 KiB are known. The part before it stops at that very block: a final empty block is put
// in its input there, and it must end exactly on it. The parts are joined in order, the
// references filled in and the CRC-32s combined.
//
// A part that finds no block (data that keeps referring back before the part, as text does)
// is taken over by the part before it, which goes on to the end of the data.
//
// This path only ever says "sound": anything it cannot settle (a stream that is broken, sizes
// or CRC-32 that disagree, a read that fails) leaves the entry to the inflate in one piece,
// which says what is wrong in its own words.
#include "util/StopRequest.h"
#include "zip/ZipInflate.h"
#include "zip/ZipSource.h"

#include <cstdint>

namespace qm {

enum class PartsVerdict {
    Sound,     // unpacked to exactly the size and CRC-32 stated, a valid stream to its last byte
    Unsettled, // not split, or something is amiss: unpack it in one piece
    Stopped,   // `stop` was requested
};

// Whether the build can inflate in parts (it needs ISA-L).
bool CanInflateInParts();

// Unpacks the deflated `data` of `source` in `parts` pieces at once (each on a thread of its
// own, the first on the caller's) without keeping what it unpacks. `bytesRead` receives the
// bytes the parts read from the file.
PartsVerdict InflateInParts(const ZipSource& source, const EntryData& data, int parts,
                            const StopRequest* stop, uint64_t& bytesRead);

} // namespace qm
