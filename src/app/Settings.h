#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the settings of CMainApp, the values written at once when they
// change, and the window-state records (window and splitter placement, column widths).
#include "platform/SettingsStore.h"
#include "platform/UserFolders.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

class CMainApp;

// Appended to the user's working folder for the run (its trailing separators dropped first),
// removed when it is shown or stored.
inline constexpr const char* kWorkingFolderSuffix = "/Quillmark";
void AppendWorkingFolderSuffix(std::string& folder);
void RemoveWorkingFolderSuffix(std::string& folder);

// The system's temporary folder, the default working folder.
std::string SystemTempFolder();

// Reads the settings into `app` (once, when the main window opens); with no stored
// settings only the folder defaults are applied. Ends with the working folder suffix added.
void LoadSettings(SettingsStore& store, CMainApp& app);
// Writes the settings kept between runs (when the main window closes); the working folder
// is stored without its suffix.
void SaveSettings(SettingsStore& store, const CMainApp& app);

// The values stored the moment they change.
void StoreZipFolder(SettingsStore& store, const std::string& zipFolder);
void StoreDatPath(SettingsStore& store, const std::string& datPath);
void StoreMasterCollectionFolder(SettingsStore& store, const std::string& collectionFolder);

// Layout of the Win32 WINDOWPLACEMENT: eleven little-endian signed 32-bit integers.
struct WindowPlacement {
    static constexpr std::int32_t kSize = 44;
    static constexpr std::int32_t kShowNormal = 1;

    std::int32_t length = kSize;
    std::int32_t flags = 0;
    std::int32_t showCommand = kShowNormal;
    std::int32_t minX = 0, minY = 0;
    std::int32_t maxX = 0, maxY = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // the normal rectangle

    bool operator==(const WindowPlacement&) const = default;
};
Bytes EncodeWindowPlacement(const WindowPlacement& placement);
// Nothing unless the record has 44 bytes and says so in its length field.
std::optional<WindowPlacement> DecodeWindowPlacement(const Bytes& bytes);

// Column widths: zip list columns 0-6, file list columns 0-5, DAT-view list column 1.
struct ColumnWidthRecord {
    static constexpr size_t kCount = 14;
    std::array<std::int32_t, kCount> widths{};
    bool operator==(const ColumnWidthRecord&) const = default;
};
Bytes EncodeColumnWidths(const ColumnWidthRecord& record);
// Nothing unless the record has 56 bytes.
std::optional<ColumnWidthRecord> DecodeColumnWidths(const Bytes& bytes);

// The widths of the three lists of `app`, and applying a record to them with the
// corrections for implausible widths.
ColumnWidthRecord ReadColumnWidths(const CMainApp& app);
void ApplyColumnWidths(const ColumnWidthRecord& record, CMainApp& app);

struct SavedPlacements {
    std::optional<WindowPlacement> mainWindow; // always with the normal show command
    std::optional<WindowPlacement> splitter;   // in the main window's client coordinates
};
SavedPlacements ReadSavedPlacements(SettingsStore& store);
// How far the lists move for a restored splitter: its saved left edge against 480 pixels.
inline int SplitterShift(const WindowPlacement& splitter) {
    return splitter.left - 480;
}

// The zip list's sort column (-1: as listed) and direction, found again at the next start.
struct ListSort {
    int column = -1;
    bool ascending = true;
};
ListSort ReadZipListSort(SettingsStore& store);
void StoreZipListSort(SettingsStore& store, const ListSort& sort);

// Restores the column widths, once the lists have their columns; missing record: no change.
void RestoreColumnWidths(SettingsStore& store, CMainApp& app);
// Writes the two placements and the column widths of the lists (when the window goes).
void SaveWindowState(SettingsStore& store, const WindowPlacement& mainWindow,
                     const WindowPlacement& splitter, const CMainApp& app);

} // namespace qm
