#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the program knows about the collection during one run: the catalogue and where it
// came from, the ignore list, and the zip it looked at last.
#include "catalogue/DatCatalog.h"
#include "matching/IgnoreList.h"
#include "matching/ZipEntryMatch.h"
#include "matching/ZipMatcher.h"
#include "platform/ListControl.h"
#include "views/ZipRecordStore.h"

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
    // The records of the zip list's rows, by row id.
    ZipRecordStore zipRecords;
    // Where the update pack lies: asked at the first fix of the run, kept until it ends.
    std::string updatePackFolder;
};

} // namespace qm
