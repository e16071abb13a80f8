// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/DatView.h"

#include "catalogue/DatReader.h"
#include "matching/ZipEntryMatch.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"

#include <algorithm>

namespace qm {

namespace {

// Positions of the DAT-view list's cells; FillDatView adds them in this order, and the lookups
// read a game's name from kDatName.
enum DatListColumn { kDatColour = 0, kDatName = 1, kDatCount = 2 };

// Walks the games in map order and returns the first whose name matches exactly, or null; games
// sharing a name all resolve to that first one.
const DatGame* FirstGameNamed(const DatCatalog& catalog, const std::string& name) {
    for (const auto& [index, game] : catalog.games)
        if (game.name == name)
            return &game;
    return nullptr;
}

} // namespace

Status LoadDat(Workspace& app, Ui& ui, Progress& progress) {
    progress.Show("Loading .dat file...", "");
    std::string problem;
    uint64_t longLine = 0;
    // `problem` is shown for Damaged and `longLine` for TooLarge; any other failure gets the
    // generic open message.
    Status status = ReadDatFile(app.catalog, app.datPath, &problem, &longLine);
    // Shifting by 20 gives kMaxDatLineLength in whole MiB, rounded down.
    if (status.code() == StatusCode::Damaged)
        ui.ShowWarning("Failed to read dat file:" + app.datPath + "\r\n" + problem);
    else if (status.code() == StatusCode::NotADat)
        ui.ShowWarning("This .dat file is weird.  Couldn't locate header information.");
    else if (status.code() == StatusCode::TooLarge)
        ui.ShowWarning(StrFormat("This .dat file is weird.  Line %llu is longer than %zu MiB.\r\n"
                                 "No catalogue is loaded.",
                                 static_cast<unsigned long long>(longLine),
                                 kMaxDatLineLength >> 20));
    else if (!status)
        ui.ShowWarning("Failed to open dat file:" + app.datPath +
                       "\r\nGo to settings to browse to your .dat file.");
    // Whatever the read returned, the progress window closes and the view is emptied and marked
    // unfilled, so the next ToggleDatView rebuilds it from the catalogue now loaded.
    progress.Close();
    app.datViewFilled = false;
    app.datList.DeleteAllItems();
    return status;
}

void FillDatView(Workspace& app) {
    ListControl& list = app.datList;
    list.DeleteAllItems();
    for (const auto& [index, game] : app.catalog.games) {
        // Unnamed games get no row, so no row's name cell is ever empty.
        if (game.name.empty())
            continue;
        list.AddItem(
            {ColourText((game.flags & DatGameMarked) ? RowColour::MarkedGame : RowColour::Unknown),
             game.name, StrFormat("%d", game.fileCount)});
    }
    app.datViewFilled = true;
    // Sorting follows filling, so rows end up in name order whatever the catalogue's game order.
    list.SortItems(kDatName, true);
}

int ToggleDatView(Workspace& app) {
    app.datViewOn = !app.datViewOn;
    // The file list is emptied on both switches; switching off returns -1 at once.
    ClearFileList(app);
    if (!app.datViewOn)
        return -1;

    // The game the selected zip matched; a perfect zip, or one without a good match, is
    // looked for under its own Filename.
    std::string name;
    const int zipRow = app.zipList.GetNextSelected();
    if (zipRow >= 0) {
        if (const ZipRecord* record = FindZipRecord(app, zipRow)) {
            name = NewFilenameText(app, zipRow);
            if (record->perfect || (record->scanned && !record->named))
                name = ZipPathAt(app, zipRow);
        }
    }
    if (!app.datViewFilled)
        FillDatView(app);

    ListControl& list = app.datList;
    // Only the first min(row count, gameCount) rows are deselected and searched, and the last
    // matching row wins; with no zip selected `name` stays empty and, since no row has an empty
    // name, nothing is found.
    const int rows = std::min(list.GetItemCount(), app.catalog.gameCount);
    int found = -1;
    for (int row = 0; row < rows; ++row) {
        list.SetSelected(row, false);
        if (list.GetItemText(row, kDatName) == name)
            found = row;
    }
    if (found < 0)
        return -1;
    // Selecting must come before ShowGameFiles, which reads the game from the first selected row.
    list.EnsureVisible(found);
    list.SetSelected(found, true);
    ShowGameFiles(app);
    return found;
}

void ShowGameFiles(Workspace& app) {
    const int row = app.datList.GetNextSelected();
    if (row < 0)
        return;
    const DatGame* game = FirstGameNamed(app.catalog, app.datList.GetItemText(row, kDatName));
    if (!game)
        return;
    // The file list is cleared only once a game is found; no selection or an unknown name leaves
    // it as it was.
    ClearFileList(app);
    for (const auto& [fileIndex, file] : game->files) {
        SplitName split = SplitExtension(file.name());
        // Catalogue files are black rows with no status or target; the CRC is plain "%x" without
        // zero padding, unlike the "%08x" of zip entries.
        FileRow record{FileRowKind::GameFile,
                       fileIndex,
                       0,
                       "",
                       {ColourText(RowColour::Unknown), std::move(split.base),
                        std::move(split.extension), StrFormat("%d", file.size),
                        FormatDosDate(file.dosDateTime), StrFormat("%x", file.crc)}};
        const int row = app.fileList.AddItem(record.texts);
        // Keyed by row id, which FileRowAt recovers from a row index.
        app.fileRows.emplace(app.fileList.GetItemId(row), std::move(record));
    }
}

} // namespace qm
