// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CMainApp.h"
#include "app/Settings.h"
#include "matching/ZipMatcher.h"
#include "platform/Trash.h"
#include "shell/CMainDlg.h"
#include "shell/CSettingsandTools.h"
#include "shell/CVerifyResultDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/DialogUnits.h"
#include "shell/JobRunner.h"
#include "shell/ModalHelper.h"
#include "shell/QtSettingsStore.h"
#include "support/FakeUi.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "views/DatView.h"
#include "zip/FileOps.h"
#include "zip/ZipReader.h"
#include <QScreen>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

namespace qm::test {
namespace {

using Kind = RecordedMessage::Kind;

struct GameFile {
    const char* name;
    const char* content;
};

// The files of the catalogue's games; the zips on disk are made from them.
const GameFile kAlpha[] = {{"ALPHA.EXE", "alpha program"}, {"README.TXT", "read me, alpha"}};
const GameFile kBeta[] = {
    {"BETA.EXE", "beta program"}, {"BETA.DAT", "beta data"}, {"HELP.TXT", "beta help"}};
const GameFile kGamma[] = {{"G1.EXE", "gamma one"},
                           {"G2.DAT", "gamma two"},
                           {"G3.CFG", "gamma three"},
                           {"G4.TXT", "gamma four"}};

std::string GameBlock(const char* name, std::initializer_list<GameFile> files) {
    std::string block = StrFormat("game (\r\n\tname \"%s\"\r\n", name);
    for (const GameFile& f : files)
        block += StrFormat("\tfile ( name %s size %zu date 2002/09/10 12:00:00 crc %08x )\r\n",
                           f.name, std::string(f.content).size(), Crc32(f.content));
    return block + ")\r\n\r\n";
}

void WriteZip(const std::string& path, std::initializer_list<GameFile> files) {
    RawZipBuilder zip;
    for (const GameFile& f : files)
        zip.AddStored(f.name, f.content);
    zip.WriteTo(path);
}

// A small collection and its catalogue in a temporary folder; the settings go to an INI
// file there and the scratch folder below it, never to the user's own.
class MainWindowTest : public testing::Test {
protected:
    MainWindowTest() {
        oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", tmp.Sub().c_str(), 1);
        // Delete puts zips into the home trash: the test's own, on the zips' volume.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            oldHome_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        std::filesystem::create_directories(tmp.Sub("home/data"));
        setenv("HOME", tmp.Sub("home").c_str(), 1);
        setenv("XDG_DATA_HOME", tmp.Sub("home/data").c_str(), 1);
        zips = tmp.Sub("zips");
        std::filesystem::create_directory(zips);
        WriteZip(zips + "/Alpha.zip", {kAlpha[0], kAlpha[1]});
        WriteZip(zips + "/beta_old.zip", {kBeta[0], kBeta[1], kBeta[2]});
        WriteZip(zips + "/gamma.zip", {kGamma[0], kGamma[1], kGamma[2]});
        WriteZip(zips + "/junk.zip", {{"NOTHING.BIN", "nothing known"}});
        dat = tmp.Sub("games.dat");
        WriteFile(dat, "Quillmark (\r\n\tName:Test games\r\n\tDescription: small\r\n)\r\n\r\n" +
                           GameBlock("Alpha.zip", {kAlpha[0], kAlpha[1]}) +
                           GameBlock("Beta.zip", {kBeta[0], kBeta[1], kBeta[2]}) +
                           GameBlock("Gamma.zip", {kGamma[0], kGamma[1], kGamma[2], kGamma[3]}));
        WriteFile(tmp.Sub("QMignore.ini"), "min_filesize = -1\r\n");
        ini = QString::fromStdString(tmp.Sub("settings.ini"));
    }
    ~MainWindowTest() override {
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        for (const auto& [name, value] : oldHome_) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }

    // One run of the program: application state, settings store and window.
    struct Run {
        explicit Run(MainWindowTest& test, const std::string& startZipFolder = "")
            : store(test.ini) {
            app.programFolder = test.tmp.Sub();
            app.startZipFolder = startZipFolder;
            app.settingsStore = &store;
            window = std::make_unique<CMainDlg>(app, test.ui, store, test.progress);
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            Flush();
        }
        // Lets a job the window started end, then brings the views up to date.
        void Flush() {
            window->jobs().WaitUntilIdle();
            for (ColourListCtrl* view :
                 {window->zipListView(), window->fileListView(), window->datListView()})
                view->Flush();
        }
        template <typename T> T* Control(const char* id) {
            T* control = window->findChild<T*>(QString::fromLatin1(id));
            EXPECT_NE(control, nullptr) << id;
            return control;
        }
        void Click(const char* id) {
            QTest::mouseClick(Control<QAbstractButton>(id), Qt::LeftButton);
            Flush();
        }
        void Key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
            Flush();
        }
        void DoubleClick(ColourListCtrl* view, int row) {
            QRect rect = view->visualRect(view->model()->index(row, 1));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            Flush();
        }
        std::vector<std::string> Row(const ListControl& list, int row) {
            std::vector<std::string> cells;
            for (int c = 0; c < list.GetColumnCount(); ++c)
                cells.push_back(list.GetItemText(row, c));
            return cells;
        }
        int FindRow(const ListControl& list, const std::string& name) {
            for (int row = 0; row < list.GetItemCount(); ++row)
                if (list.GetItemText(row, 1) == name)
                    return row;
            return -1;
        }

        QtSettingsStore store;
        CMainApp app;
        std::unique_ptr<CMainDlg> window;
    };

    TempDir tmp;
    std::string zips, dat;
    QString ini;
    FakeUi ui;
    FakeProgress progress;

private:
    std::string oldTmp_;
    std::vector<std::pair<std::string, std::string>> oldHome_;
};

TEST_F(MainWindowTest, FirstStartShowsTheEmptyWindow) {
    Run run(*this);
    CMainDlg& window = *run.window;
    EXPECT_EQ(window.windowTitle(), "Quillmark build 35");
    EXPECT_EQ(run.Control<QLabel>("1010")->text(), "Zip folder: ");
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "");
    EXPECT_TRUE(run.Control<QCheckBox>("1009")->isChecked());
    EXPECT_TRUE(run.app.ignoreList.useIgnoreList);
    EXPECT_FALSE(run.Control<QCheckBox>("1005")->isChecked());
    EXPECT_FALSE(run.Control<QCheckBox>("1006")->isChecked());
    EXPECT_EQ(run.app.zipList.GetItemCount(), 0);
    EXPECT_TRUE(window.zipListView()->isVisible());
    EXPECT_FALSE(window.datListView()->isVisible());
    EXPECT_EQ(run.app.workingFolder, tmp.Sub("Quillmark"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.Sub("Quillmark")));
    EXPECT_TRUE(ui.log.empty());

    // The controls in their order, with their texts.
    const std::pair<const char*, const char*> buttons[] = {
        {"1002", "Browse"},          {"1005", "Auto scan zips against .dat file"},
        {"1006", "Recursive"},       {"1062", "Settings and Tools"},
        {"1011", "matching CRCs"},   {"1012", "missing"},
        {"1013", "unknown"},         {"1102", "DAT view"},
        {"1009", "Use Ignore List"},
    };
    for (const auto& [id, text] : buttons)
        EXPECT_EQ(run.Control<QAbstractButton>(id)->text(), QString::fromUtf8(text)) << id;
    EXPECT_EQ(run.Control<QLabel>("1061")->text(), "Hide:");
    const std::pair<ColourListCtrl*, std::vector<const char*>> headings[] = {
        {window.zipListView(),
         {"Color", " Filename", " New Filename", " Score", " ==", " xx", " ??"}},
        {window.fileListView(), {"Color", " name", " type", " size", " date", " crc"}},
        {window.datListView(), {"Color", " name", " count"}},
    };
    for (const auto& [view, names] : headings) {
        ASSERT_EQ(view->model()->columnCount(), static_cast<int>(names.size()));
        for (size_t c = 0; c < names.size(); ++c)
            EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(),
                      QString::fromUtf8(names[c]));
    }

    // Controls do not overlap: each row of the layout runs left to right.
    auto right = [&](const char* id) { return run.Control<QWidget>(id)->geometry().right(); };
    auto left = [&](const char* id) { return run.Control<QWidget>(id)->geometry().left(); };
    EXPECT_LT(right("1002"), left("1005"));
    EXPECT_LT(right("1061"), left("1011"));
    EXPECT_LT(right("1011"), left("1012"));
    EXPECT_LT(right("1012"), left("1013"));
    EXPECT_LT(right("1013"), left("1102"));
    EXPECT_LE(right("1062"), window.width());
    // Shrunk as far as it goes, the controls still keep clear of each other.
    window.resize(window.minimumSize());
    EXPECT_LT(right("1005"), left("1062"));
    QWidget* files = run.Control<QWidget>("1001");
    QRect filesRect(files->mapTo(&window, QPoint(0, 0)), files->size());
    EXPECT_LT(filesRect.bottom(), run.Control<QWidget>("1011")->geometry().top());
    EXPECT_GT(filesRect.width(), 0);

    // Enter does nothing; the window stays.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(window.zipListView(), Qt::Key_Enter);
    EXPECT_TRUE(window.isVisible());
}

// "quillmark FOLDER", as a file manager's "Open with" starts it: that folder is listed and
// kept as the zip folder.
TEST_F(MainWindowTest, AFolderOnTheCommandLineIsListed) {
    {
        Run run(*this, zips);
        EXPECT_EQ(run.app.zipFolder, zips + "/");
        EXPECT_EQ(run.app.zipList.GetItemCount(), 4);
        EXPECT_EQ(run.Control<QLabel>("1010")->text(),
                  QString::fromStdString("Zip folder: " + zips + "/"));
    }
    Run again(*this);
    EXPECT_EQ(again.app.zipFolder, zips + "/");
}

TEST_F(MainWindowTest, NoControlTouchesAnother) {
    Run run(*this);
    CMainDlg& window = *run.window;
    DialogUnits units(window.font());
    auto rect = [&](const char* id) { return run.Control<QWidget>(id)->geometry(); };
    // Where a check box draws its mark, in the window.
    auto mark = [&](const char* id) {
        auto* box = run.Control<QCheckBox>(id);
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()
            ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
            .translated(box->pos());
    };
    for (QSize size : {window.size(), window.minimumSize()}) {
        window.resize(size);
        QList<QWidget*> controls;
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                controls << child;
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " and "
                    << controls[j]->objectName().toStdString();

        // Browse and the two boxes beside it, one above the other, keep clear of each other.
        for (const char* box : {"1005", "1006"}) {
            EXPECT_TRUE(rect(box).contains(mark(box))) << box;
            EXPECT_GE(rect(box).left() - rect("1002").right() - 1, units.X(2)) << box;
        }
        EXPECT_GE(rect("1006").top() - rect("1005").bottom() - 1, units.Y(2));
        EXPECT_GE(mark("1006").top() - mark("1005").bottom() - 1, units.Y(2));
    }
}

TEST_F(MainWindowTest, DefaultColumnWidthsGrowWithTheFontAndStoredOnesStay) {
    // The default widths were meant for an average character of 6 pixels.
    struct Column {
        ColourListCtrl* (CMainDlg::*view)() const;
        int column;
        int classicWidth;
    } const columns[] = {
        {&CMainDlg::zipListView, 1, 150}, {&CMainDlg::zipListView, 2, 200},
        {&CMainDlg::zipListView, 3, 40},  {&CMainDlg::zipListView, 6, 30},
        {&CMainDlg::fileListView, 1, 80}, {&CMainDlg::fileListView, 4, 70},
        {&CMainDlg::datListView, 1, 150}, {&CMainDlg::datListView, 2, 40},
    };
    std::vector<int> firstWidths;
    {
        Run run(*this);
        const int averageChar = DialogUnits(run.window->font()).baseX();
        ASSERT_GT(averageChar, 6) << "this font shows no difference";
        for (const Column& c : columns) {
            int width = ((*run.window).*c.view)()->header()->sectionSize(c.column);
            EXPECT_NEAR(width, c.classicWidth * averageChar / 6.0, 0.5) << c.classicWidth;
            firstWidths.push_back(width);
        }
        run.window->reject();
    }
    // Saved at close, they come back as they were, not scaled once more.
    Run again(*this);
    for (size_t i = 0; i < std::size(columns); ++i)
        EXPECT_EQ(((*again.window).*columns[i].view)()->header()->sectionSize(columns[i].column),
                  firstWidths[i])
            << i;
}

TEST_F(MainWindowTest, ZipListMenuHasEveryItemAndItsGreying) {
    Run run(*this);
    ListControl& list = run.app.zipList;
    EXPECT_EQ(run.window->MakeZipListMenu(), nullptr); // no rows, no menu
    for (int i = 0; i < 101; ++i)
        list.AddItem({"0x000000", StrFormat("z%03d.zip", i)});
    EXPECT_EQ(run.window->MakeZipListMenu(), nullptr); // nothing selected

    struct Item {
        int id;
        const char* text;
        const char* submenu;
    };
    const Item items[] = {
        {32789, "Auto Rename Selected", "Rename"},
        {32790, "Rename Manually", "Rename"},
        {32772, "Rename from clipboard", "Rename"},
        {32812, "Forget", "Rename"},
        {32773, "Delete", ""},
        {32802, "Refresh", ""},
        {32774, "Scan", ""},
        {32775, "Merge Selected", ""},
        {32793, "Browse", "Move"},
        {32794, "Home", "Move"},
        {32795, "Unzip to DOSBox", ""},
        {32801, "Year Scan (beta!)", ""},
        {32814, "Fix Zipfile", ""},
        {32816, "Verify contents", ""},
    };
    list.SetSelected(0, true);
    std::unique_ptr<QMenu> menu = run.window->MakeZipListMenu();
    ASSERT_NE(menu, nullptr);
    for (const Item& item : items) {
        auto* action = menu->findChild<QAction*>(QString::number(item.id));
        ASSERT_NE(action, nullptr) << item.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(item.text));
        auto* owner = qobject_cast<QMenu*>(action->parent());
        EXPECT_EQ(owner == menu.get() ? QString() : owner->title(), QString(item.submenu));
    }
    // The items with a key show it.
    for (const auto& [id, key] : {std::pair<int, int>{cmd::DeleteZips, Qt::Key_Delete},
                                  {cmd::RenameManually, Qt::Key_F2},
                                  {cmd::Scan, Qt::Key_S},
                                  {cmd::MergeSelected, Qt::Key_M},
                                  {cmd::Refresh, Qt::Key_F5},
                                  {cmd::AutoRenameSelected, 0}}) {
        auto* action = menu->findChild<QAction*>(QString::number(id));
        EXPECT_EQ(action->shortcut(), QKeySequence(key)) << id;
        EXPECT_EQ(action->shortcut().toString(), QKeySequence(key).toString()) << id;
    }
    // The one item added to the menus stands last, after a separator.
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions.back()->objectName(), QString::number(cmd::VerifyContents));
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    auto enabled = [&](const std::unique_ptr<QMenu>& m, int id) {
        return m->findChild<QAction*>(QString::number(id))->isEnabled();
    };
    // One selected: no merge; no catalogue: no scan, no fix.
    EXPECT_FALSE(enabled(menu, cmd::MergeSelected));
    EXPECT_FALSE(enabled(menu, cmd::Scan));
    EXPECT_FALSE(enabled(menu, cmd::FixZipfile));
    EXPECT_TRUE(enabled(menu, cmd::Refresh));

    for (int selected : {2, 100, 101}) {
        list.ClearSelection();
        for (int i = 0; i < selected; ++i)
            list.SetSelected(i, true);
        EXPECT_EQ(enabled(run.window->MakeZipListMenu(), cmd::MergeSelected), selected <= 100)
            << selected;
    }
    run.app.catalog.loaded = true;
    EXPECT_TRUE(enabled(run.window->MakeZipListMenu(), cmd::Scan));
    EXPECT_TRUE(enabled(run.window->MakeZipListMenu(), cmd::FixZipfile));

    // The year scan reads the selected zips: one that cannot be read says so and ends it.
    run.window->RunCommand(cmd::YearScan);
    run.Flush();
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error unzipping file! z000.zip"});
}

TEST_F(MainWindowTest, FileListMenuHasEveryItemAndItsGreying) {
    Run run(*this);
    ListControl& files = run.app.fileList;
    EXPECT_EQ(run.window->MakeFileListMenu(), nullptr);
    files.AddItem({"0x000000", "A", "EXE"});
    files.AddItem({"0x000000", "B", "TXT"});
    EXPECT_EQ(run.window->MakeFileListMenu(), nullptr); // rows, but none selected
    files.SetSelected(0, true);
    std::unique_ptr<QMenu> menu = run.window->MakeFileListMenu();
    ASSERT_NE(menu, nullptr);
    const std::pair<int, const char*> items[] = {
        {32806, "No color"},       {32807, "Color"},           {32810, "No Color"},
        {32809, "Color"},          {32778, "Add to database"}, {32780, "Add to .dat file"},
        {32781, "View File"},      {32782, "Compare"},         {32791, "Add to Ignore List"},
        {32799, "Delete"},         {32800, "Rename"},          {32813, "Move Files Up"},
        {32815, "Extract to zip"}, {32804, "File Info"},
    };
    for (const auto& [id, text] : items) {
        auto* action = menu->findChild<QAction*>(QString::number(id));
        ASSERT_NE(action, nullptr) << id;
        EXPECT_EQ(action->text(), QString::fromUtf8(text));
    }
    auto enabled = [](const std::unique_ptr<QMenu>& m, int id) {
        return m->findChild<QAction*>(QString::number(id))->isEnabled();
    };
    EXPECT_TRUE(enabled(menu, cmd::ViewFile));
    EXPECT_TRUE(enabled(menu, cmd::Compare));
    EXPECT_FALSE(enabled(menu, cmd::AddToDatabase));
    EXPECT_FALSE(enabled(menu, cmd::AddToDatFile));
    EXPECT_FALSE(enabled(menu, cmd::ZipMoveFilesUp));

    files.SetSelected(1, true);
    run.app.catalog.loaded = true;
    menu = run.window->MakeFileListMenu();
    EXPECT_FALSE(enabled(menu, cmd::ViewFile));
    EXPECT_FALSE(enabled(menu, cmd::Compare));
    EXPECT_TRUE(enabled(menu, cmd::AddToDatabase));
    EXPECT_TRUE(enabled(menu, cmd::AddToDatFile));

    // Ctrl+A in the file list selects all of its rows, whatever the zip list holds.
    files.ClearSelection();
    run.Flush();
    run.Key(run.window->fileListView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(files.GetSelectedCount(), 2);
    EXPECT_EQ(run.app.zipList.GetSelectedCount(), 0);
}

TEST_F(MainWindowTest, ChooseScanViewSortAndStartAgain) {
    int splitterLeft = 0;
    QSize windowSize;
    {
        Run run(*this);
        CMainDlg& window = *run.window;
        ListControl& zipList = run.app.zipList;

        // Choose the zip folder: listed, not scanned, remembered at once.
        ui.folderAnswers = {std::nullopt, zips};
        run.Click("1002");
        EXPECT_EQ(zipList.GetItemCount(), 0);
        EXPECT_EQ(run.Control<QLabel>("1010")->text(), "Zip folder: ");
        run.Click("1002");
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>(
                              2, {Kind::Folder, "Where's your ZIP collection?"})));
        EXPECT_EQ(run.app.zipFolder, zips + "/");
        EXPECT_EQ(run.Control<QLabel>("1010")->text(),
                  QString::fromStdString("Zip folder:" + zips + "/,4 files"));
        ASSERT_EQ(zipList.GetItemCount(), 4);
        EXPECT_EQ(run.Row(zipList, 0),
                  (std::vector<std::string>{"0x000000", "Alpha.zip", "", "", "", "", ""}));
        EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("zipFolders").toString(),
                  QString::fromStdString(zips + "/"));

        // Load the catalogue in Settings and Tools and keep it for the next start.
        ui.openFileAnswers = {dat};
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CSettingsandTools*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(run.app.workingFolder, tmp.Sub()); // shown without its sub-folder
            QTest::mouseClick(dialog->findChild<QPushButton*>("1004"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QCheckBox*>("1006"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
        });
        run.Click("1062");
        EXPECT_TRUE(run.app.catalog.loaded);
        EXPECT_EQ(run.app.catalog.gameCount, 3);
        EXPECT_TRUE(run.app.reloadDatOnStartup);
        EXPECT_EQ(run.app.workingFolder, tmp.Sub("Quillmark"));

        // Select everything and scan with S.
        ColourListCtrl* zipView = window.zipListView();
        run.Key(zipView, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(zipList.GetSelectedCount(), 4);
        progress.texts.clear();
        run.Key(zipView, Qt::Key_S);
        ASSERT_FALSE(progress.texts.empty());
        EXPECT_EQ(progress.texts.front(),
                  (std::pair<std::string, std::string>{"Scanning files, hang on...", ""}));
        EXPECT_FALSE(progress.open);
        const std::vector<std::string> expected[] = {
            {"0x009900", "Alpha.zip", "perfect!", "100", "2", "0", "0"},
            {"0x006699", "beta_old.zip", "Beta.zip", "100", "3", "0", "0"},
            {"0x0000ff", "gamma.zip", "Gamma.zip", zipList.GetItemText(2, 3), "3", "1", "0"},
            {"0x000000", "junk.zip", "no good matches", "0", "0", "0", "0"},
        };
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(run.Row(zipList, row), expected[row]) << row;
        // The view draws every row in its colour.
        QAbstractItemModel* model = zipView->model();
        EXPECT_EQ(model->data(model->index(0, 1), Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(0, 0x99, 0));
        EXPECT_EQ(model->data(model->index(2, 2), Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(0xff, 0, 0));

        // Double-click the incomplete zip: its files and the one it lacks.
        zipList.ClearSelection();
        run.Flush();
        run.DoubleClick(zipView, 2);
        ListControl& files = run.app.fileList;
        ASSERT_EQ(files.GetItemCount(), 4);
        EXPECT_EQ(run.Row(files, 0)[0], "0x009900");
        EXPECT_EQ(run.Row(files, 0)[1], "G1");
        EXPECT_EQ(run.Row(files, 0)[2], "EXE");
        EXPECT_EQ(run.Row(files, 3)[0], "0x0000ff"); // missing G4.TXT
        EXPECT_EQ(run.Row(files, 3)[1], "G4");
        EXPECT_EQ(run.Control<QLabel>("1008")->text(), "gamma.zip - 3 file(s)");
        // Hiding the matching files leaves the missing one.
        run.Click("1011");
        EXPECT_EQ(files.GetItemCount(), 1);
        run.Click("1011");
        EXPECT_EQ(files.GetItemCount(), 4);

        // The DAT view finds the game of the selected zip and lists its files.
        run.Click("1102");
        EXPECT_EQ(run.Control<QPushButton>("1102")->text(), "Zip view");
        EXPECT_TRUE(window.datListView()->isVisible());
        EXPECT_FALSE(zipView->isVisible());
        ListControl& games = run.app.datList;
        ASSERT_EQ(games.GetItemCount(), 3);
        int gamma = run.FindRow(games, "Gamma.zip");
        EXPECT_TRUE(games.IsSelected(gamma));
        EXPECT_EQ(files.GetItemCount(), 4);
        EXPECT_EQ(run.Row(files, 3)[0], "0x000000");
        // A double click on another game lists that game's files.
        run.DoubleClick(window.datListView(), run.FindRow(games, "Alpha.zip"));
        EXPECT_EQ(files.GetItemCount(), 2);
        run.Click("1102");
        EXPECT_EQ(run.Control<QPushButton>("1102")->text(), "DAT view");
        EXPECT_TRUE(zipView->isVisible());
        EXPECT_EQ(files.GetItemCount(), 0);

        // Sort by Score with a click on its heading: numbers, ascending.
        QHeaderView* header = zipView->header();
        QPoint score(header->sectionViewportPosition(3) + header->sectionSize(3) / 2,
                     header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, score);
        run.Flush();
        EXPECT_EQ(zipList.GetItemText(0, 1), "junk.zip");
        EXPECT_EQ(zipList.GetItemText(3, 3), "100");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, score);
        run.Flush();
        EXPECT_EQ(zipList.GetItemText(3, 1), "junk.zip");

        // Settings and Tools, cancelled: the folder chosen stays, the score does not.
        int scoreBefore = run.app.autoRenameMinScore;
        ui.folderAnswers = {tmp.Sub("dosbox")};
        WhenModal([&](QWidget* modal) {
            QTest::mouseClick(modal->findChild<QPushButton*>("1091"), Qt::LeftButton);
            modal->findChild<QLineEdit*>("1088")->setText("42");
            QTest::mouseClick(modal->findChild<QPushButton*>("2"), Qt::LeftButton);
        });
        run.Click("1062");
        EXPECT_EQ(run.app.dosboxFolder, tmp.Sub("dosbox") + "/");
        EXPECT_EQ(run.app.autoRenameMinScore, scoreBefore);
        EXPECT_EQ(run.app.workingFolder, tmp.Sub("Quillmark"));

        // Widths, splitter and Recursive to be found again at the next start.
        zipView->header()->resizeSection(3, 77);
        window.fileListView()->header()->resizeSection(1, 123);
        window.datListView()->header()->resizeSection(1, 211);
        auto* splitter = window.findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        QList<int> sizes = splitter->sizes();
        splitter->setSizes({sizes[0] - 60, sizes[1] + 60});
        splitterLeft = splitter->x() + splitter->sizes()[0];
        window.resize(window.width() - 40, window.height() - 30);
        windowSize = window.size();
        run.Click("1006");
        EXPECT_TRUE(run.app.recursiveZipScan);

        // Escape closes the window and saves.
        QTest::keyClick(zipView, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        QSettings saved(ini, QSettings::IniFormat);
        EXPECT_EQ(saved.value("recursiveZipScan").toString(), "1");
        EXPECT_EQ(saved.value("autoLoadDAT").toString(), "1");
        EXPECT_EQ(saved.value("DOSBoxPath").toString(),
                  QString::fromStdString(tmp.Sub("dosbox") + "/"));
        EXPECT_EQ(saved.value("workingFolder").toString(), QString::fromStdString(tmp.Sub()));
    }

    ui.log.clear();
    Run again(*this);
    CMainDlg& window = *again.window;
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(again.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder: " + zips + "/"));
    EXPECT_TRUE(again.Control<QCheckBox>("1006")->isChecked());
    EXPECT_EQ(again.app.zipList.GetItemCount(), 4);
    EXPECT_EQ(again.app.zipList.GetItemText(0, 2), ""); // listed, not scanned
    // Sorted as it was left: by Score, descending.
    EXPECT_EQ(again.app.zipList.GetSortColumn(), 3);
    EXPECT_FALSE(again.app.zipList.IsSortAscending());
    EXPECT_TRUE(again.app.catalog.loaded);
    EXPECT_EQ(again.app.dosboxFolder, tmp.Sub("dosbox") + "/");
    EXPECT_EQ(window.zipListView()->header()->sectionSize(3), 77);
    EXPECT_EQ(window.fileListView()->header()->sectionSize(1), 123);
    EXPECT_EQ(window.datListView()->header()->sectionSize(1), 211);
    auto* splitter = window.findChild<QSplitter*>();
    EXPECT_EQ(splitter->x() + splitter->sizes()[0], splitterLeft);
    EXPECT_EQ(window.size(), windowSize);
}

TEST_F(MainWindowTest, StoredZipListWidthsAboveAThousandComeBackNarrow) {
    {
        Run run(*this);
        run.window->zipListView()->header()->resizeSection(3, 5000);
        run.window->fileListView()->header()->resizeSection(3, 5000);
        run.window->reject();
    }
    Run again(*this);
    EXPECT_EQ(again.window->zipListView()->header()->sectionSize(3), 40);
    EXPECT_EQ(again.window->fileListView()->header()->sectionSize(3), 5000);
}

// The default size, or a stored one, larger than the screen is fitted into its free area.
TEST_F(MainWindowTest, TheWindowFitsTheScreen) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        if (stored) {
            WindowPlacement huge;
            huge.left = -300;
            huge.top = 50;
            huge.right = 4000;
            huge.bottom = 3000;
            QtSettingsStore(ini).WriteBinary("QuillmarkMAIN", "WP", EncodeWindowPlacement(huge));
        }
        Run run(*this);
        const QRect area = run.window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(run.window->geometry()))
            << run.window->geometry().x() << "," << run.window->geometry().y() << " "
            << run.window->width() << "x" << run.window->height() << " in " << area.x() << ","
            << area.y() << " " << area.width() << "x" << area.height();
    }
}

TEST_F(MainWindowTest, SplitterDragStopsShortOfTheFileListsRightEdge) {
    Run run(*this);
    auto* splitter = run.window->findChild<QSplitter*>();
    QWidget* bar = splitter->handle(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), "1007");
    EXPECT_EQ(bar->width(), 5);
    EXPECT_EQ(bar->cursor().shape(), Qt::SplitHCursor);
    ColourListCtrl* files = run.window->fileListView();
    int fileListRight = files->mapTo(run.window.get(), QPoint(files->width(), 0)).x();

    // Drag the bar far beyond the window's right edge, then far beyond its left edge.
    auto drag = [&](int dx) {
        QPoint start(bar->width() / 2, bar->height() / 2);
        QPoint end = start + QPoint(dx, 0);
        QMouseEvent press(QEvent::MouseButtonPress, start, bar->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent move(QEvent::MouseMove, end, bar->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, bar->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
    };
    drag(3000);
    int barCentre = bar->mapTo(run.window.get(), QPoint(bar->width() / 2, 0)).x();
    EXPECT_NEAR(fileListRight - barCentre, 25, 1);
    EXPECT_EQ(files->mapTo(run.window.get(), QPoint(files->width(), 0)).x(), fileListRight);

    drag(-3000);
    ColourListCtrl* zips = run.window->zipListView();
    EXPECT_LE(bar->mapTo(run.window.get(), QPoint(0, 0)).x() -
                  zips->mapTo(run.window.get(), QPoint(0, 0)).x(),
              2);
}

TEST_F(MainWindowTest, KeysOnTheListsRunTheirCommands) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    ColourListCtrl* zipView = run.window->zipListView();
    ColourListCtrl* fileView = run.window->fileListView();
    ListControl& zipList = run.app.zipList;

    // F2 without a selection does nothing; with one each key runs its command, which asks
    // first (answered No or cancelled here, so nothing changes).
    ui.log.clear();
    run.Key(zipView, Qt::Key_F2);
    EXPECT_TRUE(ui.log.empty());
    run.DoubleClick(zipView, 1);
    const std::string selected = zipList.GetItemText(1, 1);
    const struct {
        QWidget* view;
        int key;
        RecordedMessage first;
    } keys[] = {
        {zipView, Qt::Key_F2, {Kind::NewFilename, selected}},
        {zipView, Qt::Key_Delete, {Kind::Question, "Delete 1 file(s)?", true}},
        {fileView, Qt::Key_Delete, {Kind::Question, "Delete 0 file(s)?", true}},
    };
    for (const auto& k : keys) {
        ui.log.clear();
        run.Key(k.view, k.key);
        ASSERT_FALSE(ui.log.empty()) << k.key;
        EXPECT_EQ(ui.log[0], k.first) << k.key;
    }
    EXPECT_EQ(zipList.GetItemCount(), 4);

    // Only the plain key acts: with a modifier held nothing is asked or changed.
    ui.log.clear();
    run.Key(zipView, Qt::Key_Delete, Qt::ShiftModifier);
    run.Key(zipView, Qt::Key_F2, Qt::ControlModifier);
    run.Key(fileView, Qt::Key_Delete, Qt::ShiftModifier);
    run.Key(fileView, Qt::Key_F2, Qt::AltModifier);
    EXPECT_TRUE(ui.log.empty());
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(zips))
            names.insert(entry.path().filename().string());
        return names;
    }();

    // And only when its menu item would be enabled: M with one zip selected merges nothing,
    // S scans nothing while no catalogue is loaded.
    run.Key(zipView, Qt::Key_M);
    run.Key(zipView, Qt::Key_S);
    EXPECT_EQ(zipList.GetItemCount(), 4);
    EXPECT_EQ(zipList.GetItemText(1, 2), "");
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(zips))
        after.insert(entry.path().filename().string());
    EXPECT_EQ(after, before);

    // F5 lists the folder again: a new zip shows, and nothing is scanned; Shift+F5 does not.
    WriteZip(zips + "/zzz.zip", {kAlpha[0]});
    run.Key(zipView, Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(zipList.GetItemCount(), 4);
    run.Key(zipView, Qt::Key_F5);
    EXPECT_EQ(zipList.GetItemCount(), 5);
    EXPECT_EQ(run.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder:" + zips + "/,5 files"));

    // With a catalogue S scans, Ctrl+S does not; M merges two zips.
    run.app.datPath = dat;
    LoadDat(run.app, ui, progress);
    zipList.SetSelected(0, true);
    zipList.SetSelected(4, true);
    run.Flush();
    run.Key(zipView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(zipList.GetItemText(4, 2), "");
    run.Key(zipView, Qt::Key_S);
    EXPECT_EQ(zipList.GetItemText(0, 2), "perfect!");
    EXPECT_EQ(zipList.GetItemText(4, 2), "Alpha.zip");
    run.Key(zipView, Qt::Key_M);
    ASSERT_EQ(zipList.GetItemCount(), 6);
    EXPECT_EQ(zipList.GetItemText(5, 1), "Alpha_zzz_merged.zip");
}

// The file list's commands act on the zip it shows: a scan of other zips after a zip was
// opened, and another row selected since, change nothing in that. The count of zips in the
// label stays true as commands remove and add zips.
TEST_F(MainWindowTest, FileListCommandsActOnTheZipShown) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    run.app.datPath = dat;
    LoadDat(run.app, ui, progress);
    ColourListCtrl* zipView = run.window->zipListView();
    ListControl& zipList = run.app.zipList;
    ListControl& files = run.app.fileList;
    run.DoubleClick(zipView, 0); // Alpha.zip
    zipList.SetSelected(1, true);
    run.Flush();
    run.Key(zipView, Qt::Key_S);
    ASSERT_EQ(run.app.currentZipName, "beta_old.zip");
    zipList.SetSelected(0, false);
    run.Flush();
    const std::string betaBefore = ReadFile(zips + "/beta_old.zip");

    const int readme = run.FindRow(files, "README");
    ASSERT_GE(readme, 0);
    files.SetSelected(readme, true);
    run.Flush();
    ui.log.clear();
    ui.yesNoAnswers = {true};
    run.Key(run.window->fileListView(), Qt::Key_Delete);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{Kind::Question, "Delete 1 file(s)?", true}}));
    ZipReader alpha;
    ASSERT_TRUE(alpha.Open(zips + "/Alpha.zip"));
    EXPECT_EQ(alpha.GetEntryCount(), 1);
    alpha.Close();
    EXPECT_EQ(ReadFile(zips + "/beta_old.zip"), betaBefore);
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Alpha.zip - 1 file(s)");

    // Extract to zip adds a zip, Delete in the zip list takes two away: the label counts.
    files.SetSelected(0, true);
    run.Flush();
    ui.newFilenameAnswers = {"extract.zip"};
    run.window->RunCommand(cmd::ZipExtract);
    run.Flush(); // the new zip is written by a job
    EXPECT_EQ(run.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder:" + zips + "/,5 files"));
    zipList.ClearSelection();
    zipList.SetSelected(run.FindRow(zipList, "junk.zip"), true);
    zipList.SetSelected(run.FindRow(zipList, "extract.zip"), true);
    run.Flush();
    ui.yesNoAnswers = {true};
    run.Key(zipView, Qt::Key_Delete);
    EXPECT_EQ(zipList.GetItemCount(), 3);
    EXPECT_EQ(run.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder:" + zips + "/,3 files"));
}

// A working folder chosen in Settings and Tools is made and marked at once, so the commands
// that unpack work in it; one that holds a folder of the program's name it did not make is
// left alone, and the commands say so.
TEST_F(MainWindowTest, ANewWorkingFolderIsMadeForTheCommandsThatUnpack) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    const std::string chosen = tmp.Sub("tfs");
    std::filesystem::create_directory(chosen);
    auto chooseWorkingFolder = [&](const std::string& folder) {
        ui.folderAnswers = {folder};
        WhenModal([&](QWidget* modal) {
            QTest::mouseClick(modal->findChild<QPushButton*>("1064"), Qt::LeftButton);
            QTest::mouseClick(modal->findChild<QPushButton*>("1"), Qt::LeftButton);
        });
        run.Click("1062");
    };
    auto merge = [&] {
        ListControl& zipList = run.app.zipList;
        zipList.ClearSelection();
        zipList.SetSelected(run.FindRow(zipList, "Alpha.zip"), true);
        zipList.SetSelected(run.FindRow(zipList, "gamma.zip"), true);
        run.Flush();
        run.Key(run.window->zipListView(), Qt::Key_M);
    };

    ui.log.clear();
    chooseWorkingFolder(chosen);
    EXPECT_EQ(run.app.workingFolder, chosen + "/Quillmark");
    EXPECT_TRUE(std::filesystem::is_regular_file(chosen + "/Quillmark/.quillmark-scratch"));
    merge();
    EXPECT_TRUE(std::filesystem::is_regular_file(zips + "/Alpha_gamma_merged.zip"));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{});

    const std::string users = tmp.Sub("users");
    WriteFile(users + "/Quillmark/mine.txt", "the user's own");
    chooseWorkingFolder(users);
    const std::string warning = "Warning, the temporary working folder was not made by Quillmark "
                                "and is left as it is:\r\n" +
                                users + "/Quillmark" +
                                "\r\nChoose another temporary scratch pad in Settings and Tools.";
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{warning});
    std::filesystem::remove(zips + "/Alpha_gamma_merged.zip");
    merge();
    EXPECT_FALSE(std::filesystem::exists(zips + "/Alpha_gamma_merged.zip"));
    EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{warning, warning}));
    EXPECT_EQ(ReadFile(users + "/Quillmark/mine.txt"), "the user's own");
}

// A double click on a file shows it; "Compare" sets it against the collection's copy.
TEST_F(MainWindowTest, ViewFileAndCompareShowTheSelectedFile) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    run.DoubleClick(run.window->zipListView(), run.FindRow(run.app.zipList, "Alpha.zip"));
    const int readme = run.FindRow(run.app.fileList, "README");
    ASSERT_GE(readme, 0);
    // What a view shows, as Ctrl+A and Ctrl+C copy it.
    auto shown = [](QWidget* dialog, const char* id) {
        QWidget* view = dialog->findChild<QWidget*>(QString::fromLatin1(id));
        EXPECT_NE(view, nullptr) << id;
        if (!view)
            return QString();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    };
    QString title, text;
    WhenModal([&](QWidget* modal) {
        title = modal->windowTitle();
        text = shown(modal, "1086");
    });
    run.DoubleClick(run.window->fileListView(), readme);
    EXPECT_EQ(title, QStringLiteral("README.TXT"));
    EXPECT_EQ(text, QStringLiteral("read me, alpha"));

    ui.log.clear();
    run.app.collectionFolder.clear();
    run.window->RunCommand(cmd::Compare);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error, no path to the DOS collection has been defined.\r\n"
                                       "Use the settings and tools button to set it."});

    // The zip's row has no New Filename, so the user picks the collection's zip.
    const std::string master = tmp.Sub("master");
    std::filesystem::create_directory(master);
    WriteZip(master + "/Alpha.zip", {kAlpha[0], {"README.TXT", "read me, Alpha"}});
    run.app.collectionFolder = master + "/";
    ui.openFileAnswers = {master + "/Alpha.zip"};
    ui.log.clear();
    bool prevEnabled = true;
    QString topLabel, bottomLabel, bottom;
    WhenModal([&](QWidget* modal) {
        title = modal->windowTitle();
        prevEnabled = modal->findChild<QPushButton*>(QStringLiteral("1072"))->isEnabled();
        topLabel = modal->findChild<QLabel*>(QStringLiteral("1070"))->text();
        bottomLabel = modal->findChild<QLabel*>(QStringLiteral("1071"))->text();
        bottom = shown(modal, "1069");
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    run.window->RunCommand(cmd::Compare);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {Kind::OpenFile, "Locate a zip file to compare against..."}}));
    EXPECT_EQ(title, QStringLiteral("README.TXT"));
    EXPECT_FALSE(prevEnabled);
    EXPECT_EQ(topLabel, QString::fromStdString(master + "/"));
    EXPECT_EQ(bottomLabel, QString::fromStdString(zips + "/Alpha.zip"));
    // The difference at offset 9 lies in the middle line; the line before the file is empty.
    EXPECT_EQ(bottom.section(QLatin1Char('\n'), 0, 1),
              QStringLiteral("\n00000000  72 65 61 64 20 6D 65 2C - 20 61 6C 70 68 61 00 00"
                             "   read me, alpha.."));
}

// Files dropped from a file manager arrive as text/uri-list and go into the selected zip.
TEST_F(MainWindowTest, DroppedFilesGoIntoTheSelectedZip) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    ListControl& zipList = run.app.zipList;
    const int alpha = run.FindRow(zipList, "Alpha.zip");
    ASSERT_GE(alpha, 0);
    zipList.SetSelected(alpha, true);
    run.Flush();
    WriteFile(tmp.Sub("NEW.TXT"), "dropped");
    ui.log.clear();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(tmp.Sub("NEW.TXT")))});
    const QPoint at = run.window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run.window.get(), &drop);
    run.Flush();

    EXPECT_TRUE(ui.MessageTexts().empty());
    ZipReader reader;
    ASSERT_TRUE(reader.Open(zips + "/Alpha.zip"));
    EXPECT_TRUE(reader.LocateEntry("NEW.TXT", false));
    EXPECT_EQ(reader.GetEntryCount(), 3);
}

// Verify contents over three selected zips, one of them rotted and one no zip: the progress
// window names each, the result dialog lists both, and afterwards only those two rows are
// selected. Sound zips alone give a message instead.
TEST_F(MainWindowTest, VerifyContentsListsTheDamageAndSelectsTheDamagedZips) {
    RawZipBuilder rotted;
    rotted.AddStored(kGamma[0].name, kGamma[0].content).crc = 0x11111111;
    rotted.WriteTo(zips + "/gamma.zip");
    WriteFile(zips + "/junk.zip", "no zip");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    ListControl& zipList = run.app.zipList;
    zipList.ClearSelection();
    for (const char* name : {"Alpha.zip", "gamma.zip", "junk.zip"})
        zipList.SetSelected(run.FindRow(zipList, name), true);
    run.Flush();

    QStringList lines;
    QString summary, title;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CVerifyResultDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        summary = dialog->summaryLabel()->text();
        QTreeWidget* list = dialog->problemList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            lines << item->text(0) + "|" + item->text(1) + "|" + item->text(2);
        }
        dialog->accept();
    });
    run.window->RunCommand(cmd::VerifyContents);
    run.Flush();
    EXPECT_EQ(title, "Verify contents");
    EXPECT_EQ(summary.toStdString(),
              "3 zips, 3 entries, " +
                  std::to_string(std::filesystem::file_size(zips + "/Alpha.zip") +
                                 std::filesystem::file_size(zips + "/gamma.zip") + 6) +
                  " bytes verified: 2 damaged.");
    const std::string gammaCrc = StrFormat("%08X", Crc32(std::string(kGamma[0].content)));
    EXPECT_EQ(lines, (QStringList{QString::fromStdString(
                                      std::string("gamma.zip|") + kGamma[0].name +
                                      "|wrong CRC (directory 11111111, data " + gammaCrc + ")"),
                                  "junk.zip||unreadable (Not a zip file)"}));
    EXPECT_EQ(progress.texts.back(),
              (std::pair<std::string, std::string>{"Verifying zip contents...", "junk.zip"}));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(zipList.GetSelectedRows(), (std::vector<int>{run.FindRow(zipList, "gamma.zip"),
                                                           run.FindRow(zipList, "junk.zip")}));
    EXPECT_TRUE(ui.MessageTexts().empty());

    zipList.ClearSelection();
    zipList.SetSelected(run.FindRow(zipList, "Alpha.zip"), true);
    run.window->RunCommand(cmd::VerifyContents);
    run.Flush();
    EXPECT_EQ(
        ui.MessageTexts(),
        std::vector<std::string>{"1 zip, 2 entries, " +
                                 std::to_string(std::filesystem::file_size(zips + "/Alpha.zip")) +
                                 " bytes verified: 0 damaged."});
    EXPECT_EQ(zipList.GetSelectedRows(), std::vector<int>{run.FindRow(zipList, "Alpha.zip")});
}

TEST_F(MainWindowTest, AutoScanScansEveryZipAfterBrowse) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ASSERT_TRUE(run.app.catalog.loaded);
    run.Click("1005");
    ui.folderAnswers = {zips};
    run.Click("1002");
    ListControl& zipList = run.app.zipList;
    ASSERT_EQ(zipList.GetItemCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_NE(zipList.GetItemText(row, 2), "") << row;
    EXPECT_EQ(zipList.GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(run.window->focusWidget(), run.window->zipListView());
    EXPECT_EQ(run.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder:" + zips + "/,4 files"));
}

TEST_F(MainWindowTest, WarningRowOffersNoMenuAndEnablesMoveFilesUp) {
    WriteZip(zips + "/buried.zip", {{"GAME/A.EXE", "a"}, {"GAME/B.TXT", "b"}});
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    ColourListCtrl* zipView = run.window->zipListView();
    int row = run.FindRow(run.app.zipList, "buried.zip");
    ASSERT_GE(row, 0);
    run.DoubleClick(zipView, row);
    ListControl& files = run.app.fileList;
    ASSERT_EQ(files.GetItemCount(), 3);
    EXPECT_EQ(files.GetItemText(0, 1), "Warning, all files inside folder");
    files.SetSelected(0, true);
    EXPECT_EQ(run.window->MakeFileListMenu(), nullptr);
    files.SetSelected(0, false);
    files.SetSelected(1, true);
    std::unique_ptr<QMenu> menu = run.window->MakeFileListMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->findChild<QAction*>(QString::number(cmd::ZipMoveFilesUp))->isEnabled());
}

TEST_F(MainWindowTest, SwitchesAndHideBoxesReachTheCore) {
    Run run(*this);
    run.Click("1009");
    EXPECT_FALSE(run.app.ignoreList.useIgnoreList);
    run.Click("1009");
    EXPECT_TRUE(run.app.ignoreList.useIgnoreList);
    run.Click("1012");
    EXPECT_TRUE(run.app.hideMissing);
    run.Click("1013");
    EXPECT_TRUE(run.app.hideUnknown);
    EXPECT_FALSE(run.app.hideMatchingCrcs);
}

TEST_F(MainWindowTest, DatViewIsFilledAgainAfterAnotherCatalogue) {
    Run run(*this);
    run.Click("1102"); // no catalogue yet: an empty DAT view
    EXPECT_EQ(run.app.datList.GetItemCount(), 0);
    ui.openFileAnswers = {dat};
    WhenModal([&](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("1004"), Qt::LeftButton);
        QTest::mouseClick(modal->findChild<QPushButton*>("2"), Qt::LeftButton);
    });
    run.Click("1062");
    EXPECT_TRUE(run.app.datViewFilled);
    EXPECT_EQ(run.app.datList.GetItemCount(), 3);
    EXPECT_TRUE(run.window->datListView()->isVisible());
}

// "Add to database" adds the zip shown to the catalogue in memory, "Add to .dat file" to the
// DAT file as well; the DAT view lists the new game when it is filled next.
TEST_F(MainWindowTest, AddToDatabaseAndDatFileTakeTheZipShown) {
    Run run(*this);
    ui.openFileAnswers = {dat};
    WhenModal([&](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("1004"), Qt::LeftButton);
        QTest::mouseClick(modal->findChild<QPushButton*>("2"), Qt::LeftButton);
    });
    run.Click("1062");
    ASSERT_EQ(run.app.catalog.gameCount, 3);
    ui.folderAnswers = {zips};
    run.Click("1002");
    run.Click("1102");
    run.Click("1102");
    EXPECT_TRUE(run.app.datViewFilled);
    run.DoubleClick(run.window->zipListView(), run.FindRow(run.app.zipList, "junk.zip"));
    ListControl& files = run.app.fileList;
    ASSERT_EQ(files.GetItemCount(), 1);
    const std::vector<std::string> row = run.Row(files, 0);
    EXPECT_EQ(row[1], "NOTHING");
    files.SetSelected(0, true);
    run.Flush();
    ui.log.clear();
    const std::string datBefore = ReadFile(dat);

    run.window->RunCommand(cmd::AddToDatabase);
    ASSERT_EQ(run.app.catalog.gameCount, 4);
    EXPECT_EQ(run.app.catalog.games[3].name, "junk.zip");
    EXPECT_EQ(run.app.catalog.games[3].fileCount, 1);
    EXPECT_EQ(ReadFile(dat), datBefore);
    EXPECT_FALSE(run.app.datViewFilled);
    run.Click("1102");
    EXPECT_EQ(run.app.datList.GetItemCount(), 4);
    EXPECT_GE(run.FindRow(run.app.datList, "junk.zip"), 0);
    run.Click("1102");

    run.DoubleClick(run.window->zipListView(), run.FindRow(run.app.zipList, "junk.zip"));
    run.window->RunCommand(cmd::AddToDatFile);
    EXPECT_EQ(run.app.catalog.gameCount, 5);
    run.Flush(); // the file is written by a job
    EXPECT_EQ(ReadFile(dat), datBefore +
                                 "\r\ngame (\r\n\tname \"junk.zip\"\r\n"
                                 "\tfile ( name NOTHING.BIN size " +
                                 row[3] + " date " + row[4] + " crc " + row[5] + " )\r\n)\r\n");
    EXPECT_FALSE(run.app.datViewFilled);
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(MainWindowTest, AboutBoxSaysWhoItIs) {
    Run run(*this);
    std::unique_ptr<QDialog> box = run.window->MakeAboutBox();
    EXPECT_EQ(box->windowTitle(), "About Quillmark");
    bool found = false;
    for (QLabel* label : box->findChildren<QLabel*>())
        found = found || label->text() == "Quillmark Version 1.0";
    EXPECT_TRUE(found);
    EXPECT_EQ(box->findChild<QPushButton*>("1")->text(), "OK");
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// Holds back the opening of one zip until the test lets it go, so that a job is known to
// be in the middle of its run.
class GateFileOps : public FileOps {
public:
    explicit GateFileOps(std::string name) : name_(std::move(name)), scope_(*this) {}
    // A test that failed early must not leave the job waiting for ever.
    ~GateFileOps() override { Open(); }
    int Open(const char* path, int flags, mode_t mode) override {
        Wait(path);
        return FileOps::Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* path, int flags, mode_t mode) override {
        Wait(path);
        return FileOps::OpenAt(folder, path, flags, mode);
    }
    bool Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    void Wait(const char* path) {
        const std::string text = path;
        if (text.size() < name_.size() ||
            text.compare(text.size() - name_.size(), name_.size(), name_) != 0)
            return;
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.wait(lock, [this] { return open_; });
    }

    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
    ScopedFileOps scope_;
};

// A scan runs on a worker: the window keeps answering, every command that would touch what
// the scan works on waits (menus greyed, keys and double clicks ignored), STOP ends it
// after the zip it is in, the rows done keep their results and the status line says how
// far it got.
TEST_F(MainWindowTest, AScanIsAJobTheUserCanStop) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    CMainDlg& window = *run.window;
    ColourListCtrl* zipView = window.zipListView();
    ListControl& zipList = run.app.zipList;
    ASSERT_EQ(zipList.GetItemCount(), 4);
    zipList.SelectAll();
    run.Flush();

    // Read on the scanning thread, a zip's directory is read when its turn comes.
    window.matcher().readAheadWorkers = 0;
    GateFileOps gate("gamma.zip");
    progress.texts.clear();
    QTest::keyClick(zipView, Qt::Key_S); // not run.Key: its Flush would wait for the end
    ASSERT_TRUE(window.jobs().Busy());
    ASSERT_TRUE(Await([&] { return gate.Reached() && zipList.GetItemText(1, 2) == "Beta.zip"; }));
    EXPECT_EQ(zipList.GetItemText(0, 2), "perfect!");
    EXPECT_EQ(progress.texts.front(),
              (std::pair<std::string, std::string>{"Scanning files, hang on...", ""}));
    ASSERT_TRUE(progress.onStop);

    // Meanwhile: no command starts, none of the buttons that change state works.
    std::unique_ptr<QMenu> menu = window.MakeZipListMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->findChildren<QAction*>()) {
        // Every item and submenu (the menu's own action is none of them).
        if (!action->isSeparator() && action != menu->menuAction()) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    for (const char* id : {"1002", "1062", "1102", "1009", "1006", "1011"})
        EXPECT_FALSE(run.Control<QWidget>(id)->isEnabled()) << id;
    ui.log.clear();
    QTest::keyClick(zipView, Qt::Key_Delete);
    QTest::keyClick(zipView, Qt::Key_F5);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(zipList.GetItemCount(), 4);
    // The list still sorts and selects.
    zipList.ClearSelection();
    zipList.SetSelected(3, true);

    progress.PressStop();
    gate.Open();
    run.Flush();
    EXPECT_FALSE(window.jobs().Busy());
    // The zip being read when STOP came is finished; the one after it is not begun.
    EXPECT_EQ(zipList.GetItemText(2, 2), "Gamma.zip");
    EXPECT_EQ(zipList.GetItemText(3, 2), "");
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Stopped: 3 of 4 zips done");
    EXPECT_FALSE(progress.open);
    EXPECT_FALSE(progress.onStop);
    for (const char* id : {"1002", "1062", "1102", "1009", "1006", "1011"})
        EXPECT_TRUE(run.Control<QWidget>(id)->isEnabled()) << id;
}

// Fix Zipfile is a job: the update pack's folder is asked first (once per run), each zip's
// row shows its result as it is done, STOP keeps the zip it is in as it was (its fix is
// not begun) and ends the fix there, no work file is left, and the status line says how
// far it got.
TEST_F(MainWindowTest, AFixIsAJobTheUserCanStop) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    CMainDlg& window = *run.window;
    ListControl& zipList = run.app.zipList;
    ASSERT_EQ(zipList.GetItemCount(), 4);
    zipList.SelectAll();
    run.Flush();
    const std::string beta = ReadFile(zips + "/beta_old.zip");
    std::filesystem::create_directory(tmp.Sub("packs"));
    ui.folderAnswers = {tmp.Sub("packs")};
    ui.log.clear();

    GateFileOps gate("beta_old.zip");
    window.RunCommand(cmd::FixZipfile);
    ASSERT_TRUE(window.jobs().Busy());
    ASSERT_TRUE(Await([&] { return gate.Reached() && zipList.GetItemText(0, 2) == "perfect!"; }));
    ASSERT_TRUE(progress.onStop);
    progress.PressStop();
    gate.Open();
    window.jobs().WaitUntilIdle();
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Stopped: 1 of 4 zips done");
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{Kind::Folder, "Where's your update packs?"}}));
    EXPECT_EQ(run.app.updatePackFolder, tmp.Sub("packs"));
    EXPECT_EQ(zipList.GetItemText(1, 1), "beta_old.zip");
    EXPECT_EQ(zipList.GetItemText(1, 2), "");
    EXPECT_EQ(ReadFile(zips + "/beta_old.zip"), beta);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(zips))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Alpha.zip", "beta_old.zip", "gamma.zip", "junk.zip"}));
}

// A held key repeats; only its first press starts the command. Under X a repeat is a
// release and a press at one server time, and the first ones may come unmarked.
TEST_F(MainWindowTest, AHeldKeyStartsItsCommandOnce) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    run.app.zipList.SelectAll();
    run.Flush();
    ColourListCtrl* zipView = run.window->zipListView();
    auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
        QKeyEvent key(type, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"), repeat);
        key.setTimestamp(time);
        QApplication::sendEvent(zipView, &key);
        run.Flush();
    };
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        progress.shown = 0;
        const quint64 start = marked ? 1000 : 5000;
        send(QEvent::KeyPress, false, start);
        for (quint64 time = start + 500; time < start + 700; time += 40) {
            send(QEvent::KeyRelease, marked, time);
            send(QEvent::KeyPress, marked, time);
        }
        send(QEvent::KeyRelease, false, start + 800);
        EXPECT_EQ(progress.shown, 1);
    }
}

// A key pressed again once the job it started ended starts the command again.
TEST_F(MainWindowTest, AKeyPressedAgainAfterItsJobStartsItAgain) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    run.app.zipList.SelectAll();
    run.Flush();
    ColourListCtrl* zipView = run.window->zipListView();
    progress.shown = 0;
    for (quint64 time : {1000, 1300, 1600}) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
            key.setTimestamp(type == QEvent::KeyPress ? time : time + 90);
            QApplication::sendEvent(zipView, &key);
            run.Flush();
        }
    }
    EXPECT_EQ(progress.shown, 3);
}

// Escape in the window, or its close box, while a job runs: Escape stops the job and the
// window stays; the close box stops it and closes the window once it stopped.
TEST_F(MainWindowTest, EscapeStopsAJobAndClosingWaitsForIt) {
    WriteFile(tmp.Sub("settings.ini"), "[General]\nautoLoadDAT=1\ndatFolders=" + dat + "\n");
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    CMainDlg& window = *run.window;
    run.app.zipList.SelectAll();
    run.Flush();
    // Read on the scanning thread, a zip's directory is read when its turn comes.
    window.matcher().readAheadWorkers = 0;
    for (bool close : {false, true}) {
        SCOPED_TRACE(close);
        GateFileOps gate("gamma.zip");
        window.RunCommand(cmd::Scan);
        // The zips are read ahead: the gate may be reached before the rows before it are done.
        ASSERT_TRUE(Await(
            [&] { return gate.Reached() && run.app.zipList.GetItemText(1, 2) == "Beta.zip"; }));
        if (close)
            window.close();
        else
            QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        gate.Open();
        window.jobs().WaitUntilIdle();
        EXPECT_EQ(run.app.zipList.GetItemText(3, 2), "");
        if (!close) {
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Stopped: 3 of 4 zips done");
        } else {
            EXPECT_TRUE(Await([&] { return !window.isVisible(); }));
        }
    }
    // Closed the usual way: the settings were saved.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("zipFolders").toString(),
              QString::fromStdString(zips + "/"));
}

// A trash of the test's own that holds back one zip until the test lets it go.
class HeldTrash : public Trash {
public:
    HeldTrash(std::string folder, std::string held)
        : folder_(std::move(folder)), held_(std::move(held)) {}
    ~HeldTrash() override { Open(); }
    bool CanTake(const std::string&) override { return true; }
    Status Take(const std::string& path) override {
        if (path.ends_with("/" + held_)) {
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.wait(lock, [this] { return open_; });
        }
        const std::string to = folder_ + path.substr(path.rfind('/'));
        if (::rename(path.c_str(), to.c_str()) != 0)
            return Status(StatusCode::RenameFailed, path, errno);
        return Status::Ok();
    }
    bool Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::string folder_, held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Year Scan and Delete run on a worker: the rows done are updated as the job goes, STOP
// ends it after the zip it is in, and the status line says how far it got.
TEST_F(MainWindowTest, YearScanAndDeleteAreJobsTheUserCanStop) {
    Run run(*this);
    ui.folderAnswers = {zips};
    run.Click("1002");
    CMainDlg& window = *run.window;
    ListControl& zipList = run.app.zipList;
    ASSERT_EQ(zipList.GetItemCount(), 4);
    zipList.SelectAll();
    run.Flush();
    {
        GateFileOps gate("gamma.zip");
        window.RunCommand(cmd::YearScan);
        ASSERT_TRUE(window.jobs().Busy());
        ASSERT_TRUE(Await([&] { return gate.Reached(); }));
        progress.PressStop();
        gate.Open();
        run.Flush();
    }
    // Stopped inside gamma.zip: it has no verdict, and junk.zip was not begun.
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Stopped: 2 of 4 zips done");

    const std::string trashFolder = tmp.Sub("trash");
    std::filesystem::create_directories(trashFolder);
    auto owned = std::make_unique<HeldTrash>(trashFolder, "gamma.zip");
    HeldTrash& trash = *owned;
    window.SetTrash(std::move(owned));
    ui.log.clear();
    ui.yesNoAnswers = {true};
    window.RunCommand(cmd::DeleteZips);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Question, "Delete 4 file(s)?", true}}));
    ASSERT_TRUE(window.jobs().Busy());
    ASSERT_TRUE(Await([&] { return trash.Reached() && zipList.GetItemCount() == 2; }));
    progress.PressStop();
    trash.Open();
    run.Flush();
    EXPECT_EQ(run.Control<QLabel>("1008")->text(), "Stopped: 3 of 4 zips done");
    EXPECT_EQ(zipList.GetItemCount(), 1);
    EXPECT_EQ(zipList.GetItemText(0, 1), "junk.zip");
    EXPECT_EQ(run.Control<QLabel>("1010")->text(),
              QString::fromStdString("Zip folder:" + zips + "/,1 files"));
    std::set<std::string> trashed;
    for (const auto& entry : std::filesystem::directory_iterator(trashFolder))
        trashed.insert(entry.path().filename().string());
    EXPECT_EQ(trashed, (std::set<std::string>{"Alpha.zip", "beta_old.zip", "gamma.zip"}));
    EXPECT_TRUE(std::filesystem::exists(zips + "/junk.zip"));
}

} // namespace
} // namespace qm::test
