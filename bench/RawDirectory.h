#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The least work that lists a zip: the yardstick the zip reader and the scan are measured
// against.
#include <string>
#include <vector>

namespace qm::bench {

// Finds the end record in the file's tail, reads the whole central directory in one go and
// walks its headers. Returns the number of entries, -1 on error. `buffer` is reused.
int RawDirectoryWalk(const std::string& path, std::vector<unsigned char>& buffer);

} // namespace qm::bench
