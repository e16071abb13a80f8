// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtUi.h"

#include "ModalHelper.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The defaults, NoIcon and AutoText, fail every check, so a box that never opens is caught,
// because WhenModal then never calls the handler.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Records the message box that opens and presses `press` on it.
void RecordBox(BoxSeen& seen, QMessageBox::StandardButton press) {
    // `seen` is captured by reference and must outlive the dialog. A failing ASSERT only leaves
    // the lambda, and WhenModal then rejects the box, so the test does not hang.
    WhenModal([&seen, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = {box->icon(), box->windowTitle(), box->text(), box->standardButtons(),
                box->textFormat()};
        box->button(press)->click();
    });
}

// Error maps to Critical. The text loses its \r before \n, and "<a&b>" stays literal because the
// box shows plain text.
TEST(QtUiTest, MessagesShowTheirIconTextAndOnlyOk) {
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon expected;
    } cases[] = {{MessageIcon::Warning, QMessageBox::Warning},
                 {MessageIcon::Information, QMessageBox::Information},
                 {MessageIcon::Error, QMessageBox::Critical}};
    // A new QtUi for each case, so no state carries over from an earlier box.
    for (const auto& c : cases) {
        QtUi ui;
        BoxSeen seen;
        RecordBox(seen, QMessageBox::Ok);
        ui.ShowMessage(c.icon, "Warning, unable to clean up.\r\n/tmp/<a&b>");
        EXPECT_EQ(seen.icon, c.expected);
        EXPECT_EQ(seen.title, "Quillmark");
        EXPECT_EQ(seen.text, "Warning, unable to clean up.\n/tmp/<a&b>");
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(seen.format, Qt::PlainText);
    }
}

TEST(QtUiTest, QuestionsAskYesOrNoWithTheWarningIcon) {
    for (auto press : {QMessageBox::Yes, QMessageBox::No}) {
        QtUi ui;
        BoxSeen seen;
        RecordBox(seen, press);
        // AskYesNo returns true only when Yes was pressed; with No the result is false.
        bool yes = ui.AskYesNo("Delete 3 file(s)?");
        EXPECT_EQ(yes, press == QMessageBox::Yes);
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.text, "Delete 3 file(s)?");
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

// The buttons of a question, in the box's own order of their texts, and which is default.
struct QuestionSeen {
    QStringList buttons;
    QString defaultButton;
    QString text;
};

// A question of a batch offers the "to all" answers, a destructive one defaults to No, and
// Enter presses the default: Enter never destroys.
TEST(QtUiTest, QuestionsOfABatchOfferToAllAndKeepNoAsTheDefault) {
    // From the rows: the question's first flag makes No the default, and the second adds "Yes to
    // all" and "No to all".
    struct Case {
        Question question;
        QString press; // a button's text; empty: Enter
        Answer expected;
        QStringList buttons;
        QString defaultButton;
    } cases[] = {
        {{"Delete 3 file(s)?", true, false}, "", Answer::No, {"&Yes", "&No"}, "&No"},
        {{"Delete 3 file(s)?", false, false}, "", Answer::Yes, {"&Yes", "&No"}, "&Yes"},
        {{"a.zip\r\nyou will lose them?", true, true},
         "",
         Answer::No,
         {"&Yes", "&No", "Yes to all", "No to all"},
         "&No"},
        {{"a.zip\r\nyou will lose them?", true, true},
         "Yes to all",
         Answer::YesToAll,
         {"&Yes", "&No", "Yes to all", "No to all"},
         "&No"},
        {{"a.zip\r\nyou will lose them?", true, true},
         "No to all",
         Answer::NoToAll,
         {"&Yes", "&No", "Yes to all", "No to all"},
         "&No"},
        {{"a.zip\r\nyou will lose them?", true, true},
         "&Yes",
         Answer::Yes,
         {"&Yes", "&No", "Yes to all", "No to all"},
         "&No"},
    };
    // SCOPED_TRACE tags any failure with the pressed text and the question, since all four batch
    // rows share one question.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.toStdString() + " " + c.question.text);
        QtUi ui;
        QuestionSeen seen;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seen.text = box->text();
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text();
            // Sorting makes the comparison independent of the order in which the box lays out its
            // buttons.
            seen.buttons.sort();
            if (QPushButton* byDefault = box->defaultButton())
                seen.defaultButton = byDefault->text();
            // Return presses the default button, so the destructive first row answers No and the
            // second row answers Yes.
            if (c.press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.press)
                    button->click();
        });
        // Ask returns only after the handler closes the box, and only then is `seen` complete.
        EXPECT_EQ(ui.Ask(c.question), c.expected);
        QStringList expectedButtons = c.buttons;
        expectedButtons.sort();
        EXPECT_EQ(seen.buttons, expectedButtons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        // The expected text is the question with CRLF turned into LF, e.g. "a.zip\nyou will lose
        // them?".
        EXPECT_EQ(seen.text, QString::fromStdString(c.question.text).replace("\r\n", "\n"));
    }
}

// For an Error message of a batch, ShowMessageOfBatch returns true only for "OK to all". Plain
// "OK" gives false.
TEST(QtUiTest, AMessageOfABatchOffersOkToAll) {
    for (bool all : {false, true}) {
        QtUi ui;
        QStringList buttons;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            // The loop keeps collecting texts after the click, so both button texts reach the
            // check below.
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
                if (button->text() == (all ? "OK to all" : "OK"))
                    button->click();
            }
        });
        EXPECT_EQ(ui.ShowMessageOfBatch(MessageIcon::Error, "a.zip\r\nAck."), all);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"OK", "OK to all"}));
    }
}

// Traced from the rows: a label without patterns gains them, with ';' turned into spaces, as in
// "Text (*.txt *.diz)". A label with patterns keeps them, except that "*.*" becomes "*". An empty
// filter gives an empty list.
TEST(QtUiTest, NameFiltersFromPairs) {
    struct Case {
        FileFilter filter;
        QStringList expected;
    } cases[] = {
        {{{"dat files (*.dat)", "*.dat"}}, {"dat files (*.dat)"}},
        {{{"zip files (*.zip)", "*.zip"}, {"All files (*.*)", "*.*"}},
         {"zip files (*.zip)", "All files (*)"}},
        {{{"Text", "*.txt;*.diz"}}, {"Text (*.txt *.diz)"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToNameFilters(c.filter), c.expected);
}

struct FileDialogSeen {
    QString title;
    QStringList filters;
    QString suffix;
    QString directory;
    // These defaults differ from what the dialog tests expect, so a dialog that never opened fails
    // the checks.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool confirmsOverwrite = true;
};

// Records the file dialog that opens, then chooses `choice` (a name in its folder or a
// full path) and confirms, or cancels when `choice` is empty.
void DriveFileDialog(FileDialogSeen& seen, QString choice) {
    // `choice` is copied into the lambda because the handler runs later, inside the dialog's own
    // event loop.
    WhenModal([&seen, choice](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen = {dialog->windowTitle(),
                dialog->nameFilters(),
                dialog->defaultSuffix(),
                dialog->directory().absolutePath(),
                dialog->acceptMode(),
                dialog->fileMode(),
                !dialog->testOption(QFileDialog::DontConfirmOverwrite)};
        if (choice.isEmpty())
            return; // rejected by WhenModal
        dialog->selectFile(choice);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept reads the choice
    });
}

// The dialog opens in the folder of "report". Choosing "ziplist" gets the "txt" suffix, giving the
// existing ziplist.txt. Accepting succeeds without an overwrite prompt, since that confirmation is
// off.
TEST(QtUiTest, SaveDialogAddsTheDefaultExtensionAndNeverAsksToOverwrite) {
    TempDir dir;
    WriteFile(dir.path() / "ziplist.txt", "old");
    QtUi ui;
    std::string path = dir.Sub("report");
    FileDialogSeen seen;
    DriveFileDialog(seen, "ziplist");
    ASSERT_TRUE(ui.ChooseSaveFile(path, {{"Text files (*.txt)", "*.txt"}}, "Save listing", ".txt"));
    EXPECT_EQ(path, dir.Sub("ziplist.txt"));
    EXPECT_EQ(seen.title, "Save listing");
    EXPECT_EQ(seen.filters, QStringList{"Text files (*.txt)"});
    // The ".txt" passed in shows up in the dialog without its leading dot.
    EXPECT_EQ(seen.suffix, "txt");
    EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(seen.confirmsOverwrite);
    EXPECT_EQ(seen.directory, QDir(QString::fromStdString(dir.Sub())).absolutePath());
}

// Choosing an existing file by full path returns it. Cancelling returns false and leaves the
// string as it was.
TEST(QtUiTest, OpenDialogPicksAnExistingFileOrCancels) {
    TempDir dir;
    WriteFile(dir.path() / "games.dat", "x");
    QtUi ui;
    FileDialogSeen seen;
    std::string path = dir.Sub("games.dat");
    DriveFileDialog(seen, QString::fromStdString(dir.Sub("games.dat")));
    ASSERT_TRUE(ui.ChooseOpenFile(path, {{"dat files (*.dat)", "*.dat"}}, "Load .dat", "dat"));
    EXPECT_EQ(path, dir.Sub("games.dat"));
    EXPECT_EQ(seen.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(seen.fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(seen.title, "Load .dat");

    DriveFileDialog(seen, "");
    std::string kept = "unchanged";
    // An empty filter list is accepted as well.
    EXPECT_FALSE(ui.ChooseOpenFile(kept, {}, "Load .dat", "dat"));
    EXPECT_EQ(kept, "unchanged");
}

// lastFolder starts as the home folder with a trailing "/".
TEST(QtUiTest, FolderChooserStartsAtTheGivenThenTheLastFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "zips");
    std::filesystem::create_directories(dir.path() / "other");
    QString zips = QString::fromStdString(dir.Sub("zips"));
    QtUi ui;
    EXPECT_EQ(ui.lastFolder(), QDir::homePath().toStdString() + "/");

    FileDialogSeen seen;
    std::string path = dir.Sub("zips") + "/";
    DriveFileDialog(seen, QString::fromStdString(dir.Sub("other")));
    ASSERT_TRUE(ui.BrowseForFolder("Where's your ZIP collection?", path));
    // The chosen "other" comes back without a separator, although the path passed in ended in "/".
    EXPECT_EQ(path, dir.Sub("other")); // no trailing separator
    EXPECT_EQ(seen.title, "Where's your ZIP collection?");
    EXPECT_EQ(seen.fileMode, QFileDialog::Directory);
    EXPECT_EQ(seen.directory, zips);

    // An empty path opens at the last path given, not at the last choice.
    std::string empty;
    // The empty path opens at "zips", the last path given, not at "other", the last choice.
    DriveFileDialog(seen, "");
    EXPECT_FALSE(ui.BrowseForFolder("Pick", empty));
    EXPECT_EQ(seen.directory, zips);
    EXPECT_EQ(empty, "");
}

// A fresh QtUi given an empty path opens the chooser at the home folder.
TEST(QtUiTest, FolderChooserOpensAtHomeFirst) {
    QtUi ui;
    std::string empty;
    FileDialogSeen seen;
    DriveFileDialog(seen, "");
    EXPECT_FALSE(ui.BrowseForFolder("Pick", empty));
    EXPECT_EQ(seen.directory, QDir::homePath());
}

} // namespace
} // namespace qm::test
