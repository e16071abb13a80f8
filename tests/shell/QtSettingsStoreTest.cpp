// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtSettingsStore.h"
#include "app/CMainApp.h"
#include "app/Settings.h"
#include "support/TempDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

using namespace qm;

namespace {

// Each test gets its own TempDir member, so IniPath names a Quillmark.ini that no other test has
// written.
class QtSettingsStoreTest : public testing::Test {
protected:
    QString IniPath() const { return QString::fromStdString(dir.Sub("Quillmark.ini")); }
    qm::test::TempDir dir;
};

} // namespace

// The inner block ends the first store's life before a second store opens the same file, the way a
// later program run would find it.
TEST_F(QtSettingsStoreTest, FirstRunThenEveryValueSurvives) {
    {
        QtSettingsStore store(IniPath());
        // Open(false) fails while the file does not exist, yet LoadSettings still fills in
        // defaults.
        EXPECT_FALSE(store.Open(false)); // no settings yet
        CMainApp app;
        LoadSettings(store, app);
        EXPECT_EQ(app.workingFolder, SystemTempFolder() + "/Quillmark");
        // Semicolons, quotes, an equals sign and backslashes are all characters an ini file can
        // treat specially; the value must come back unchanged.
        app.zipFolder = "/games/zips; \"a=b\" \\x/";
        app.datPath = "/dats/caf\xe9.dat"; // not UTF-8: kept byte for byte
        app.collectionFolder = "  /leading blanks/";
        app.fxpLogin = "mysite";
        app.fxpDownloadPath = "/dl/";
        app.autoRenameMinScore = 97;
        app.recursiveZipScan = true;
        StoreZipFolder(store, app.zipFolder);
        StoreDatPath(store, app.datPath);
        SaveSettings(store, app);
    }
    QtSettingsStore store(IniPath()); // a later run
    CMainApp app;
    LoadSettings(store, app);
    EXPECT_EQ(app.zipFolder, "/games/zips; \"a=b\" \\x/");
    EXPECT_EQ(app.datPath, "/dats/caf\xe9.dat");
    EXPECT_EQ(app.collectionFolder, "  /leading blanks/");
    // Members never assigned in the first run come back as their defaults: the temp folder plus
    // "/Quillmark", the home folder, and false for both flags.
    EXPECT_EQ(app.workingFolder, SystemTempFolder() + "/Quillmark");
    EXPECT_EQ(app.defaultMovePath, UserHomeFolder());
    EXPECT_EQ(app.fxpLogin, "mysite");
    EXPECT_EQ(app.fxpDownloadPath, "/dl/");
    EXPECT_EQ(app.autoRenameMinScore, 97);
    EXPECT_TRUE(app.recursiveZipScan);
    EXPECT_FALSE(app.detailedReport);
    EXPECT_FALSE(app.reloadDatOnStartup);
}

// Names are written in one case and read in another. A 2048-character value reads as empty, while
// 2047 characters survive, so the limit lies between the two.
TEST_F(QtSettingsStoreTest, NamesIgnoreCaseAndLongValuesReadAsMissing) {
    QtSettingsStore store(IniPath());
    ASSERT_TRUE(store.Open(true));
    store.Set("ZipFolders", "/old/");
    store.Set("datFolders", std::string(2048, 'x'));
    store.Set("collectionPath", std::string(2047, 'c'));
    store.Close();

    // StoreZipFolder is called on a closed store and must open the file itself.
    StoreZipFolder(store, "/new/");
    ASSERT_TRUE(store.Open(false));
    EXPECT_EQ(store.Get("zipfolders"), "/new/");
    EXPECT_EQ(store.Get("datFolders"), "");
    EXPECT_EQ(store.Get("COLLECTIONPATH"), std::string(2047, 'c'));
    EXPECT_EQ(store.Get("unknown"), "");
    store.Close();

    std::string ini = qm::test::ReadFile(dir.Sub("Quillmark.ini"));
    // The file keeps one entry spelled ZipFolders and gains no second zipFolders entry beside it.
    EXPECT_NE(ini.find("ZipFolders=/new/"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("zipFolders"), std::string::npos) << ini;
}

TEST_F(QtSettingsStoreTest, WindowStateRecordsKeepTheirBytes) {
    CMainApp app;
    app.zipList.SetHeadings(kZipListColumns);
    app.fileList.SetHeadings(kFileListColumns);
    app.datList.SetHeadings(kDatListColumns);
    // Width 5000 for column 3 is saved here, but RestoreColumnWidths later gives it back as 40.
    app.zipList.SetColumnWidth(3, 5000);
    WindowPlacement main;
    main.showCommand = 2;
    main.left = -20;
    main.bottom = 700;
    WindowPlacement splitter;
    splitter.left = 480;
    {
        QtSettingsStore store(IniPath());
        SaveWindowState(store, main, splitter, app);
    }
    QtSettingsStore store(IniPath());
    // GetBinary returns exactly the encoded bytes, so any change to a value happens on reading.
    // For example, showCommand 2 is stored as is but comes back as 1 from ReadSavedPlacements.
    EXPECT_EQ(store.GetBinary("QuillmarkMAIN", "WP"), EncodeWindowPlacement(main));
    EXPECT_EQ(store.GetBinary("QuillmarkSPLIT", "SPLIT"), EncodeWindowPlacement(splitter));
    EXPECT_EQ(store.GetBinary("QuillmarkCOLS", "COLS"), EncodeColumnWidths(ReadColumnWidths(app)));
    // A name absent from a section reads as nullopt, not as an empty record.
    EXPECT_EQ(store.GetBinary("QuillmarkCOLS", "other"), std::nullopt);

    SavedPlacements saved = ReadSavedPlacements(store);
    ASSERT_TRUE(saved.mainWindow);
    EXPECT_EQ(saved.mainWindow->showCommand, 1);
    EXPECT_EQ(saved.mainWindow->left, -20);
    ASSERT_TRUE(saved.splitter);
    EXPECT_EQ(SplitterShift(*saved.splitter), 0);

    CMainApp next;
    next.zipList.SetHeadings(kZipListColumns);
    RestoreColumnWidths(store, next);
    EXPECT_EQ(next.zipList.GetColumnWidth(3), 40);
}
