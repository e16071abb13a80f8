#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Games added to a catalogue in memory, as the DAT reader adds them.
#include "catalogue/DatCatalog.h"
#include "util/StringUtil.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct GameFileRecord {
    std::string name; // "\\" between folders, as in the DAT
    int32_t size = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
};

// Adds a game with its file records in this order, the marker flag set as the reader sets
// it; fileCount defaults to the number of records. Returns the game's index.
inline int AddGameRecords(DatCatalog& catalog, const std::string& name,
                          const std::vector<GameFileRecord>& files, int fileCount = -1) {
    const int index = catalog.gameCount;
    DatGame& game = catalog.games[index];
    game.name = name;
    int position = 0;
    for (const GameFileRecord& file : files)
        catalog.AddFileRecord(file.name, file.size, file.dosDateTime, StrFormat("%08x", file.crc),
                              index, position++);
    game.fileCount = fileCount < 0 ? position : fileCount;
    game.flags = !files.empty() && files.back().dosDateTime == DatMarkerDate ? DatGameMarked : 0;
    ++catalog.gameCount;
    catalog.loaded = true;
    return index;
}

} // namespace qm::test
