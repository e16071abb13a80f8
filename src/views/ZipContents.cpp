// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ZipContents.h"

#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Ui.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/FileUtils.h"
#include "zip/ZipDirectory.h"

#include <ctime>

namespace qm {

namespace {

// Adds a row to the file list and remembers it by its row id.
void AddFileRow(Workspace& app, FileRow row) {
    const int added = app.fileList.AddItem(row.texts);
    // Rows are remembered by row id, which FileRowAt looks up from a row index; emplace leaves an
    // existing record for that id in place.
    app.fileRows.emplace(app.fileList.GetItemId(added), std::move(row));
}

// The six cells in column order: colour, base name, extension, decimal size, DOS date, and the CRC
// in `crcFormat`.
std::vector<std::string> FileTexts(const std::string& colour, std::string_view fullName, int size,
                                   uint32_t dosDateTime, const char* crcFormat, uint32_t crc) {
    SplitName split = SplitExtension(fullName);
    return {colour,
            std::move(split.base),
            std::move(split.extension),
            StrFormat("%d", size),
            FormatDosDate(dosDateTime),
            StrFormat(crcFormat, crc)};
}

} // namespace

// Also forgets the examined zip, so ExaminedZipRow returns -1 and ReopenExaminedZip does nothing
// until a zip is filled again.
void ClearFileList(ViewState& app) {
    app.fileList.DeleteAllItems();
    app.fileRows.clear();
    app.oneFolderWarning = false;
    app.examinedZip.clear();
    app.examinedZipRow = kNoRow;
}

const FileRow* FileRowAt(const ViewState& app, int row) {
    auto found = app.fileRows.find(app.fileList.GetItemId(row));
    return found == app.fileRows.end() ? nullptr : &found->second;
}

std::string FindBuriedFolder(const std::string& zipPath) {
    ZipDirectory directory;
    // Empty when the zip cannot be read or has no buried folder.
    return directory.Read(zipPath) ? directory.buriedFolder() : "";
}

namespace {

// Fills the file list with the zip `zipName` (relative to zipFolder), measured against the
// game `gameName` (none when empty); `zipRow` is its zip-list row, kNoRow for none.
Status FillFromZip(Workspace& app, ZipMatcher& matcher, Ui& ui, const std::string& zipName,
                   const std::string& gameName, RowId zipRow) {
    // -1 when no name is given or the matcher finds no game of that name; then nothing is paired
    // and no missing rows are listed.
    const int gameIndex = gameName.empty() ? -1 : matcher.FindGameByName(gameName);
    const bool hasGame = gameIndex != -1;

    // Emptied before the read, so a zip that fails to open leaves at most the warning row.
    ClearFileList(app);
    // One read of the directory gives the entries and the buried folder.
    const std::string zipPath = app.zipFolder + zipName;
    ZipDirectory directory;
    const bool opened = directory.Read(zipPath).ok();
    const std::string& folder = directory.buriedFolder();
    // The warning row is added before any entry, so it is always the first row.
    if (!folder.empty()) {
        AddFileRow(app, {FileRowKind::Warning,
                         -1,
                         0,
                         "",
                         {ColourText(RowColour::Warning), kBuriedWarningText, folder, "", "", ""}});
        app.oneFolderWarning = true;
    }

    // A failed open returns NotAZip with the path; examinedZip stays cleared and currentZipName
    // keeps the previous zip.
    if (!opened) {
        ui.ShowWarning("There's something goofy with this file. - can't open it!");
        return Status(StatusCode::NotAZip, zipPath);
    }
    // The entries replace the session's zipEntries, which the pairing below updates in place.
    const int entryCount = ReadZipEntries(directory, app.zipEntries);
    app.statusLine = zipName + StrFormat(" - %d file(s)", entryCount);

    // The buried folder is the common folder the entry names are paired relative to.
    if (hasGame)
        matcher.PairEntries(gameIndex, entryCount, folder);

    for (int i = 0; i < entryCount; ++i) {
        ZipEntryMatch& entry = app.zipEntries[i];
        RowColour colour = RowColour::Unknown;
        // An unmatched entry of a paired zip is looked up across the whole catalogue by CRC; a hit
        // marks it InOtherGame, with that game's name as the target ShowFileInfo offers to switch
        // to.
        if (entry.status == Unmatched && hasGame) {
            // Only the CRC's own key: the first catalogue file with that CRC names the game.
            const DatCrcEntry* found = app.catalog.FindCrcRecord(entry.crc);
            if (found) {
                entry.targetName = app.catalog.games.at(found->gameIndex).name;
                entry.status = InOtherGame;
                colour = RowColour::OtherGame;
            }
        } else if (IsPerfect(entry.status)) {
            colour = RowColour::Perfect;
        } else if (IsCrcMatched(entry.status)) {
            colour = RowColour::CrcMatch;
        } else if (IsNameMatched(entry.status)) {
            colour = RowColour::NameMatch;
        }
        // Ignored overrides whatever colour the branches chose.
        if (entry.status == Ignored)
            colour = RowColour::Ignored;
        // Hidden entries get no row but keep their zipEntries slot; each row stores its table
        // index `i`, so rows still map back despite the gaps.
        if ((app.hideMatchingCrcs &&
             (colour == RowColour::Perfect || colour == RowColour::CrcMatch)) ||
            (app.hideUnknown && colour == RowColour::Unknown))
            continue;

        // The stored status is the one after the InOtherGame change above.
        AddFileRow(app, {FileRowKind::Entry, i, entry.status, entry.targetName,
                         FileTexts(ColourText(colour), entry.name, static_cast<int>(entry.size),
                                   entry.dosDateTime, "%08x", entry.crc)});
    }

    if (hasGame && !app.hideMissing) {
        const DatGame& game = app.catalog.games.at(gameIndex);
        // Statuses are read by position alongside the game's files in iteration order; a file past
        // their end counts as Unmatched.
        const std::vector<uint32_t>& statuses = matcher.FileStatuses();
        size_t position = 0;
        for (const auto& [fileIndex, file] : game.files) {
            const uint32_t status = position < statuses.size() ? statuses[position] : Unmatched;
            ++position;
            // Only files left Unmatched (missing) or Ignored get a row, red or light red.
            if (status != Unmatched && status != Ignored)
                continue;
            FileRow row{FileRowKind::Missing, fileIndex, status, "",
                        FileTexts(ColourText(status == Ignored ? RowColour::MissingIgnored
                                                               : RowColour::MissingFile),
                                  file.name(), file.size, file.dosDateTime, "%08x", file.crc)};
            // A file whose kFileName cell is empty gets no row.
            if (!row.texts[kFileName].empty())
                AddFileRow(app, std::move(row));
        }
    }

    // Set only after a successful fill, so the file-list commands act on this zip and its row.
    app.currentZipName = zipName;
    app.examinedZip = zipName;
    app.examinedZipRow = zipRow;
    return Status::Ok();
}

Status OpenZipRow(Workspace& app, ZipMatcher& matcher, Ui& ui, int row) {
    // Copies: the fill may change the row's texts.
    const std::string zipName = ZipPathAt(app, row);
    const std::string gameName = ContentsGameName(app, row);
    return FillFromZip(app, matcher, ui, zipName, gameName, app.zipList.GetItemId(row));
}

} // namespace

Status OpenZipContents(Workspace& app, ZipMatcher& matcher, Ui& ui) {
    const int selected = app.zipList.GetNextSelected();
    // No selection: nothing changes and Ok is returned.
    if (selected < 0)
        return Status::Ok();
    return OpenZipRow(app, matcher, ui, selected);
}

int ExaminedZipRow(Workspace& app) {
    if (app.examinedZip.empty())
        return -1;
    // Found by row id first; when that row is gone, the first row with the same path is taken and
    // its id remembered.
    int row = app.zipList.FindItem(app.examinedZipRow);
    if (row < 0) {
        // The row went, as when the zips are listed anew: the row of the same zip stands in.
        for (int r = 0; r < app.zipList.GetItemCount() && row < 0; ++r)
            if (ZipPathAt(app, r) == app.examinedZip)
                row = r;
        // -1 when no row shows the zip; examinedZip stays set.
        if (row < 0)
            return -1;
        app.examinedZipRow = app.zipList.GetItemId(row);
    }
    // A rename of the zip moves its row's Filename, and the zip shown with it.
    app.examinedZip = ZipPathAt(app, row);
    return row;
}

Status ReopenExaminedZip(Workspace& app, ZipMatcher& matcher, Ui& ui) {
    if (app.examinedZip.empty())
        return Status::Ok();
    const int row = ExaminedZipRow(app);
    if (row >= 0)
        return OpenZipRow(app, matcher, ui, row);
    // No row names a game for it any more: the zip alone.
    const std::string zipName = app.examinedZip;
    // With kNoRow stored, the next ExaminedZipRow finds no row by id and searches by path.
    return FillFromZip(app, matcher, ui, zipName, "", kNoRow);
}

void ShowFileInfo(Workspace& app, ZipMatcher& matcher, Ui& ui) {
    const FileRow* row = FileRowAt(app, app.fileList.GetNextSelected());
    if (!row)
        return;
    // Missing rows are explained by status; Warning and GameFile rows show nothing.
    const uint32_t status = row->status;
    if (row->kind == FileRowKind::Missing) {
        if (status == Ignored)
            ui.ShowInformation("According to the DAT, this file is missing from the scanned zip, "
                               "but it's in your ignore list so we don't really care.");
        else
            ui.ShowInformation("This zip is missing this file.");
        return;
    }
    if (row->kind != FileRowKind::Entry)
        return;

    if (status == InOtherGame) {
        // Copied because ReopenExaminedZip clears fileRows, which `row` points into.
        const std::string target = row->targetName;
        if (!ui.AskYesNo("This file is found in different zip in the DAT:\r\n" + target +
                         "\r\nSwitch to this zip?"))
            return;
        // The zip shown takes that game, not whichever row is selected now.
        const int zipRow = ExaminedZipRow(app);
        if (zipRow < 0)
            return;
        // The game is set on the examined zip's row, then the file list is rebuilt against it.
        SetRowGame(app, zipRow, target);
        ReopenExaminedZip(app, matcher, ui);
        return;
    }
    // Tested in this order: Ignored, perfect, CRC-only and name-only matches; anything else is an
    // unknown file.
    if (status == Ignored)
        ui.ShowInformation("This type of file is in your ignore list.");
    else if (IsPerfect(status))
        ui.ShowInformation("CRC and filename match target DAT file");
    else if (IsCrcMatched(status))
        ui.ShowInformation("This filename is incorrect according to the DAT file.\r\nShould be:" +
                           row->targetName);
    else if (IsNameMatched(status))
        ui.ShowInformation("CRC mismatch for this file. Filename is correct.");
    else
        ui.ShowInformation("The CRC of this file is not in the DAT.\r\nUnknown file");
}

void AddToIgnoreList(Workspace& app, const std::string& ignorePath, Ui& ui) {
    std::vector<IgnoreRowText> rows;
    // Every selected row's name, type and CRC cells go to AddRows as displayed, whatever kind the
    // row is.
    for (int row : app.fileList.GetSelectedRows())
        rows.push_back({app.fileList.GetItemText(row, kFileName),
                        app.fileList.GetItemText(row, kFileType),
                        app.fileList.GetItemText(row, kFileCrc)});
    app.ignoreList.AddRows(ignorePath, rows, ui);
}

} // namespace qm
