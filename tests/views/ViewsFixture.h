#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogues and zips for the tests of the collection scan, the contents view and the DAT
// view, made in a temporary folder.
#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "support/CatalogFixture.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "views/CollectionScan.h"
#include "views/Session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

// One file of a zip or of a catalogue game. A name ending in "\\" is a folder.
struct TestFile {
    std::string name; // "\\" between folders, as in the DAT
    std::string content;
    uint32_t dosDateTime = 0x2A2F6000; // 2001/01/15 12:00:00
};

inline uint32_t CrcOf(const std::string& content) {
    return Crc32(content);
}

// Writes a zip with the files in this order ("\\" stored as "/").
inline void MakeZip(const std::string& path, const std::vector<TestFile>& files) {
    RawZipBuilder zip;
    for (const TestFile& file : files) {
        std::string name = file.name;
        for (char& c : name)
            if (c == '\\')
                c = '/';
        RawZipEntry& entry = zip.AddStored(name, file.content);
        entry.dosDateTime = file.dosDateTime;
        if (!name.empty() && name.back() == '/')
            entry.externalAttributes = 0x10;
    }
    zip.WriteTo(path);
}

// Adds a game to the catalogue as the DAT reader would, marker flag included.
inline int AddGame(DatCatalog& catalog, const std::string& name,
                   const std::vector<TestFile>& files) {
    std::vector<GameFileRecord> records;
    for (const TestFile& file : files)
        records.push_back({file.name, static_cast<int32_t>(file.content.size()),
                           CrcOf(file.content), file.dosDateTime});
    return AddGameRecords(catalog, name, records);
}

// Ten files "FILE0.DAT" .. "FILE9.DAT" with distinct contents.
inline std::vector<TestFile> TenFiles(const std::string& tag) {
    std::vector<TestFile> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(
            {"FILE" + std::to_string(i) + ".DAT", tag + " content " + std::to_string(i)});
    return files;
}

// The cells of a list row.
inline std::vector<std::string> RowTexts(const ListControl& list, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < list.GetColumnCount(); ++c)
        cells.push_back(list.GetItemText(row, c));
    return cells;
}

// Adds a zip-list row as a scan leaves it, by its New Filename: "" not scanned, "perfect!",
// "no good matches", or the name of the game it matched; returns the row.
inline int AddScannedRow(Workspace& app, const std::string& filename,
                         const std::string& newFilename) {
    const int row = app.zipList.AddItem({"0x000000", filename, newFilename, "", "", "", ""});
    ZipRecord& record = ZipRecordOf(app, row);
    record.scanned = !newFilename.empty();
    record.named = record.scanned && newFilename != kNoGoodMatchesText;
    record.perfect = newFilename == kPerfectText;
    if (record.named)
        record.score = {100, 0, 0, 0};
    return row;
}

// An application with the three lists set up as the window sets them up.
struct ViewsApp {
    ViewsApp() {
        app.zipList.SetHeadings(kZipListColumns);
        app.fileList.SetHeadings(kFileListColumns);
        app.datList.SetHeadings(kDatListColumns);
        app.zipFolder = dir.Sub() + "/";
    }
    std::string ZipPath(const std::string& relative) const { return app.zipFolder + relative; }

    TempDir dir;
    CMainApp app;
    ZipMatcher matcher{app};
};

} // namespace qm::test
