// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include "app/CMainApp.h"
#include "util/StringUtil.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace qm {

namespace {

// Value names of the settings key.
constexpr const char* kZipFolders = "zipFolders";
// Each name is the stored value name, so renaming one loses what earlier runs stored under it.
constexpr const char* kDatFolders = "datFolders";
constexpr const char* kCollectionPath = "collectionPath";
constexpr const char* kWorkingFolder = "workingFolder";
constexpr const char* kDefaultMovePath = "defaultMovePath";
constexpr const char* kDosboxPath = "DOSBoxPath";
constexpr const char* kFxpLogin = "FXP login";
constexpr const char* kFxpDownloadPath = "FXP dlpath";
constexpr const char* kAutoLoadDat = "autoLoadDAT";
constexpr const char* kAutoRenameMinScore = "autoRenameMinScore";
constexpr const char* kRecursiveZipScan = "recursiveZipScan";
constexpr const char* kDetailedReport = "detailedReport";
// Written only by StoreMasterCollectionFolder; LoadSettings reads the collection folder from
// collectionPath instead.
constexpr const char* kMasterCollectionFolder = "masterCollectionFolder";
// The zip list's sort is read and stored by ReadZipListSort and StoreZipListSort, apart from
// LoadSettings and SaveSettings.
constexpr const char* kZipSortColumn = "zipSortColumn";
constexpr const char* kZipSortAscending = "zipSortAscending";

// Window-state records: section and entry.
constexpr const char* kMainSection = "QuillmarkMAIN";
constexpr const char* kMainEntry = "WP";
constexpr const char* kSplitSection = "QuillmarkSPLIT";
constexpr const char* kSplitEntry = "SPLIT";
constexpr const char* kColsSection = "QuillmarkCOLS";
constexpr const char* kColsEntry = "COLS";

// A column-width record holds 7 zip-list widths, then 6 file-list widths, then the width of the
// DAT list's column 1: 14 values, in this order.
constexpr int kZipListColumnCount = 7;
constexpr int kFileListColumnCount = 6;
constexpr int kDatListWidthColumn = 1;
// Upper bound applied to zip-list columns 3 to 6 and to the DAT column; larger or negative stored
// widths are replaced.
constexpr std::uint32_t kMaxPlausibleWidth = 1000;

// Booleans are stored as "1" and "0"; LoadSettings takes only "1" as true.
const char* Flag(bool on) {
    return on ? "1" : "0";
}

// Stores one value at once. When the store cannot be opened for writing, the value is dropped
// without notice.
void StoreNow(SettingsStore& store, const char* name, const std::string& text) {
    if (!store.Open(true))
        return;
    store.Set(name, text);
    store.Close();
}

// Writes the value low byte first through an unsigned copy, so the shifts are defined for
// negatives: 0x01020304 gives 04 03 02 01, and -1 gives four 0xff bytes.
void PutInt32(Bytes& out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// index counts 4-byte values, not bytes: index 2 reads bytes 8 to 11. The caller must have checked
// the size first.
std::int32_t GetInt32(const Bytes& in, size_t index) {
    std::uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(in[index * 4 + i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

} // namespace

// Example: "/home/u//" loses its trailing separators, and the suffix then follows "/home/u".
void AppendWorkingFolderSuffix(std::string& folder) {
    // A folder chosen in a chooser ends in a separator: the program's folder is named once
    // with one, as its messages show it.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The loop leaves a lone "/", e.g. "///" becomes "/". It is emptied here so that the suffix is
    // joined to nothing rather than to "/".
    if (folder == "/")
        folder.clear();
    folder += kWorkingFolderSuffix;
}

// Undoes AppendWorkingFolderSuffix for storing: "/home/u" plus the suffix gives "/home/u" again. A
// folder without the suffix is left as it is, and separators removed when appending are not
// restored.
void RemoveWorkingFolderSuffix(std::string& folder) {
    std::string_view suffix = kWorkingFolderSuffix;
    if (folder.size() >= suffix.size() &&
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0) {
        folder.resize(folder.size() - suffix.size());
        if (folder.empty())
            folder = "/"; // the root itself was chosen
    }
}

std::string SystemTempFolder() {
    std::error_code error;
    std::string temp = std::filesystem::temp_directory_path(error).string();
    // An error or an empty answer falls back to "/tmp"; trailing separators are then removed,
    // keeping "/" itself.
    if (error || temp.empty())
        temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    return temp;
}

void LoadSettings(SettingsStore& store, CMainApp& app) {
    // When the store cannot be opened, every field keeps its value, fxpLogin and fxpDownloadPath
    // included, since their defaults are set only inside this branch.
    if (store.Open(false)) {
        // zipFolder and datPath are read here, but SaveSettings does not write them;
        // StoreZipFolder and StoreDatPath store them instead.
        app.zipFolder = store.Get(kZipFolders);
        app.datPath = store.Get(kDatFolders);
        app.collectionFolder = store.Get(kCollectionPath);
        app.workingFolder = store.Get(kWorkingFolder);
        app.defaultMovePath = store.Get(kDefaultMovePath);
        app.dosboxFolder = store.Get(kDosboxPath);
        app.fxpLogin = store.Get(kFxpLogin);
        if (app.fxpLogin.empty())
            app.fxpLogin = "n/a";
        app.fxpDownloadPath = store.Get(kFxpDownloadPath);
        if (app.fxpDownloadPath.empty())
            app.fxpDownloadPath = UserHomeFolder();
        app.reloadDatOnStartup = store.Get(kAutoLoadDat) == "1";
        std::string score = store.Get(kAutoRenameMinScore);
        // A missing score counts as 100.
        ScanInt(score.empty() ? "100" : score, app.autoRenameMinScore);
        app.recursiveZipScan = store.Get(kRecursiveZipScan) == "1";
        app.detailedReport = store.Get(kDetailedReport) == "1";
        store.Close();
    }
    // These defaults apply whether or not the store could be read.
    if (app.dosboxFolder.empty())
        app.dosboxFolder = UserHomeFolder();
    if (app.defaultMovePath.empty())
        app.defaultMovePath = UserHomeFolder();
    if (app.workingFolder.empty())
        app.workingFolder = SystemTempFolder();
    // The suffix is added on every load and removed again by SaveSettings, so the stored value is
    // kept without it.
    AppendWorkingFolderSuffix(app.workingFolder);
}

void SaveSettings(SettingsStore& store, const CMainApp& app) {
    std::string workingFolder = app.workingFolder;
    RemoveWorkingFolderSuffix(workingFolder);
    // Only these values are written here; the zip folder, the DAT path and the list sort go
    // through their own Store functions.
    if (!store.Open(true))
        return;
    store.Set(kWorkingFolder, workingFolder);
    store.Set(kCollectionPath, app.collectionFolder);
    store.Set(kDefaultMovePath, app.defaultMovePath);
    store.Set(kDosboxPath, app.dosboxFolder);
    store.Set(kAutoLoadDat, Flag(app.reloadDatOnStartup));
    store.Set(kRecursiveZipScan, Flag(app.recursiveZipScan));
    store.Set(kDetailedReport, Flag(app.detailedReport));
    store.Set(kAutoRenameMinScore, StrFormat("%d", app.autoRenameMinScore));
    store.Set(kFxpLogin, app.fxpLogin);
    store.Set(kFxpDownloadPath, app.fxpDownloadPath);
    store.Close();
}

ListSort ReadZipListSort(SettingsStore& store) {
    ListSort sort;
    if (!store.Open(false))
        return sort;
    int column = -1;
    // The column is taken only when it parses and lies in 0 to 99; otherwise ListSort's default
    // stays.
    if (ScanInt(store.Get(kZipSortColumn), column) && column >= 0 && column < 100)
        sort.column = column;
    // Anything but "0" counts as ascending, unlike the "1"-only flags of LoadSettings.
    sort.ascending = store.Get(kZipSortAscending) != "0";
    store.Close();
    return sort;
}

void StoreZipListSort(SettingsStore& store, const ListSort& sort) {
    if (!store.Open(true))
        return;
    store.Set(kZipSortColumn, StrFormat("%d", sort.column));
    store.Set(kZipSortAscending, Flag(sort.ascending));
    store.Close();
}

void StoreZipFolder(SettingsStore& store, const std::string& zipFolder) {
    StoreNow(store, kZipFolders, zipFolder);
}

void StoreDatPath(SettingsStore& store, const std::string& datPath) {
    StoreNow(store, kDatFolders, datPath);
}

void StoreMasterCollectionFolder(SettingsStore& store, const std::string& collectionFolder) {
    StoreNow(store, kMasterCollectionFolder, collectionFolder);
}

Bytes EncodeWindowPlacement(const WindowPlacement& p) {
    Bytes out;
    out.reserve(WindowPlacement::kSize);
    // Eleven 4-byte fields in a fixed order, length first; DecodeWindowPlacement reads them back
    // in the same order.
    for (std::int32_t value : {p.length, p.flags, p.showCommand, p.minX, p.minY, p.maxX, p.maxY,
                               p.left, p.top, p.right, p.bottom})
        PutInt32(out, value);
    return out;
}

std::optional<WindowPlacement> DecodeWindowPlacement(const Bytes& bytes) {
    // The size is checked first, and || skips GetInt32 on a record of the wrong size; the stored
    // length field must also equal kSize.
    if (bytes.size() != WindowPlacement::kSize || GetInt32(bytes, 0) != WindowPlacement::kSize)
        return std::nullopt;
    WindowPlacement p;
    std::int32_t* fields[] = {&p.length, &p.flags, &p.showCommand, &p.minX,  &p.minY,  &p.maxX,
                              &p.maxY,   &p.left,  &p.top,         &p.right, &p.bottom};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = GetInt32(bytes, i);
    return p;
}

Bytes EncodeColumnWidths(const ColumnWidthRecord& record) {
    Bytes out;
    out.reserve(ColumnWidthRecord::kCount * 4);
    for (std::int32_t width : record.widths)
        PutInt32(out, width);
    return out;
}

std::optional<ColumnWidthRecord> DecodeColumnWidths(const Bytes& bytes) {
    // A record of any other size is refused whole, so none of its widths is applied.
    if (bytes.size() != ColumnWidthRecord::kCount * 4)
        return std::nullopt;
    ColumnWidthRecord record;
    for (size_t i = 0; i < ColumnWidthRecord::kCount; ++i)
        record.widths[i] = GetInt32(bytes, i);
    return record;
}

ColumnWidthRecord ReadColumnWidths(const CMainApp& app) {
    ColumnWidthRecord record;
    size_t i = 0;
    // The order is the one ApplyColumnWidths reads: zip list, file list, then the one DAT column.
    for (int c = 0; c < kZipListColumnCount; ++c)
        record.widths[i++] = app.zipList.GetColumnWidth(c);
    for (int c = 0; c < kFileListColumnCount; ++c)
        record.widths[i++] = app.fileList.GetColumnWidth(c);
    record.widths[i] = app.datList.GetColumnWidth(kDatListWidthColumn);
    return record;
}

void ApplyColumnWidths(const ColumnWidthRecord& record, CMainApp& app) {
    // Widths the lists cannot have mean a damaged record; unsigned, so negatives count too.
    auto plausible = [](std::int32_t width, std::int32_t fallback) {
        // Example: -5 becomes 4294967291 as unsigned and is replaced by the fallback, as is 1200;
        // 300 stays.
        return static_cast<std::uint32_t>(width) > kMaxPlausibleWidth ? fallback : width;
    };
    size_t i = 0;
    // Zip columns 0 to 2 and every file-list column are applied as stored. Columns 3 to 6 fall
    // back to 40, and the DAT column to 150.
    for (int c = 0; c < kZipListColumnCount; ++c, ++i)
        app.zipList.SetColumnWidth(c, c >= 3 ? plausible(record.widths[i], 40) : record.widths[i]);
    for (int c = 0; c < kFileListColumnCount; ++c, ++i)
        app.fileList.SetColumnWidth(c, record.widths[i]);
    app.datList.SetColumnWidth(kDatListWidthColumn, plausible(record.widths[i], 150));
}

SavedPlacements ReadSavedPlacements(SettingsStore& store) {
    SavedPlacements saved;
    // A missing or malformed record leaves that placement empty.
    if (std::optional<Bytes> bytes = store.GetBinary(kMainSection, kMainEntry)) {
        saved.mainWindow = DecodeWindowPlacement(*bytes);
        // A window closed while minimised comes back in its normal state.
        if (saved.mainWindow)
            saved.mainWindow->showCommand = WindowPlacement::kShowNormal;
    }
    // The splitter's record is decoded like the main window's, but its stored show state is kept.
    if (std::optional<Bytes> bytes = store.GetBinary(kSplitSection, kSplitEntry))
        saved.splitter = DecodeWindowPlacement(*bytes);
    return saved;
}

void RestoreColumnWidths(SettingsStore& store, CMainApp& app) {
    // Nothing changes unless the record is present and has the right size.
    if (std::optional<Bytes> bytes = store.GetBinary(kColsSection, kColsEntry))
        if (std::optional<ColumnWidthRecord> record = DecodeColumnWidths(*bytes))
            ApplyColumnWidths(*record, app);
}

void SaveWindowState(SettingsStore& store, const WindowPlacement& mainWindow,
                     const WindowPlacement& splitter, const CMainApp& app) {
    // The widths are read from the lists as they stand at the time of the call.
    store.WriteBinary(kMainSection, kMainEntry, EncodeWindowPlacement(mainWindow));
    store.WriteBinary(kSplitSection, kSplitEntry, EncodeWindowPlacement(splitter));
    store.WriteBinary(kColsSection, kColsEntry, EncodeColumnWidths(ReadColumnWidths(app)));
}

} // namespace qm
