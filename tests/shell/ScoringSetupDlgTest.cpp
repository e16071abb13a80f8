// SPDX-License-Identifier: GPL-3.0-or-later
// "Scoring Options", the ignore-list editor, with real widgets: its list and right-click
// menu, the minimum-size box, the "Database entry" dialog and the save.
#include "matching/IgnoreList.h"
#include "shell/CScoringSetupDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/DialogUnits.h"
#include "shell/ModalHelper.h"
#include "support/FakeUi.h"
#include "support/FaultyFileOps.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using Row = std::vector<std::string>;

// The ignore file every test starts from: a comment line, a minimum size of 25, a blank line and
// two entries, each line ending in CRLF. Tests that expect nothing to be written compare the file
// on disk with these exact bytes.
const std::string kFile = "; Quillmark ignore list\r\n"
                          "min_filesize = 25\r\n"
                          "\r\n"
                          "file_id, diz, *\r\n"
                          "readme, txt, 0x1234abcd\r\n";

class ScoringSetupDlgTest : public testing::Test {
protected:
    // Each test therefore begins with kFile on disk in a fresh temporary folder, already loaded
    // into list.
    ScoringSetupDlgTest() { Load(kFile); }

    // Writes the bytes to path and loads them into list. The load must leave the fake UI's log
    // empty, so a file the loader complains about fails here rather than later. A later call
    // replaces both the file and the loaded list.
    void Load(const std::string& bytes) {
        WriteFile(path, bytes);
        list.LoadIgnoreList(path, ui);
        EXPECT_TRUE(ui.log.empty());
    }

    std::unique_ptr<CScoringSetupDlg> Open() {
        // The dialog is built over the fixture's own list, path and UI, so whatever it saves,
        // reloads or reports shows up in these fields.
        auto dialog = std::make_unique<CScoringSetupDlg>(list, path, ui);
        // The view is flushed before the dialog is returned, so every check reads the view in the
        // same state after construction.
        dialog->listView()->Flush();
        return dialog;
    }

    // Finds a control by object name, which the dialog sets to the numeric control id. A missing
    // control is recorded as a failure naming its id, and null is returned.
    template <typename T> static T* Control(QWidget& dialog, const char* id) {
        T* control = dialog.findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }

    // Reads the row store cell by cell, row by row, so tests compare whole rows. Column 0 is the
    // hidden colour column, which reads "0x000000" in every row the tests see.
    static std::vector<Row> Rows(CScoringSetupDlg& dialog) {
        std::vector<Row> rows;
        const ListControl& store = dialog.rows();
        for (int row = 0; row < store.GetItemCount(); ++row) {
            Row cells;
            for (int column = 0; column < store.GetColumnCount(); ++column)
                cells.push_back(store.GetItemText(row, column));
            rows.push_back(cells);
        }
        return rows;
    }

    // Clearing first leaves exactly the given row selected, which the menu commands then act on.
    static void Select(CScoringSetupDlg& dialog, int row) {
        dialog.rows().ClearSelection();
        dialog.rows().SetSelected(row, true);
        dialog.listView()->Flush();
    }

    // Menu actions are named by their command number, so id is one of the scoring command values.
    // A missing action is recorded and counts as disabled.
    static bool Enabled(const std::unique_ptr<QMenu>& menu, int id) {
        QAction* action = menu->findChild<QAction*>(QString::number(id));
        EXPECT_NE(action, nullptr) << id;
        return action && action->isEnabled();
    }

    TempDir dir;
    // Declared after dir, so dir is constructed first. This is the ignore file's name inside the
    // temporary folder.
    std::string path = IgnoreList::PathIn(dir.Sub());
    FakeUi ui;
    IgnoreList list;
};

// Sizes and places are compared in dialog units of the dialog's own font, so the test holds
// whatever font the platform supplies; for example, the whole dialog must be u.Size(248, 191).
TEST_F(ScoringSetupDlgTest, LayoutIsTheDialogUnitsOfItsFont) {
    auto dialog = Open();
    const DialogUnits u(dialog->font());
    EXPECT_EQ(dialog->windowTitle(), "Scoring Options");
    EXPECT_EQ(dialog->size(), u.Size(248, 191));
    // Ids 1 and 2 are OK and Cancel, 1080 is the entry list and 1081 is the minimum-size field.
    // Each must sit at exactly these dialog-unit rectangles.
    const std::tuple<const char*, QRect> placed[] = {
        {"1", u.Rect(191, 7, 50, 14)},
        {"2", u.Rect(191, 24, 50, 14)},
        {"1080", u.Rect(7, 57, 184, 107)},
        {"1081", u.Rect(81, 167, 40, 14)},
    };
    for (const auto& [id, rect] : placed)
        EXPECT_EQ(Control<QWidget>(*dialog, id)->geometry(), rect) << id;
    EXPECT_EQ(Control<QPushButton>(*dialog, "1")->text(), "OK");
    EXPECT_EQ(Control<QPushButton>(*dialog, "2")->text(), "Cancel");
    EXPECT_EQ(Control<QCheckBox>(*dialog, "1006")->text(), "Ignore files below");
    QStringList labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Add entries in the list to ignore/skip when scanning zips "
                                   "against the .DAT file.",
                                   "Right click on the list below to add/modify/delete.  Settings "
                                   "are saved in QMignore.ini in your Quillmark folder.",
                                   "bytes"}));
    // Both texts fit their places.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_LE(label->heightForWidth(label->width()), label->height())
            << label->text().toStdString();
    // The headings, the colour column hidden.
    ColourListCtrl* view = dialog->listView();
    // Column 0 holds the colour and is hidden, so the visible headings start at column 1.
    EXPECT_EQ(dialog->rows().GetColumnName(1), " name"); // the blank after ";" stays
    EXPECT_EQ(dialog->rows().GetColumnName(2), " type");
    EXPECT_EQ(dialog->rows().GetColumnName(3), " crc");
    EXPECT_TRUE(view->header()->isSectionHidden(0));
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(ScoringSetupDlgTest, OpeningShowsTheEntriesAndTheMinimumSize) {
    // Set beforehand to show that opening the dialog clears the changed flag.
    list.ignoreListChanged = true;
    auto dialog = Open();
    EXPECT_FALSE(list.ignoreListChanged);
    EXPECT_EQ(Rows(*dialog), (std::vector<Row>{{"0x000000", "file_id", "diz", "*"},
                                               {"0x000000", "readme", "txt", "0x1234abcd"}}));
    EXPECT_TRUE(Control<QCheckBox>(*dialog, "1006")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*dialog, "1081")->text(), "25");
    EXPECT_TRUE(Control<QLineEdit>(*dialog, "1081")->isEnabled());

    // A minimum size of -1 turns the size test off: the box opens unchecked and the size field
    // disabled, though it still shows -1.
    Load("min_filesize = -1\r\n");
    dialog = Open();
    EXPECT_TRUE(Rows(*dialog).empty());
    EXPECT_FALSE(Control<QCheckBox>(*dialog, "1006")->isChecked());
    EXPECT_EQ(Control<QLineEdit>(*dialog, "1081")->text(), "-1");
    EXPECT_FALSE(Control<QLineEdit>(*dialog, "1081")->isEnabled());
}

TEST_F(ScoringSetupDlgTest, IgnoreBelowBoxDisablesTheSizeOrPutsTenInIt) {
    auto dialog = Open();
    auto* box = Control<QCheckBox>(*dialog, "1006");
    auto* size = Control<QLineEdit>(*dialog, "1081");
    // Unchecking only disables the field; its text stays.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(size->isEnabled());
    EXPECT_EQ(size->text(), "25");
    // Checking again enables the field and puts 10 in it, here replacing the 25 it held.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(size->isEnabled());
    EXPECT_EQ(size->text(), "10"); // whatever was stored
}

// A right click on the list opens the menu at the mouse; without a selection only "New" is
// offered, and "New" adds a row of "*" when the entry dialog is left with OK unchanged.
TEST_F(ScoringSetupDlgTest, RightClickMenuGreysWhatNeedsARow) {
    auto dialog = Open();
    ColourListCtrl* view = dialog->listView();
    QStringList items;
    std::map<int, bool> enabled;
    QStringList entryTexts;
    // Runs when the context menu pops up. It records each action's text and its enabled state
    // keyed by command number, arms the handler for the entry dialog that New opens, then picks
    // the last action and presses Return.
    WhenPopup([&](QMenu* menu) {
        EXPECT_EQ(menu->objectName(), "137");
        for (QAction* action : menu->actions()) {
            items << action->text();
            enabled[action->data().toInt()] = action->isEnabled();
        }
        // Records the three texts the entry dialog opens with, then accepts it unchanged.
        WhenModal([&](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), "Database entry");
            for (const char* id : {"1083", "1084", "1085"})
                entryTexts << Control<QLineEdit>(*modal, id)->text();
            QTest::mouseClick(Control<QPushButton>(*modal, "1"), Qt::LeftButton);
        });
        menu->setActiveAction(menu->actions().back());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The event goes to the viewport at its centre, with the matching global position, as a real
    // right click would. No row is selected, so only New is enabled.
    const QPoint at = view->viewport()->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &click);

    EXPECT_EQ(items, (QStringList{"Delete", "Modify", "New"}));
    EXPECT_EQ(enabled,
              (std::map<int, bool>{
                  {scoring::Delete, false}, {scoring::Modify, false}, {scoring::New, true}}));
    EXPECT_EQ(entryTexts, (QStringList{"*", "*", "*"}));
    // The new row is appended after the two loaded ones, with "*" in each field.
    ASSERT_EQ(Rows(*dialog).size(), 3u);
    EXPECT_EQ(Rows(*dialog)[2], (Row{"0x000000", "*", "*", "*"}));

    Select(*dialog, 1);
    // With row 1 selected, the menu is built directly and every command is enabled.
    std::unique_ptr<QMenu> menu = dialog->MakeListMenu();
    EXPECT_TRUE(Enabled(menu, scoring::Delete));
    EXPECT_TRUE(Enabled(menu, scoring::Modify));
    EXPECT_TRUE(Enabled(menu, scoring::New));
}

TEST_F(ScoringSetupDlgTest, DeleteRemovesTheFirstSelectedRow) {
    auto dialog = Open();
    dialog->rows().SelectAll();
    // Both rows are selected, yet Delete removes only row 0.
    dialog->RunMenuCommand(scoring::Delete);
    EXPECT_EQ(Rows(*dialog), (std::vector<Row>{{"0x000000", "readme", "txt", "0x1234abcd"}}));
    // Deleting edits only the rows; the loaded list keeps both entries until OK saves.
    EXPECT_EQ(list.entryCount(), 2); // nothing is saved before OK
}

TEST_F(ScoringSetupDlgTest, ModifyEditsTheRowThroughTheEntryDialog) {
    // Each case types three fields into the entry dialog and leaves it with OK or Cancel. An empty
    // CRC is stored as "*", and Cancel leaves the row as loaded.
    struct Case {
        const char* what;
        const char* button;
        std::array<const char*, 3> typed;
        Row after;
    } cases[] = {
        {"OK", "1", {"read", "me", "0xff"}, {"0x000000", "read", "me", "0xff"}},
        {"empty CRC", "1", {"read", "me", ""}, {"0x000000", "read", "me", "*"}},
        {"Cancel", "2", {"read", "me", ""}, {"0x000000", "readme", "txt", "0x1234abcd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, so every case starts from the two loaded rows.
        auto dialog = Open();
        Select(*dialog, 1);
        QStringList shown;
        // Records what the entry dialog shows for the selected row, overwrites each field, then
        // presses the case's button.
        WhenModal([&](QWidget* modal) {
            const char* ids[] = {"1083", "1084", "1085"};
            for (size_t i = 0; i < 3; ++i) {
                shown << Control<QLineEdit>(*modal, ids[i])->text();
                Control<QLineEdit>(*modal, ids[i])->setText(QString::fromLatin1(c.typed[i]));
            }
            QTest::mouseClick(Control<QPushButton>(*modal, c.button), Qt::LeftButton);
        });
        dialog->RunMenuCommand(scoring::Modify);
        EXPECT_EQ(shown, (QStringList{"readme", "txt", "0x1234abcd"}));
        EXPECT_EQ(Rows(*dialog)[1], c.after);
        // Only the selected row changes; row 0 stays as loaded.
        EXPECT_EQ(Rows(*dialog)[0], (Row{"0x000000", "file_id", "diz", "*"}));
    }
}

// OK writes the file from the rows, keeps its head, and the list is loaded from it again.
TEST_F(ScoringSetupDlgTest, OkSavesTheRowsUnderTheHead) {
    auto dialog = Open();
    // Shown, so that its hidden state after OK proves the dialog closed.
    dialog->show();
    Select(*dialog, 0);
    dialog->RunMenuCommand(scoring::Delete);
    dialog->rows().AddItem({"0x000000", "setup", "*", "*"});
    // A row with an empty name ends the list: neither it nor the row after it is written.
    dialog->rows().AddItem({"0x000000", "", "gone", "*"}); // ends the list
    dialog->rows().AddItem({"0x000000", "after", "gone", "*"});
    // Unchecking and checking again puts 10 into the size field, so the saved minimum is 10 rather
    // than 25.
    QTest::mouseClick(Control<QCheckBox>(*dialog, "1006"), Qt::LeftButton);
    QTest::mouseClick(Control<QCheckBox>(*dialog, "1006"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(*dialog, "1"), Qt::LeftButton);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(ui.log.empty());
    // The head (the lines before the first entry) is kept, with the size line rewritten. Each
    // remaining row follows as name, type and CRC separated by ", ", with a blank before the CRLF.
    EXPECT_EQ(ReadFile(path), "; Quillmark ignore list\r\n"
                              "min_filesize = 10\r\n"
                              "\r\n"
                              "readme, txt, 0x1234abcd \r\n"
                              "setup, *, * \r\n");
    // After the save the list is loaded from the file again, which sets the changed flag and picks
    // up the new size and entries.
    EXPECT_TRUE(list.ignoreListChanged);
    EXPECT_EQ(list.minFileSize, 10);
    ASSERT_EQ(list.entryCount(), 2);
    EXPECT_EQ(list.entries[1].name, "setup");

    // Unchecked, the size test is off.
    dialog = Open();
    // Unchecked, the size is written as -1; the two entries from the previous save stay.
    QTest::mouseClick(Control<QCheckBox>(*dialog, "1006"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(*dialog, "1"), Qt::LeftButton);
    EXPECT_EQ(ReadFile(path), "; Quillmark ignore list\r\n"
                              "min_filesize = -1\r\n"
                              "\r\n"
                              "readme, txt, 0x1234abcd \r\n"
                              "setup, *, * \r\n");
    EXPECT_EQ(list.minFileSize, -1);
}

TEST_F(ScoringSetupDlgTest, CancelWritesNothing) {
    auto dialog = Open();
    // Even with every row deleted, Cancel leaves both the file and the loaded list as they were.
    dialog->rows().DeleteAllItems();
    QTest::mouseClick(Control<QPushButton>(*dialog, "2"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(ReadFile(path), kFile);
    EXPECT_FALSE(list.ignoreListChanged);
    EXPECT_EQ(list.entryCount(), 2);
}

TEST_F(ScoringSetupDlgTest, NoMinimumSizeLineClosesAndWritesNothing) {
    // This file has no min_filesize line.
    const std::string bytes = "; no size line\r\nreadme, txt, *\r\n";
    Load(bytes);
    auto dialog = Open();
    dialog->show();
    dialog->rows().DeleteAllItems();
    // OK then shows the message below and closes the dialog without writing; the file and the list
    // stay as loaded.
    QTest::mouseClick(Control<QPushButton>(*dialog, "1"), Qt::LeftButton);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{
                  "Failed to open QMIgnore.ini!  Should be in the same path as Quillmark.exe."});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_FALSE(list.ignoreListChanged);
    EXPECT_EQ(list.entryCount(), 1);
}

// Whichever system call of the save fails, the file stays byte for byte, the list as it
// was, the user reads why, and the editor stays open with the edits.
TEST_F(ScoringSetupDlgTest, FailedSaveKeepsFileListAndEdits) {
    // The calls of a save over the same file elsewhere, up to the rename that puts it in
    // place; what follows (syncing the folder) cannot take the file back.
    size_t calls = 0;
    {
        // Counting run: the same kind of save is made on a copy in a subfolder while a
        // FaultyFileOps records every file call it makes.
        std::filesystem::create_directory(dir.Sub("count"));
        const std::string copyPath = IgnoreList::PathIn(dir.Sub("count"));
        WriteFile(copyPath, kFile);
        IgnoreList copy = list;
        FaultyFileOps counting;
        FakeUi quiet;
        // Saves with the size box checked at "10" and no rows, only to learn the sequence of
        // calls.
        copy.SaveEditedList(copyPath, true, "10", {}, quiet);
        // Counts the calls up to and including the first rename; the loop below fails each of them
        // in turn.
        for (const FaultyFileOps::Call& call : counting.calls()) {
            ++calls;
            if (call.kind == FaultyFileOps::Kind::Rename)
                break;
        }
    }
    // Without at least one counted call, the loop below would check nothing.
    ASSERT_GT(calls, 0u);
    // Kept so that each failed save can be shown to leave the loaded text untouched.
    const std::string textBefore = list.ignoreText;
    for (size_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(n);
        ui.log.clear();
        auto dialog = Open();
        dialog->show();
        // One edit, so the save has something to change and the dialog something to keep.
        dialog->rows().DeleteItem(0);
        {
            // Call n fails with ENOSPC. The faults object goes out of scope right after OK, so the
            // reads that follow use the real calls.
            FaultyFileOps faults;
            faults.FailCall(n, ENOSPC);
            QTest::mouseClick(Control<QPushButton>(*dialog, "1"), Qt::LeftButton);
        }
        // The message names the path and the system's text for ENOSPC, joined by CRLF.
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"Failed to write ignore file:" + path +
                                           "\r\nNo space left on device"});
        EXPECT_EQ(ReadFile(path), kFile);
        EXPECT_FALSE(list.ignoreListChanged);
        EXPECT_EQ(list.minFileSize, 25);
        ASSERT_EQ(list.entryCount(), 2);
        EXPECT_EQ(list.entries[0].name, "file_id");
        EXPECT_EQ(list.ignoreText, textBefore);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Rows(*dialog), (std::vector<Row>{{"0x000000", "readme", "txt", "0x1234abcd"}}));
    }
    // Nothing is left beside the file.
    std::vector<std::string> names;
    // Only the ignore file and the counting folder remain in the temporary folder, so no failed
    // save leaves a partial file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QMignore.ini", "count"}));
}

} // namespace
} // namespace qm::test
