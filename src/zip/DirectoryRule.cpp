// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/DirectoryRule.h"

#include <cstring>

namespace qm {

bool DirectoryHoldsClaimedCount(uint64_t directorySize, uint64_t claimedCount,
                                const DirectoryBytes& read) {
    // The offset of the next record; it never passes directorySize, so the subtractions below
    // cannot wrap.
    uint64_t at = 0;
    for (uint64_t walked = 0; walked < claimedCount; ++walked) {
        if (directorySize - at < kCentralRecordFixedSize)
            return false; // the count claims more records than the directory holds
        unsigned char record[kCentralRecordFixedSize];
        if (!read(at, record, sizeof record))
            return false;
        // The central-directory signature "PK\1\2".
        if (record[0] != 'P' || record[1] != 'K' || record[2] != 1 || record[3] != 2)
            return false;
        auto u16 = [&record](size_t i) {
            return uint64_t(record[i]) | uint64_t(record[i + 1]) << 8;
        };
        // Bytes 28, 30 and 32 hold the name, extra-field and comment lengths. A record with a
        // 10-byte name and nothing else takes 56 bytes.
        const uint64_t length = kCentralRecordFixedSize + u16(28) + u16(30) + u16(32);
        if (directorySize - at < length)
            return false;
        at += length;
    }
    // Records the count leaves out are as wrong as records it claims in vain.
    return at == directorySize;
}

bool DirectoryHoldsClaimedCount(std::string_view directory, uint64_t claimedCount) {
    return DirectoryHoldsClaimedCount(
        directory.size(), claimedCount,
        [&directory](uint64_t offset, unsigned char* out, size_t size) {
            // Compared by subtraction, so offset + size can never overflow.
            if (offset > directory.size() || directory.size() - offset < size)
                return false;
            std::memcpy(out, directory.data() + offset, size);
            return true;
        });
}

bool DirectoryHoldsWrappedCount(std::string_view directory, uint16_t field, uint64_t& count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
    uint64_t at = 0, walked = 0;
    // The walk is bounded by the directory's size only, counting each record it passes.
    while (at < directory.size()) {
        if (directory.size() - at < kCentralRecordFixedSize)
            return false;
        const unsigned char* record = bytes + at;
        if (record[0] != 'P' || record[1] != 'K' || record[2] != 1 || record[3] != 2)
            return false;
        auto u16 = [record](size_t i) {
            return uint64_t(record[i]) | uint64_t(record[i + 1]) << 8;
        };
        const uint64_t length = kCentralRecordFixedSize + u16(28) + u16(30) + u16(32);
        if (directory.size() - at < length)
            return false;
        at += length;
        ++walked;
    }
    // With 65,537 records and field 1, 65,537 % 65,536 = 1 and the count holds. A directory that
    // stops partway through a record was already refused.
    if (walked % 0x10000 != field)
        return false;
    count = walked;
    return true;
}

} // namespace qm
