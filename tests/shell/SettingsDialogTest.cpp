// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CMainApp.h"
#include "catalogue/CatalogueCommands.h"
#include "matching/IgnoreList.h"
#include "shell/CDATFileInfoDlg.h"
#include "shell/CScoringSetupDlg.h"
#include "shell/CSettingsandTools.h"
#include "shell/ModalHelper.h"
#include "support/FakeUi.h"
#include "support/MemorySettingsStore.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using Kind = RecordedMessage::Kind;

class SettingsDialogTest : public testing::Test {
protected:
    // Every test starts from these values. The working folder has a last component because opening
    // the dialog strips it, which is why several loops put it back before the next Open.
    SettingsDialogTest() {
        app.workingFolder = "/scratch/Quillmark";
        app.collectionFolder = "/games/master/";
        app.dosboxFolder = "/home/me/";
        app.autoRenameMinScore = 90;
        app.fxpLogin = "n/a";
        app.fxpDownloadPath = "/home/me/";
    }

    std::unique_ptr<CSettingsandTools> Open() {
        // The dialog works on app, ui, store and progress directly, so its changes show in the
        // fixture's fields, some of them before OK is pressed.
        return std::make_unique<CSettingsandTools>(app, ui, store, progress);
    }

    // Finds a control by its object name, the control id. A missing control is recorded with its
    // id, and null is returned.
    template <typename T> static T* Control(QWidget& dialog, const char* id) {
        T* control = dialog.findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    static QPushButton* Button(QWidget& dialog, const char* id) {
        return Control<QPushButton>(dialog, id);
    }
    static QCheckBox* Box(QWidget& dialog, const char* id) {
        return Control<QCheckBox>(dialog, id);
    }
    // Labels 1065, 1067, 1092 and 1095 show the working folder, the collection folder, the DOSBox
    // folder and the catalogue path.
    static QString LabelText(QWidget& dialog, const char* id) {
        return Control<QLabel>(dialog, id)->text();
    }

    CMainApp app;
    FakeUi ui;
    FakeProgress progress;
    MemorySettingsStore store;
};

TEST_F(SettingsDialogTest, OpeningShowsTheSettingsAndStripsTheWorkingSubfolder) {
    app.reloadDatOnStartup = true;
    app.createFtpQueue = false;
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Settings and Tools");
    // Opening strips the last part of the working folder: "/scratch/Quillmark" becomes "/scratch",
    // both in app and in label 1065.
    EXPECT_EQ(app.workingFolder, "/scratch");
    EXPECT_EQ(LabelText(*dialog, "1065"), "/scratch");
    EXPECT_EQ(LabelText(*dialog, "1067"), "/games/master/");
    EXPECT_EQ(LabelText(*dialog, "1092"), "/home/me/");
    // Box 1006 shows reloadDatOnStartup, which is set true above.
    EXPECT_TRUE(Box(*dialog, "1006")->isChecked());
    // Field 1088 holds the minimum score for auto-renaming, and field 1096 holds the FTP login.
    EXPECT_EQ(Control<QLineEdit>(*dialog, "1088")->text(), "90");
    EXPECT_EQ(Control<QLineEdit>(*dialog, "1096")->text(), "n/a");
    // Without a catalogue there is nothing to show information about.
    EXPECT_EQ(LabelText(*dialog, "1095"), "no .dat file loaded");
    EXPECT_FALSE(Button(*dialog, "1094")->isEnabled());
    // No FTP script: its login and download path are off.
    EXPECT_FALSE(Control<QLineEdit>(*dialog, "1096")->isEnabled());
    EXPECT_FALSE(Button(*dialog, "1104")->isEnabled());
    // Texts of the controls that say what they are.
    const std::pair<const char*, const char*> texts[] = {
        {"1", "OK"},
        {"2", "Cancel"},
        {"1004", "Load .DAT"},
        {"1094", ".DAT info"},
        {"1063", "Make a .dat file"},
        {"1066", "Browse"},
        {"1091", "Browse"},
        {"1064", "Browse"},
        {"1082", "Ignore files configuration"},
        {"1093", "Generate have/miss report"},
        {"1104", "Download path"},
    };
    // Each command button must carry exactly its text.
    for (const auto& [id, text] : texts)
        EXPECT_EQ(Button(*dialog, id)->text(), QString::fromUtf8(text)) << id;
    EXPECT_EQ(Box(*dialog, "1009")->text(), "Detailed file reporting");
    EXPECT_EQ(Box(*dialog, "1089")->text(), "Include list of perfect files");
    EXPECT_EQ(Box(*dialog, "1103")->text(), "Create Flash FXP script for missing/updated files");
}

TEST_F(SettingsDialogTest, ControlsSitInsideTheirFramesBelowTheTitleAndApart) {
    auto dialog = Open();
    // Direct children other than the four group boxes count as controls; the group boxes are their
    // siblings, not their parents.
    QList<QWidget*> controls;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QGroupBox*>(child))
            controls << child;
    // Every control within a group's frame lies where the group keeps its contents: inside
    // the frame line and below the title.
    const QList<QGroupBox*> groups = dialog->findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 4);
    int inside = 0;
    for (QGroupBox* group : groups) {
        // contentsRect is in the group's own coordinates. Moving it by the group's position puts
        // it in the dialog's coordinates, where the controls' geometry is.
        QRect contents = group->contentsRect().translated(group->pos());
        for (QWidget* control : controls) {
            // A control belongs to a group when its centre lies within the group's outer frame; it
            // must then fit wholly inside the inner rectangle.
            if (!group->geometry().contains(control->geometry().center()))
                continue;
            ++inside;
            EXPECT_TRUE(contents.contains(control->geometry()))
                << group->title().toStdString() << ": " << control->objectName().toStdString()
                << " " << control->property("text").toString().toStdString();
        }
    }
    // OK and Cancel lie outside every group, so all other controls must be counted as inside one.
    EXPECT_EQ(inside, controls.size() - 2); // all but OK and Cancel
    // No two controls may overlap; each pair is checked once.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " and "
                << controls[j]->objectName().toStdString();
}

TEST_F(SettingsDialogTest, LoadedCatalogueShowsItsPath) {
    // With a loaded catalogue, label 1095 shows its path and the info button 1094 is enabled.
    app.catalog.loaded = true;
    app.datPath = "/dats/games.dat";
    auto dialog = Open();
    EXPECT_EQ(LabelText(*dialog, "1095"), "/dats/games.dat");
    EXPECT_TRUE(Button(*dialog, "1094")->isEnabled());
}

TEST_F(SettingsDialogTest, DetailedReportingGovernsThePerfectListBox) {
    app.detailedReport = true;
    app.includePerfectList = true;
    auto dialog = Open();
    QCheckBox* detailed = Box(*dialog, "1009");
    QCheckBox* perfect = Box(*dialog, "1089");
    EXPECT_TRUE(perfect->isEnabled());
    EXPECT_TRUE(perfect->isChecked());

    // Unchecking detailed reporting disables the perfect-list box and unchecks it on screen, but
    // includePerfectList stays true.
    QTest::mouseClick(detailed, Qt::LeftButton);
    EXPECT_FALSE(app.detailedReport);
    EXPECT_FALSE(perfect->isEnabled());
    EXPECT_FALSE(perfect->isChecked());
    EXPECT_TRUE(app.includePerfectList); // the setting itself stays

    // Checking again enables the box and shows the stored setting as checked once more.
    QTest::mouseClick(detailed, Qt::LeftButton);
    EXPECT_TRUE(app.detailedReport);
    EXPECT_TRUE(perfect->isEnabled());
    EXPECT_TRUE(perfect->isChecked());

    // Only a click on the perfect-list box itself changes that setting.
    QTest::mouseClick(perfect, Qt::LeftButton);
    EXPECT_FALSE(app.includePerfectList);
}

TEST_F(SettingsDialogTest, FtpScriptBoxEnablesLoginAndDownloadPath) {
    auto dialog = Open();
    // One click sets createFtpQueue and enables the login field and the download-path button.
    QTest::mouseClick(Box(*dialog, "1103"), Qt::LeftButton);
    EXPECT_TRUE(app.createFtpQueue);
    EXPECT_TRUE(Control<QLineEdit>(*dialog, "1096")->isEnabled());
    EXPECT_TRUE(Button(*dialog, "1104")->isEnabled());

    // The folder chooser answers "/downloads". It is asked with the title below and starts at the
    // current download path.
    ui.folderAnswers = {std::string("/downloads")};
    QTest::mouseClick(Button(*dialog, "1104"), Qt::LeftButton);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{Kind::Folder, "Download files to here."}}));
    EXPECT_EQ(ui.lastStartPath, "/home/me/");
    // A trailing slash is appended to the chosen folder.
    EXPECT_EQ(app.fxpDownloadPath, "/downloads/");
}

TEST_F(SettingsDialogTest, BrowseButtonsStoreAtOnceAndCancelKeepsThem) {
    struct Case {
        const char* button;
        const char* title;
        // Pointer to the CMainApp field the button sets, so one loop checks all three browse
        // buttons.
        std::string CMainApp::*setting;
        const char* label;
    };
    const Case cases[] = {
        {"1066", "Where's the master DOS collection?", &CMainApp::collectionFolder, "1067"},
        {"1091", "Where is DOSBox?", &CMainApp::dosboxFolder, "1092"},
        {"1064", "Set temporary working folder.", &CMainApp::workingFolder, "1065"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ui.log.clear();
        auto dialog = Open();
        // Taken after Open, so for the working folder it is the stripped "/scratch".
        std::string before = app.*(c.setting);
        // A cancelled chooser changes nothing.
        ui.folderAnswers = {std::nullopt, std::string("/chosen/one"), std::string("/ends/")};
        QTest::mouseClick(Button(*dialog, c.button), Qt::LeftButton);
        // Cancelled: the setting stays, and the chooser was started at it.
        EXPECT_EQ(app.*(c.setting), before);
        EXPECT_EQ(ui.lastStartPath, before);
        QTest::mouseClick(Button(*dialog, c.button), Qt::LeftButton);
        // The slash is appended and the label is updated at once.
        EXPECT_EQ(app.*(c.setting), "/chosen/one/");
        EXPECT_EQ(LabelText(*dialog, c.label), "/chosen/one/");
        QTest::mouseClick(Button(*dialog, c.button), Qt::LeftButton);
        // A path already ending in "/" gets no second slash.
        EXPECT_EQ(app.*(c.setting), "/ends/");
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>(3, {Kind::Folder, c.title})));
        // Cancel on the settings dialog keeps what the browse buttons already stored.
        QTest::mouseClick(Button(*dialog, "2"), Qt::LeftButton);
        EXPECT_EQ(app.*(c.setting), "/ends/");
        // Opening strips the working folder, so it is reset before the next case opens the dialog.
        app.workingFolder = "/scratch/Quillmark"; // what the main window restores
    }
}

TEST_F(SettingsDialogTest, OkTakesScoreReloadAndLoginCancelDoesNot) {
    // Cancel runs first. Each run resets the three settings, so OK's effect is seen against the
    // same start.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        app.autoRenameMinScore = 90;
        app.reloadDatOnStartup = false;
        app.fxpLogin = "n/a";
        auto dialog = Open();
        // The click turns the reload setting from off to on.
        QTest::mouseClick(Box(*dialog, "1006"), Qt::LeftButton);
        Control<QLineEdit>(*dialog, "1088")->setText("75");
        Control<QLineEdit>(*dialog, "1096")->setText("me");
        QTest::mouseClick(Button(*dialog, ok ? "1" : "2"), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), ok ? QDialog::Accepted : QDialog::Rejected);
        // On OK the score, the reload flag and the login are taken; on Cancel none of them are.
        EXPECT_EQ(app.autoRenameMinScore, ok ? 75 : 90);
        EXPECT_EQ(app.reloadDatOnStartup, ok);
        EXPECT_EQ(app.fxpLogin, ok ? "me" : "n/a");
        app.workingFolder = "/scratch/Quillmark";
    }
}

TEST_F(SettingsDialogTest, ScoreThatIsNoNumberKeepsThePreviousOne) {
    // Text with no leading number keeps the previous score. A leading blank and a sign are
    // accepted, and digits are read up to the first non-digit, so "12abc" gives 12 and " -5" gives
    // -5.
    const std::pair<const char*, int> cases[] = {{"abc", 90}, {" -5", -5}, {"12abc", 12}, {"", 90}};
    for (const auto& [text, expected] : cases) {
        app.autoRenameMinScore = 90;
        auto dialog = Open();
        Control<QLineEdit>(*dialog, "1088")->setText(text);
        QTest::mouseClick(Button(*dialog, "1"), Qt::LeftButton);
        EXPECT_EQ(app.autoRenameMinScore, expected) << text;
    }
}

TEST_F(SettingsDialogTest, ReportTakesTheLoginAtOnceAndKeepsTheDialogOpen) {
    auto dialog = Open();
    dialog->show();
    Control<QLineEdit>(*dialog, "1096")->setText("newname");
    // The report button takes the login from field 1096 before any Cancel. The dialog stays open,
    // and the later Cancel does not undo the login.
    QTest::mouseClick(Button(*dialog, "1093"), Qt::LeftButton);
    EXPECT_EQ(app.fxpLogin, "newname");
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(Button(*dialog, "2"), Qt::LeftButton);
    EXPECT_EQ(app.fxpLogin, "newname");
}

// The report and the queue go to the home folder; the core's tests check their bytes.
TEST_F(SettingsDialogTest, ReportButtonWritesReportAndQueueIntoTheHomeFolder) {
    TempDir home;
    // HOME points at a temporary folder, so the report and the queue are written there. It is set
    // back right after the click, to an empty string if it was unset.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.Sub().c_str(), 1);
    // One game in a loaded catalogue, with the FTP queue and the detailed report turned on. The
    // login "mysite" is typed into 1096 below.
    app.catalog.loaded = true;
    app.catalog.games[0].name = "Foo (1994)(Maker).zip";
    app.catalog.gameCount = 1;
    app.createFtpQueue = true;
    app.detailedReport = true;
    app.fxpDownloadPath = "/dl/";
    auto dialog = Open();
    Control<QLineEdit>(*dialog, "1096")->setText("mysite");
    QTest::mouseClick(Button(*dialog, "1093"), Qt::LeftButton);
    setenv("HOME", oldHome.c_str(), 1);

    const std::string report = home.Sub("QMreport.txt");
    const std::string queue = home.Sub("QMDownload.fqf");
    // Two messages, one per file, in the order the files are written.
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"File " + report + " created.",
                                                           "File " + queue + " created too."}));
    const std::string text = ReadFile(report);
    // The report begins with its date line, and its counts show the single game as missing.
    EXPECT_EQ(text.rfind("Report generated on: ", 0), 0u);
    EXPECT_NE(text.find("\r\nYou are missing 1 of 1 known files.\r\n"), std::string::npos);
    EXPECT_NE(text.find("Detailed Report\r\n"), std::string::npos);
    // The queue is compared byte for byte; it carries the login typed and the download path set
    // above.
    EXPECT_EQ(ReadFile(queue), "0\x01"
                               "5\x01\x02mysite\x01\x02-\x01/Tolvex/1994/Foo (1994)(Maker).zip"
                               "\x01/dl/Foo (1994)(Maker).zip\x01"
                               "99999999\r\n");
}

TEST_F(SettingsDialogTest, DatInfoShowsTheLoadedHeader) {
    app.catalog.loaded = true;
    app.catalog.header.name = "Test games";
    app.catalog.header.homepage = "example.org";
    app.catalog.gameCount = 2;
    app.catalog.fileCount = 5;
    auto dialog = Open();
    bool seen = false;
    // The info dialog opens modally. The handler checks that it is a CDATFileInfoDlg in
    // Information mode, filled from the catalogue header and counts, with Cancel hidden, and
    // closes it with OK.
    WhenModal([&](QWidget* modal) {
        auto* info = qobject_cast<CDATFileInfoDlg*>(modal);
        ASSERT_NE(info, nullptr);
        seen = true;
        EXPECT_EQ(info->mode(), CDATFileInfoDlg::Mode::Information);
        EXPECT_EQ(Control<QLineEdit>(*info, "title")->text(), "Test games");
        EXPECT_EQ(Control<QLineEdit>(*info, "website")->text(), "example.org");
        EXPECT_EQ(Control<QLabel>(*info, "contents")->text(),
                  ".DAT contains 2 zip files with 5 files");
        EXPECT_FALSE(Button(*info, "2")->isVisible());
        QTest::mouseClick(Button(*info, "1"), Qt::LeftButton);
    });
    QTest::mouseClick(Button(*dialog, "1094"), Qt::LeftButton);
    // Set only inside the handler, so it proves the info dialog opened.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(SettingsDialogTest, MakeDatAsksFolderFileAndHeaderThenWritesTheDat) {
    TempDir tmp;
    const std::string collection = tmp.Sub("collection");
    std::filesystem::create_directory(collection);
    // A collection folder holding one zip with one stored file, for the new DAT to list.
    RawZipBuilder zip;
    zip.AddStored("GAME.EXE", "game");
    zip.WriteTo(collection + "/Game.zip");
    // With no collection folder, the first run must ask for one.
    app.collectionFolder.clear();
    const std::string dat = tmp.Sub("new.dat");
    // Cancel runs first: it asks for the folder, stores it, then asks for the file name. The OK
    // run that follows asks only for the file name.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ui.log.clear();
        app.datPath = tmp.Sub("old.dat");
        ui.folderAnswers = {collection};
        ui.saveFileAnswers = {dat};
        auto dialog = Open();
        // The header dialog opens in NewFile mode; a title and a date are typed and the run's
        // button is pressed.
        WhenModal([&](QWidget* modal) {
            auto* info = qobject_cast<CDATFileInfoDlg*>(modal);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->mode(), CDATFileInfoDlg::Mode::NewFile);
            Control<QLineEdit>(*info, "title")->setText("Mine");
            Control<QLineEdit>(*info, "date")->setText("today");
            QTest::mouseClick(Button(*info, ok ? "1" : "2"), Qt::LeftButton);
        });
        QTest::mouseClick(Button(*dialog, "1063"), Qt::LeftButton);
        // The folder is asked for only while there is none.
        ASSERT_GE(ui.log.size(), ok ? 1u : 2u);
        if (!ok) {
            EXPECT_EQ(ui.log[0],
                      (RecordedMessage{Kind::Folder, "Where's the master DOS collection?"}));
        }
        EXPECT_EQ(ui.log[ok ? 0 : 1],
                  (RecordedMessage{Kind::SaveFile, "Name of file to create..."}));
        EXPECT_EQ(ui.lastFilter, DatFileFilter());
        // The chosen name replaces datPath at once, so Cancel in the header dialog still leaves it
        // changed.
        EXPECT_EQ(app.datPath, dat); // taken at once, even when the header is not given
        EXPECT_EQ(app.collectionFolder, collection + "/");
        EXPECT_EQ(LabelText(*dialog, "1067"), QString::fromStdString(collection + "/"));
        // The DAT is written only when the header dialog is left with OK.
        EXPECT_EQ(std::filesystem::exists(dat), ok);
        app.workingFolder = "/scratch/Quillmark";
    }
    // The file starts with the typed header, with Description and Version left blank, and lists
    // the zip by name.
    const std::string text = ReadFile(dat);
    EXPECT_EQ(text.rfind("Quillmark (\r\n\tName:Mine\r\n\tDescription: \r\n\tVersion: \r\n"
                         "\tDate: today\r\n",
                         0),
              0u);
    EXPECT_NE(text.find("\tname \"Game.zip\"\r\n"), std::string::npos);
    // The collection folder is also saved to the settings store under this key.
    EXPECT_EQ(store.Value("masterCollectionFolder"), collection + "/");
}

TEST_F(SettingsDialogTest, IgnoreConfigurationOpensTheEditorAndReloadsTheList) {
    TempDir tmp;
    app.programFolder = tmp.Sub();
    // The ignore file is looked for in the program folder.
    const std::string path = IgnoreList::PathIn(app.programFolder);
    const std::string before = "min_filesize = 25\r\nfoo, txt, *\r\nbar, *, *\r\n";
    WriteFile(path, before);
    // Loaded into the app's list, which the editor works on.
    app.ignoreList.LoadIgnoreList(path, ui);
    // Cancel runs first. Each run opens the editor, deletes the first entry and closes the editor
    // with the run's button.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        auto dialog = Open();
        WhenModal([&](QWidget* modal) {
            auto* editor = qobject_cast<CScoringSetupDlg*>(modal);
            ASSERT_NE(editor, nullptr);
            editor->rows().SetSelected(0, true);
            editor->RunMenuCommand(scoring::Delete);
            QTest::mouseClick(Button(*editor, ok ? "1" : "2"), Qt::LeftButton);
        });
        QTest::mouseClick(Button(*dialog, "1082"), Qt::LeftButton);
        // Opening the editor clears the changed flag; only OK sets it again, after reloading.
        EXPECT_EQ(app.ignoreList.ignoreListChanged, ok);
        ASSERT_EQ(app.ignoreList.entryCount(), ok ? 1 : 2);
        EXPECT_EQ(app.ignoreList.entries[0].name, ok ? "bar" : "foo");
        // On OK the file is rewritten from the remaining row, under the kept size line; on Cancel
        // it keeps its bytes.
        EXPECT_EQ(ReadFile(path), ok ? "min_filesize = 25\r\nbar, *, * \r\n" : before);
        EXPECT_TRUE(ui.log.empty());
        app.workingFolder = "/scratch/Quillmark";
    }
}

TEST_F(SettingsDialogTest, LoadDatAsksForAFileStoresItsPathAndLoadsIt) {
    TempDir tmp;
    std::string dat = tmp.Sub("games.dat");
    WriteFile(dat, "Quillmark (\r\n\tName:Test\r\n)\r\n\r\ngame (\r\n\tname \"A.zip\"\r\n"
                   "\tfile ( name A.EXE size 3 date 2002/09/10 12:00:00 crc 0a0b0c0d )\r\n)\r\n");
    auto dialog = Open();
    // The first answer cancels the file chooser; the second picks the file.
    ui.openFileAnswers = {std::nullopt, dat};
    QTest::mouseClick(Button(*dialog, "1004"), Qt::LeftButton);
    // Cancelled: nothing is loaded, no folder is stored and the label is unchanged.
    EXPECT_FALSE(app.catalog.loaded);
    EXPECT_FALSE(store.Value("datFolders"));
    EXPECT_EQ(LabelText(*dialog, "1095"), "no .dat file loaded");

    QTest::mouseClick(Button(*dialog, "1004"), Qt::LeftButton);
    // Both clicks asked with the same title, the DAT filter and "dat" as the default extension.
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>(2, {Kind::OpenFile, "Gimme a dat file please..."})));
    EXPECT_EQ(ui.lastFilter, DatFileFilter());
    EXPECT_EQ(ui.lastDefaultExtension, "dat");
    EXPECT_EQ(app.datPath, dat);
    // The chosen file's path is kept in app and saved to the store under "datFolders".
    EXPECT_EQ(store.Value("datFolders"), dat);
    // The file is loaded at once: one game, its path in label 1095, and the info button enabled.
    EXPECT_TRUE(app.catalog.loaded);
    EXPECT_EQ(app.catalog.gameCount, 1);
    EXPECT_EQ(LabelText(*dialog, "1095"), QString::fromStdString(dat));
    EXPECT_TRUE(Button(*dialog, "1094")->isEnabled());
}

} // namespace
} // namespace qm::test
