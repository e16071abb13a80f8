#pragma once
// What the program knows about the collection during one run: the catalogue and where it
// came from, the ignore list, and the zip it looked at last.
#include "catalogue/DatCatalog.h"
#include "matching/IgnoreList.h"
#include "matching/ZipEntryMatch.h"

#include <string>

namespace qm {

struct Session {
    std::string datPath;        // the DAT file loaded or being built
    std::string currentZipName; // the zip shown in the contents view
    DatCatalog catalog;
    IgnoreList ignoreList;
    // The entries of the current zip with their pairing statuses: left by the last scan or
    // by the contents view.
    ZipEntryTable zipEntries;
};

} // namespace qm
