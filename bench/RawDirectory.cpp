// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawDirectory.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace qm::bench {

namespace {

uint32_t Le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// p[3] is widened before the shift by 24 so a high byte cannot overflow the int it would otherwise
// be promoted to.
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// Keeps the walk's result alive so the compiler cannot drop it.
volatile uint32_t rawDirectoryCrcs = 0;

int RawDirectoryWalk(const std::string& path, std::vector<unsigned char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    const off_t size = lseek(fd, 0, SEEK_END);
    // The end record is 22 bytes plus a comment of up to 65535, so it must lie within this tail.
    const size_t tail = static_cast<size_t>(std::min<off_t>(size, 22 + 65535));
    buffer.resize(tail);
    int entries = -1;
    if (tail >= 22 && pread(fd, buffer.data(), tail, size - static_cast<off_t>(tail)) ==
                          static_cast<ssize_t>(tail)) {
        // Walks backwards from tail - 22, the last offset where a whole record fits; for a 22-byte
        // tail only offset 0 is tried.
        for (size_t i = tail - 21; i-- > 0;) {
            const unsigned char* end = buffer.data() + i;
            if (Le32(end) != 0x06054b50)
                continue;
            // Bytes 12 and 16 of the end record hold the central directory's size and file offset.
            const uint32_t length = Le32(end + 12), offset = Le32(end + 16);
            std::vector<unsigned char> directory(length);
            if (pread(fd, directory.data(), length, offset) != static_cast<ssize_t>(length))
                break;
            entries = 0;
            uint32_t crcs = 0;
            // Each central header is 46 bytes plus the name, extra and comment lengths at bytes
            // 28, 30 and 32, with its CRC at byte 16; the walk stops at the first other signature.
            for (size_t p = 0; p + 46 <= length && Le32(&directory[p]) == 0x02014b50; ++entries) {
                crcs ^= Le32(&directory[p + 16]);
                p += 46 + Le16(&directory[p + 28]) + Le16(&directory[p + 30]) +
                     Le16(&directory[p + 32]);
            }
            rawDirectoryCrcs = rawDirectoryCrcs ^ crcs;
            break;
        }
    }
    close(fd);
    return entries;
}

} // namespace qm::bench
