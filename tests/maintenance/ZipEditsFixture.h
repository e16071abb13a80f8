#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A collection for the tests of the edits inside a zip and of dropped files: a zip folder,
// a working folder the program made, the three lists as the window sets them up, and
// helpers to open a zip in the file list, select its files and read a zip back.
#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"
#include "views/CollectionScan.h"
#include "views/ViewsFixture.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qm::test {

// An entry as read back from a zip: its stored name ("/" between folders) and its data,
// CRC-checked on the way.
struct StoredEntry {
    std::string name;
    std::string data;
    bool operator==(const StoredEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StoredEntry& entry) {
    return out << entry.name << " (" << entry.data.size() << " bytes)";
}

inline void PrintTo(const RecordedMessage& message, std::ostream* out) {
    static const char* const kinds[] = {"Information", "Warning",  "Question",    "Folder",
                                        "OpenFile",    "SaveFile", "NewFilename", "Error"};
    *out << kinds[message.kind] << " \"" << message.text << "\"";
}

inline std::vector<StoredEntry> ReadBack(const std::string& zipPath) {
    std::vector<StoredEntry> out;
    ZipReader zip;
    Status opened = zip.Open(zipPath);
    EXPECT_TRUE(opened) << zipPath;
    if (!opened)
        return out;
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        EXPECT_TRUE(zip.GetStoredEntryInfo(info));
        StoredEntry entry{info.name, ""};
        EXPECT_TRUE(zip.ReadCurrentEntry(entry.data, 1u << 28)) << info.name;
        out.push_back(std::move(entry));
    }
    return out;
}

class ZipEditsFixture {
public:
    ZipEditsFixture() {
        std::filesystem::create_directories(dir.Sub("zips"));
        std::filesystem::create_directories(dir.Sub("work"));
        app.zipFolder = dir.Sub("zips") + "/";
        app.zipList.SetHeadings(kZipListColumns);
        app.fileList.SetHeadings(kFileListColumns);
        EXPECT_TRUE(ResetWorkingFolder(working, ui));
    }

    std::string ZipPath(const std::string& name) const { return app.zipFolder + name; }

    // Lists only this zip in the zip list (with a New Filename as a scan would leave it),
    // selects it and opens it in the file list, as a double click does. Returns its row.
    int Examine(const std::string& name, const std::string& newFilename = "") {
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        const int row = app.zipList.AddItem({"0x000000", name, "", "", "", "", ""});
        ZipRecord& record = ZipRecordOf(app, row);
        if (!newFilename.empty()) {
            record.scanned = true;
            record.named = true;
            record.score = {100, 0, 0, 0};
        }
        WriteZipRow(app, row, newFilename);
        app.zipList.SetSelected(row, true);
        EXPECT_TRUE(OpenZipContents(app, matcher, ui));
        return row;
    }

    // Selects the file-list rows of these entries ("\\" between folders), exactly.
    void SelectFiles(const std::vector<std::string>& names) {
        app.fileList.ClearSelection();
        for (int row = 0; row < app.fileList.GetItemCount(); ++row) {
            const FileRow* record = FileRowAt(app, row);
            if (!record || record->kind != FileRowKind::Entry)
                continue;
            const std::string& name = app.zipEntries.at(static_cast<size_t>(record->index)).name;
            for (const std::string& wanted : names)
                if (name == wanted)
                    app.fileList.SetSelected(row, true);
        }
    }

    // Every file and folder below the zip folder, relative to it: a work file left behind
    // shows here.
    std::set<std::string> ZipFolderFiles() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Sub("zips")))
            names.insert(std::filesystem::relative(e.path(), dir.Sub("zips")).string());
        return names;
    }

    std::string Scratch() const { return working + "/QuillmarkUz"; }

    void ClearLog() {
        ui.log.clear();
        progress = FakeProgress();
    }

    TempDir dir;
    CMainApp app;
    ZipMatcher matcher{app};
    FakeUi ui;
    FakeProgress progress;
    std::string working = dir.Sub("work/Quillmark");
};

} // namespace qm::test
