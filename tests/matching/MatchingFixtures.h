#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogues and entry tables built in memory for the matching tests.
#include "catalogue/DatCatalog.h"
#include "matching/IgnoreList.h"
#include "matching/ZipEntryMatch.h"
#include "matching/ZipMatcher.h"
#include "support/CatalogFixture.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qm {

inline void PrintTo(const ZipScore& s, std::ostream* os) {
    *os << "{score " << s.score << ", matched " << s.matched << ", missing " << s.missing
        << ", extra " << s.extra << "}";
}

} // namespace qm

namespace qm::test {

struct FileSpec {
    std::string name;
    uint32_t crc;
    int32_t size = 1000;
};

// Adds a game with its files as the DAT reader would; fileCount defaults to the records.
inline int AddGame(DatCatalog& catalog, const std::string& name, const std::vector<FileSpec>& files,
                   int fileCount = -1) {
    std::vector<GameFileRecord> records;
    for (const FileSpec& file : files)
        records.push_back({file.name, file.size, file.crc, 0x210000});
    return AddGameRecords(catalog, name, records, fileCount);
}

// A matcher over a catalogue, ignore list and entry table of the test's own.
class MatcherTest : public ::testing::Test {
protected:
    DatCatalog catalog;
    IgnoreList ignoreList;
    ZipEntryTable zipEntries;
    std::string currentZipName;
    std::string zipFolder;
    ZipMatcher matcher{catalog, ignoreList, zipEntries, currentZipName, zipFolder};
};

inline ZipEntryMatch Entry(const std::string& name, uint32_t crc, uint32_t size = 1000) {
    ZipEntryMatch entry;
    entry.name = name;
    entry.crc = crc;
    entry.size = size;
    return entry;
}

// Files FILE01.DAT .. FILEnn.DAT with CRCs base+1 .. base+n.
inline std::vector<FileSpec> NumberedFiles(int count, uint32_t crcBase = 0x1000) {
    std::vector<FileSpec> files;
    for (int i = 1; i <= count; ++i)
        files.push_back({StrFormat("FILE%02d.DAT", i), crcBase + static_cast<uint32_t>(i)});
    return files;
}

inline ZipEntryTable EntriesFor(const std::vector<FileSpec>& files) {
    ZipEntryTable entries;
    for (const FileSpec& file : files)
        entries.push_back(Entry(file.name, file.crc, static_cast<uint32_t>(file.size)));
    return entries;
}

} // namespace qm::test
