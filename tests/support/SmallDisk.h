#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A folder that fills up after a few bytes, for the tests of what a full disk does: a small
// tmpfs mounted on it where the process may mount one, otherwise the process's file-size
// limit stands in (writes past it fail with "File too large").
#include <cstddef>
#include <string>

namespace qm::test {

class SmallDisk {
public:
    // Makes `folder` (which must not exist yet) with room for about `bytes`.
    SmallDisk(std::string folder, size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // From here on writes run out of room; files written before Arm fit. The file-size
    // limit is process-wide, so it is set only between Arm and Disarm.
    void Arm();
    void Disarm();

    bool mounted() const { return mounted_; }
    // What a write that found no room fails with.
    std::string FullText() const;

private:
    std::string folder_;
    size_t bytes_;
    bool mounted_ = false;
    bool armed_ = false;
    unsigned long long savedLimit_ = 0;
};

} // namespace qm::test
