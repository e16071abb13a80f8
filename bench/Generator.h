#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a synthetic collection of DOS-game zips for the benchmarks: realistic zip and entry
// names, a few to a few dozen small entries each, all fixed by a seed number.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::bench {

struct GeneratedEntry {
    std::string name; // as stored in the zip, "/" between folders; folders end in "/"
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
};

struct GeneratedZip {
    std::string path;                    // full path on disk
    std::string relativePath;            // below the collection folder
    std::vector<GeneratedEntry> entries; // in stored order
};

struct GeneratorOptions {
    int zipCount = 1000;
    uint32_t seed = 1;
    int minEntries = 3;
    int maxEntries = 36;
    int subfolders = 0; // spread the zips over this many subfolders (0: all in the folder)
    // The first zips are made but not written (they are there already): a larger collection
    // continues a smaller one of the same seed.
    int unwritten = 0;
};

// Creates `folder` if needed and writes the zips; returns them in the order written.
// Throws std::runtime_error when a zip cannot be written.
std::vector<GeneratedZip> GenerateCollection(const std::string& folder,
                                             const GeneratorOptions& options);
std::vector<GeneratedZip> GenerateCollection(const std::string& folder, int zipCount,
                                             uint32_t seed = 1);

// Total number of entries of a generated collection.
size_t CountEntries(const std::vector<GeneratedZip>& zips);

} // namespace qm::bench
