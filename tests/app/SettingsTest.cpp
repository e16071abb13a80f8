// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"
#include "app/CMainApp.h"
#include "support/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qm;
using qm::test::MemorySettingsStore;

namespace {

// The main window's lists with their columns, as the window sets them up.
void SetUpLists(CMainApp& app) {
    // Tests how settings and window layout are loaded from a settings store and saved back to it,
    // with MemorySettingsStore in place of the real store. LoadSettings reads values into CMainApp
    // and applies defaults, and SaveSettings writes a fixed list of names. The Store functions
    // each write one value at once. The window tests encode placements and column widths as byte
    // records under pairs of names, and read them back. SetUpLists gives the three lists their
    // columns, which the column-width tests need before widths can be applied or read.
    app.zipList.SetHeadings(kZipListColumns);
    app.fileList.SetHeadings(kFileListColumns);
    app.datList.SetHeadings(kDatListColumns);
}

} // namespace

TEST(Settings, FirstRunAppliesOnlyTheFolderDefaults) {
    MemorySettingsStore store;
    CMainApp app;
    // With no key in the store, only the folder defaults are set: the working folder goes under
    // the system temp folder, and the DOSBox and move paths go to the home folder.
    LoadSettings(store, app);
    EXPECT_EQ(app.workingFolder, SystemTempFolder() + "/Quillmark");
    EXPECT_EQ(app.dosboxFolder, UserHomeFolder());
    EXPECT_EQ(app.defaultMovePath, UserHomeFolder());
    EXPECT_EQ(app.zipFolder, "");
    EXPECT_EQ(app.fxpLogin, "");
    EXPECT_EQ(app.fxpDownloadPath, "");
    EXPECT_EQ(app.autoRenameMinScore, 0);
    // Loading alone does not create the key.
    EXPECT_FALSE(store.keyExists);

    SaveSettings(store, app);
    // Saving writes exactly these ten names, in this order.
    EXPECT_EQ(
        store.writtenNames,
        (std::vector<std::string>{"workingFolder", "collectionPath", "defaultMovePath",
                                  "DOSBoxPath", "autoLoadDAT", "recursiveZipScan", "detailedReport",
                                  "autoRenameMinScore", "FXP login", "FXP dlpath"}));
    // The working folder is stored without its "/Quillmark" ending.
    EXPECT_EQ(store.Value("workingFolder"), SystemTempFolder());
    EXPECT_EQ(store.Value("FXP login"), "");
    EXPECT_EQ(store.Value("FXP dlpath"), "");
    EXPECT_EQ(store.Value("autoRenameMinScore"), "0");
    EXPECT_EQ(store.Value("autoLoadDAT"), "0");

    CMainApp next;
    // Now that the key exists, the value defaults apply: an empty FXP login becomes "n/a" and an
    // empty download path becomes the home folder.
    LoadSettings(store, next);
    EXPECT_EQ(next.fxpLogin, "n/a");
    EXPECT_EQ(next.fxpDownloadPath, UserHomeFolder());
    EXPECT_EQ(next.autoRenameMinScore, 0); // "0" is not empty
    EXPECT_EQ(next.workingFolder, SystemTempFolder() + "/Quillmark");
}

TEST(Settings, EveryValueSurvivesARun) {
    MemorySettingsStore store;
    CMainApp app;
    app.zipFolder = "/games/zips/";
    app.datPath = "/games/dats/dos.dat";
    app.collectionFolder = "/games/master/";
    app.workingFolder = "/scratch/Quillmark";
    app.defaultMovePath = "/games/moved";
    app.dosboxFolder = "/dosbox/c/";
    app.fxpLogin = "mysite";
    app.fxpDownloadPath = "/downloads/";
    app.reloadDatOnStartup = true;
    app.autoRenameMinScore = -15;
    app.recursiveZipScan = true;
    app.detailedReport = true;
    StoreZipFolder(store, app.zipFolder);
    StoreDatPath(store, app.datPath);
    SaveSettings(store, app);
    // The ten names from SaveSettings, plus the zip folder and DAT path stored on their own, make
    // 12.
    EXPECT_EQ(store.valueCount(), 12);

    CMainApp next;
    LoadSettings(store, next);
    EXPECT_EQ(next.zipFolder, app.zipFolder);
    EXPECT_EQ(next.datPath, app.datPath);
    EXPECT_EQ(next.collectionFolder, app.collectionFolder);
    EXPECT_EQ(next.workingFolder, app.workingFolder);
    EXPECT_EQ(next.defaultMovePath, app.defaultMovePath);
    EXPECT_EQ(next.dosboxFolder, app.dosboxFolder);
    EXPECT_EQ(next.fxpLogin, app.fxpLogin);
    EXPECT_EQ(next.fxpDownloadPath, app.fxpDownloadPath);
    EXPECT_TRUE(next.reloadDatOnStartup);
    EXPECT_EQ(next.autoRenameMinScore, -15);
    EXPECT_TRUE(next.recursiveZipScan);
    EXPECT_TRUE(next.detailedReport);
}

// The program's folder is named with one separator before "Quillmark", as the messages show
// it; the folder is stored as the same folder.
TEST(Settings, WorkingFolderGetsItsSubFolderAfterOneSeparator) {
    struct Case {
        const char* stored;
        const char* inMemory;
        const char* storedAgain;
    } const table[] = {
        {"/data/work/", "/data/work/Quillmark", "/data/work"},
        {"/data/work", "/data/work/Quillmark", "/data/work"},
        {"/data/work//", "/data/work/Quillmark", "/data/work"},
        {"/", "/Quillmark", "/"},
    };
    // All trailing slashes are dropped when the folder is stored, and one "/" and "Quillmark" are
    // added when it is loaded. For example, "/data/work//" stores as "/data/work", while "/" stays
    // "/".
    for (const Case& c : table) {
        MemorySettingsStore store;
        store.Put("workingFolder", c.stored);
        CMainApp app;
        LoadSettings(store, app);
        EXPECT_EQ(app.workingFolder, c.inMemory) << c.stored;
        SaveSettings(store, app);
        EXPECT_EQ(store.Value("workingFolder"), c.storedAgain) << c.stored;
    }
}

TEST(Settings, ValueTexts) {
    struct Case {
        const char* name;
        const char* text;
        int score;            // autoRenameMinScore after loading, from a previous 0
        bool CMainApp::*flag; // the flag read from the value, if it is one
        bool on;
    } cases[] = {
        {"autoRenameMinScore", "", 100, nullptr, false},
        {"autoRenameMinScore", "abc", 0, nullptr, false},
        {"autoRenameMinScore", " 42x", 42, nullptr, false},
        {"autoRenameMinScore", "-7", -7, nullptr, false},
        {"autoLoadDAT", "1", 100, &CMainApp::reloadDatOnStartup, true},
        {"autoLoadDAT", "yes", 100, &CMainApp::reloadDatOnStartup, false},
        {"autoLoadDAT", "true", 100, &CMainApp::reloadDatOnStartup, false},
        {"autoLoadDAT", "1 ", 100, &CMainApp::reloadDatOnStartup, false},
        {"detailedReport", "1", 100, &CMainApp::detailedReport, true},
        {"detailedReport", "01", 100, &CMainApp::detailedReport, false},
        {"recursiveZipScan", "1", 100, &CMainApp::recursiveZipScan, true},
        {"recursiveZipScan", "0", 100, &CMainApp::recursiveZipScan, false},
    };
    // Where the key exists, an empty score reads as 100, and text without a leading number gives
    // 0. A number is read past leading blanks and stops at junk, so " 42x" gives 42. A flag is on
    // only for exactly "1".
    for (const Case& c : cases) {
        MemorySettingsStore store;
        store.Put(c.name, c.text);
        CMainApp app;
        LoadSettings(store, app);
        EXPECT_EQ(app.autoRenameMinScore, c.score) << c.name << "=" << c.text;
        if (c.flag) {
            EXPECT_EQ(app.*c.flag, c.on) << c.name << "=" << c.text;
        }
    }
}

TEST(Settings, NamesIgnoreCaseAndLongValuesReadAsMissing) {
    MemorySettingsStore store;
    store.Put("ZIPFOLDERS", "/z/");
    // A value of 2047 characters is read, but one of 2048 reads as missing, so the working folder
    // falls back to its default.
    store.Put("dosboxpath", std::string(2047, 'd'));
    store.Put("workingFolder", std::string(2048, 'w'));
    CMainApp app;
    LoadSettings(store, app);
    EXPECT_EQ(app.zipFolder, "/z/");
    EXPECT_EQ(app.dosboxFolder, std::string(2047, 'd'));
    EXPECT_EQ(app.workingFolder, SystemTempFolder() + "/Quillmark");

    SaveSettings(store, app);
    // The name written differs from the stored one only in case, so the store keeps one value
    // under it.
    EXPECT_EQ(store.Value("DOSBoxPath"), std::string(2047, 'd'));
    EXPECT_EQ(store.valueCount(), 11); // "dosboxpath" was overwritten, not doubled
}

TEST(Settings, RefusedKeyWritesNothing) {
    MemorySettingsStore store;
    // When the store refuses to open its key, no call loads or writes anything.
    store.refuseOpen = true;
    CMainApp app;
    LoadSettings(store, app);
    SaveSettings(store, app);
    StoreZipFolder(store, "/z/");
    StoreDatPath(store, "/d.dat");
    StoreMasterCollectionFolder(store, "/m/");
    EXPECT_EQ(store.valueCount(), 0);
    EXPECT_TRUE(store.writtenNames.empty());
}

TEST(Settings, ImmediateWritesStoreOneValue) {
    MemorySettingsStore store;
    StoreMasterCollectionFolder(store, "/games/master/");
    // The immediate write stores only its own name.
    EXPECT_EQ(store.writtenNames, std::vector<std::string>{"masterCollectionFolder"});
    EXPECT_EQ(store.Value("masterCollectionFolder"), "/games/master/");

    // The key exists now, so the next start reads it and applies the value defaults.
    CMainApp app;
    LoadSettings(store, app);
    EXPECT_EQ(app.fxpLogin, "n/a");
    EXPECT_EQ(app.autoRenameMinScore, 100);
}

TEST(WindowState, PlacementByteLayout) {
    WindowPlacement p;
    p.flags = 2;
    p.showCommand = 2; // minimised
    p.minX = p.minY = p.maxX = p.maxY = -1;
    p.left = 10;
    p.top = 20;
    p.right = 830;
    p.bottom = 0x12345678;
    const Bytes expected = {0x2c, 0,    0,    0,    2,    0,    0,    0,    2,    0,    0,
                            0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 10,   0,    0,    0,    20,
                            0,    0,    0,    0x3e, 3,    0,    0,    0x78, 0x56, 0x34, 0x12};
    // Encoding gives exactly these bytes, and decoding them gives back the same placement.
    EXPECT_EQ(EncodeWindowPlacement(p), expected);
    EXPECT_EQ(DecodeWindowPlacement(expected), p);

    Bytes tooShort(expected.begin(), expected.end() - 1);
    // A record one byte short, or one whose first byte differs, decodes to nullopt.
    EXPECT_EQ(DecodeWindowPlacement(tooShort), std::nullopt);
    Bytes wrongLength = expected;
    wrongLength[0] = 40;
    EXPECT_EQ(DecodeWindowPlacement(wrongLength), std::nullopt);
}

TEST(WindowState, SavedAndRestored) {
    CMainApp app;
    SetUpLists(app);
    app.zipList.SetColumnWidth(1, 333);
    app.datList.SetColumnWidth(1, 0x0102);
    WindowPlacement main;
    main.showCommand = 2;
    main.left = 100;
    main.right = 900;
    WindowPlacement splitter;
    splitter.left = 530;
    splitter.right = 535;

    MemorySettingsStore store;
    SaveWindowState(store, main, splitter, app);
    // Three records are written: the main placement, the splitter placement, and the column
    // widths.
    ASSERT_EQ(store.records.size(), 3u);
    EXPECT_EQ(store.records.at({"QuillmarkMAIN", "WP"}), EncodeWindowPlacement(main));
    EXPECT_EQ(store.records.at({"QuillmarkSPLIT", "SPLIT"}), EncodeWindowPlacement(splitter));

    // Widths: zip list 0 333 200 40 30 30 30, file list 0 80 40 70 70 70, DAT list 0x102.
    const Bytes columns = {0, 0,  0,  0, 0x4d, 1,  0,  0, 200, 0, 0,  0, 40, 0,  0, 0, 30, 0,  0,
                           0, 30, 0,  0, 0,    30, 0,  0, 0,   0, 0,  0, 0,  80, 0, 0, 0,  40, 0,
                           0, 0,  70, 0, 0,    0,  70, 0, 0,   0, 70, 0, 0,  0,  2, 1, 0,  0};
    EXPECT_EQ(store.records.at({"QuillmarkCOLS", "COLS"}), columns);

    SavedPlacements saved = ReadSavedPlacements(store);
    ASSERT_TRUE(saved.mainWindow && saved.splitter);
    // The stored record still holds 2, as it equals EncodeWindowPlacement(main); only the reading
    // gives 1.
    EXPECT_EQ(saved.mainWindow->showCommand, 1); // reopens in its normal state
    EXPECT_EQ(saved.mainWindow->right, 900);
    EXPECT_EQ(*saved.splitter, splitter);
    EXPECT_EQ(SplitterShift(*saved.splitter), 50);

    CMainApp next;
    SetUpLists(next);
    RestoreColumnWidths(store, next);
    // Widths restored into fresh lists match those that were saved.
    EXPECT_EQ(ReadColumnWidths(next), ReadColumnWidths(app));
}

TEST(WindowState, MissingRecordsChangeNothing) {
    MemorySettingsStore store;
    // The record written above holds 14 widths, so 44 bytes is refused and the lists keep their
    // default width of 150.
    store.records[{"QuillmarkCOLS", "COLS"}] = Bytes(44, 0); // wrong size
    SavedPlacements saved = ReadSavedPlacements(store);
    EXPECT_FALSE(saved.mainWindow);
    EXPECT_FALSE(saved.splitter);
    CMainApp app;
    SetUpLists(app);
    RestoreColumnWidths(store, app);
    EXPECT_EQ(app.zipList.GetColumnWidth(1), 150);
    EXPECT_EQ(app.datList.GetColumnWidth(1), 150);
}

TEST(WindowState, ImplausibleWidthsAreCorrected) {
    ColumnWidthRecord record;
    record.widths = {0, 5000, 5000, 5000, 1000, 1001, -1, 5000, 5000, 5000, 5000, 5000, -3, 5000};
    CMainApp app;
    SetUpLists(app);
    ApplyColumnWidths(record, app);
    ColumnWidthRecord applied = ReadColumnWidths(app);
    // Zip list 0-2 and the file list as stored; zip list 3-6 above 1,000 (unsigned) become
    // 40; the DAT view's name column above 1,000 becomes 150.
    ColumnWidthRecord expected;
    // 1000 is kept and 1001 is not, so the limit is strictly above 1,000. The -1 in zip column 6
    // counts as above the limit when read as unsigned, and the -3 in the file list is kept.
    expected.widths = {0, 5000, 5000, 40, 1000, 40, 40, 5000, 5000, 5000, 5000, 5000, -3, 150};
    EXPECT_EQ(applied, expected);
    // Encoding and decoding keep the record exactly as given; widths are corrected only when they
    // are applied.
    EXPECT_EQ(DecodeColumnWidths(EncodeColumnWidths(record)), record);
}
