#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Small zips with chosen entry names, dates and contents in one call, for tests that need
// real archives; the bytes come from RawZipBuilder.
#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

// 2010/04/10 12:00:00
constexpr uint32_t FixtureDosDate = 0x3C8A6000;

struct ZipFixtureEntry {
    std::string name; // as stored, "/" between folders; a name ending in "/" is a folder
    std::string data;
    uint32_t dosDateTime = FixtureDosDate;
};

// Creates (or replaces) the zip with deflated files and stored folder entries.
void WriteZipFixture(const std::string& path, const std::vector<ZipFixtureEntry>& entries);

} // namespace qm::test
