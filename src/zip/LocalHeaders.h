#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The local headers of a zip's entries, checked against its central directory in the order
// they lie in the file: each must be where its record says, name the same entry with the
// same method (and, without a data descriptor, the same CRC and sizes), lie outside the
// entries before it and leave room for its data; a data descriptor must carry the record's
// CRC. Extraction (ZipReader) and deep verification (ZipVerify) both walk them so, and
// neither reads the data of an entry whose header is not sound.
#include "zip/ZipDirectory.h"
#include "zip/ZipInflate.h"
#include "zip/ZipSource.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

class LocalHeaderWalk {
public:
    // The walk of `directory`'s entries over `source`, both kept by the caller.
    LocalHeaderWalk(const ZipDirectory& directory, ZipSource& source);

    // The indexes of the entries in the order their local headers lie in the file (the
    // directory's order among equal offsets): the order in which Check takes them.
    static std::vector<uint32_t> FileOrder(const std::vector<ZipDirectoryEntry>& entries);

    // Checks the local header of `entry`, the next one in file order; `nextHeader` is where
    // the one after it begins (or the directory), so that the headers of small entries are
    // read together. On success `data` says where its data lies and what it must unpack
    // to; otherwise the problem (UnsupportedMethod for data that cannot be unpacked,
    // Unreadable when a read failed).
    std::optional<EntryProblem> Check(const ZipDirectoryEntry& entry, uint64_t nextHeader,
                                      EntryData& data);

private:
    std::optional<EntryProblem> CheckDescriptor(const ZipDirectoryEntry& entry, uint64_t dataEnd);

    const ZipDirectory& directory_;
    ZipSource& source_;
    ByteBuffer piece_;
    // Where the data of the entry checked last ended. An entry that begins before it shares
    // bytes with another, which is how zip bombs multiply their data, and is not unpacked.
    uint64_t coveredUntil_ = 0;
};

} // namespace qm
