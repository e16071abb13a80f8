// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "app/CMainApp.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "views/DatView.h"

namespace qm::fuzz {

namespace {

std::FILE* NullOutput() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// One application for every run: a new catalogue sets up its large CRC index each time,
// which would cost more than the load of a small DAT. Each run starts from an empty one.
CMainApp& FreshApp() {
    static CMainApp* app = [] {
        auto* made = new CMainApp;
        made->datList.SetHeadings(kDatListColumns);
        made->fileList.SetHeadings(kFileListColumns);
        made->zipList.SetHeadings(kZipListColumns);
        return made;
    }();
    app->catalog.Clear();
    app->catalog.header = DatHeader();
    app->catalog.loaded = false;
    app->datList.DeleteAllItems();
    app->fileList.DeleteAllItems();
    app->fileRows.clear();
    app->datViewFilled = false;
    return *app;
}

} // namespace

int DatReader(const uint8_t* data, size_t size) {
    CMainApp& app = FreshApp();
    app.datPath = WriteInput("in.dat", data, size);
    ConsoleUi ui(NullOutput());
    NullProgress progress;
    const Status status = LoadDat(app, ui, progress);
    if (!status && status.code() != StatusCode::NotADat)
        Broken("a DAT file that is there could not be read: " + status.Reason());
    if (!app.catalog.loaded)
        Broken("a read DAT does not count as loaded");

    FillDatView(app);
    // Every game read has a name, so every game gets its row.
    if (app.datList.GetItemCount() != app.catalog.gameCount ||
        static_cast<int>(app.catalog.games.size()) != app.catalog.gameCount)
        Broken("the DAT view does not show every game");
    for (const auto& [index, game] : app.catalog.games)
        if (game.name.empty() || static_cast<int>(game.files.size()) != game.fileCount)
            Broken("a game without a name, or with files it does not count");

    // The files of the first and the last game, as a click in the DAT view shows them.
    if (app.datList.GetItemCount() > 0) {
        for (int row : {0, app.datList.GetItemCount() - 1}) {
            app.datList.ClearSelection();
            app.datList.SetSelected(row, true);
            ShowGameFiles(app);
        }
    }
    return 0;
}

} // namespace qm::fuzz
