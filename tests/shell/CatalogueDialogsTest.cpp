// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CDATFileInfoDlg.h"
#include "shell/CDatabaseEntryDlg.h"
#include "shell/DialogUnits.h"
#include "shell/ModalHelper.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The pointer is returned even when null, after a failure that names the control, so a missing
// control is reported by name.
template <typename T> T* Control(QWidget* dialog, const char* name) {
    T* control = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

QLineEdit* Edit(QWidget* dialog, const char* name) {
    return Control<QLineEdit>(dialog, name);
}

// No two visible controls of a dialog share a pixel, and each lies inside the dialog.
void ExpectApartAndInside(QWidget& dialog) {
    // isHidden is true only for controls hidden on purpose; this lets the check run on a dialog
    // that was never shown, where isVisible would be false for every control.
    QList<QWidget*> controls;
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            controls << child;
    // Each pair is compared once, with j after i. Failures name the controls by their object name
    // or text.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(dialog.rect().contains(controls[i]->geometry()))
            << controls[i]->objectName().toStdString() << " "
            << controls[i]->property("text").toString().toStdString();
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->property("text").toString().toStdString() << " and "
                << controls[j]->property("text").toString().toStdString();
    }
}

// These object names are in the same order as the texts array in the OK test.
const char* const kEdits[] = {"title", "description", "version", "date", "author", "website"};

// The comments use CR LF, while the dialog gives back a plain line feed.
DatInfo Filled() {
    DatInfo info;
    info.title = "DOS games";
    info.description = "every game";
    info.version = "20150208";
    info.date = "Feb  8 2015";
    info.author = "me";
    info.website = "example.org";
    info.comments = "first line\r\nsecond line";
    return info;
}

TEST(CDATFileInfoDlgTest, NewFileModeAsksForEverything) {
    CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::NewFile);
    EXPECT_EQ(dialog.windowTitle(), ".DAT file info");
    for (const char* name : kEdits)
        EXPECT_FALSE(Edit(&dialog, name)->isReadOnly()) << name;
    // The object names "1" and "2" are the OK and Cancel buttons, as the database-entry test
    // shows.
    EXPECT_FALSE(Control<QPushButton>(&dialog, "2")->isHidden());
    EXPECT_EQ(Control<QCheckBox>(&dialog, "recursive")->text(), "Recursive build");
    EXPECT_TRUE(Control<QLabel>(&dialog, "contents")->isHidden());
    ExpectApartAndInside(dialog);
    // Every label says what its edit box holds.
    QStringList labels;
    // All labels of the dialog are collected, at any depth.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text :
         {"Title:", "Description:", "Version:", "Date:", "Author:", "Website:", "Comments:"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
}

TEST(CDATFileInfoDlgTest, NewFileOkGivesTheTextsAndTheBoxCancelNothing) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::NewFile);
        // The new-file defaults show the program's build date in the date box and leave Recursive
        // unchecked.
        dialog.info = NewDatInfo();
        QString shownDate;
        bool boxShownChecked = true;
        WhenModal([&](QWidget* modal) {
            ASSERT_EQ(modal, &dialog);
            shownDate = Edit(modal, "date")->text();
            boxShownChecked = Control<QCheckBox>(modal, "recursive")->isChecked();
            const DatInfo typed = Filled();
            const std::string* texts[] = {&typed.title, &typed.description, &typed.version,
                                          &typed.date,  &typed.author,      &typed.website};
            for (size_t i = 0; i < std::size(kEdits); ++i)
                Edit(modal, kEdits[i])->setText(QString::fromStdString(*texts[i]));
            Control<QPlainTextEdit>(modal, "comments")->setPlainText("first line\nsecond line");
            // The click checks the box, since it was shown unchecked, so recursive ends true only
            // after OK.
            QTest::mouseClick(Control<QCheckBox>(modal, "recursive"), Qt::LeftButton);
            QTest::mouseClick(Control<QPushButton>(modal, ok ? "1" : "2"), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.DoModal(), ok);
        EXPECT_EQ(shownDate, QString::fromStdString(ProgramBuildDate()));
        EXPECT_FALSE(boxShownChecked);
        const DatInfo& got = dialog.info;
        // Cancel leaves info exactly as NewDatInfo made it.
        const DatInfo expected = ok ? Filled() : NewDatInfo();
        EXPECT_EQ(got.title, expected.title);
        EXPECT_EQ(got.description, expected.description);
        EXPECT_EQ(got.version, expected.version);
        EXPECT_EQ(got.date, expected.date);
        EXPECT_EQ(got.author, expected.author);
        EXPECT_EQ(got.website, expected.website);
        // The header writer turns the line break into CR LF.
        EXPECT_EQ(got.comments, ok ? "first line\nsecond line" : "");
        EXPECT_EQ(got.recursive, ok);
    }
}

TEST(CDATFileInfoDlgTest, MakeDatAsksThroughTheDialog) {
    // With no parent, the asker opens a CDATFileInfoDlg and copies the typed info back only on OK.
    QtDatInfoDialog asker(nullptr);
    for (bool ok : {true, false}) {
        DatInfo info = NewDatInfo();
        WhenModal([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<CDATFileInfoDlg*>(modal), nullptr);
            Edit(modal, "title")->setText("Mine");
            QTest::mouseClick(Control<QPushButton>(modal, ok ? "1" : "2"), Qt::LeftButton);
        });
        EXPECT_EQ(asker.AskNewDatInfo(info), ok);
        EXPECT_EQ(info.title, ok ? "Mine" : "");
    }
}

TEST(CDATFileInfoDlgTest, InformationModeOnlyShows) {
    CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::Information);
    dialog.info = Filled();
    dialog.contentsLine = ".DAT contains 1200 zip files with 9800 files";
    // Each flag starts at the opposite of its expected value, so a callback that never ran fails
    // the test.
    bool cancelShown = true, boxShown = true, contentsShown = false;
    QString contents, comments, website;
    WhenModal([&](QWidget* modal) {
        cancelShown = Control<QPushButton>(modal, "2")->isVisible();
        boxShown = Control<QCheckBox>(modal, "recursive")->isVisible();
        contentsShown = Control<QLabel>(modal, "contents")->isVisible();
        contents = Control<QLabel>(modal, "contents")->text();
        comments = Control<QPlainTextEdit>(modal, "comments")->toPlainText();
        website = Edit(modal, "website")->text();
        for (const char* name : kEdits)
            EXPECT_TRUE(Edit(modal, name)->isReadOnly()) << name;
        ExpectApartAndInside(*modal);
        Edit(modal, "title")->setText("changed");
        QTest::mouseClick(Control<QPushButton>(modal, "1"), Qt::LeftButton);
    });
    // In information mode, DoModal returns false even though OK gave QDialog::Accepted.
    EXPECT_FALSE(dialog.DoModal());
    EXPECT_FALSE(cancelShown);
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(contentsShown);
    EXPECT_EQ(contents, ".DAT contains 1200 zip files with 9800 files");
    EXPECT_EQ(comments, "first line\nsecond line");
    EXPECT_EQ(website, "example.org");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.info.title, "DOS games"); // what was typed is not kept

    // The catalogue's counts, or no line when none is loaded.
    DatCatalog catalog;
    // Counts alone give no line; DatContentsLine only writes one once loaded is set.
    catalog.gameCount = 1200;
    catalog.fileCount = 9800;
    EXPECT_EQ(DatContentsLine(catalog), "");
    catalog.loaded = true;
    EXPECT_EQ(DatContentsLine(catalog), dialog.contentsLine);
    // A dialog with no contentsLine hides the contents label.
    CDATFileInfoDlg empty(CDATFileInfoDlg::Mode::Information);
    WhenModal([&](QWidget* modal) {
        contentsShown = Control<QLabel>(modal, "contents")->isVisible();
        QTest::mouseClick(Control<QPushButton>(modal, "1"), Qt::LeftButton);
    });
    empty.DoModal();
    EXPECT_FALSE(contentsShown);
}

TEST(CDatabaseEntryDlgTest, LayoutShowsThreeBoxesAndHidesTheSize) {
    CDatabaseEntryDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Database entry");
    EXPECT_EQ(dialog.size(), DialogUnits(dialog.font()).Size(160, 63));
    for (const char* id : {"1083", "1084", "1085"})
        EXPECT_FALSE(Edit(&dialog, id)->isHidden()) << id;
    // The edit "1078" is hidden along with its Size: label.
    EXPECT_TRUE(Edit(&dialog, "1078")->isHidden());
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_EQ(label->isHidden(), label->text() == "Size:") << label->text().toStdString();
    EXPECT_EQ(Control<QPushButton>(&dialog, "1")->text(), "OK");
    EXPECT_EQ(Control<QPushButton>(&dialog, "2")->text(), "Cancel");
    ExpectApartAndInside(dialog);
}

TEST(CDatabaseEntryDlgTest, OkTakesTheBoxesCancelKeepsTheTexts) {
    for (bool ok : {true, false}) {
        CDatabaseEntryDlg dialog;
        dialog.filename = "readme";
        dialog.extension = "txt";
        dialog.crc = "0x1234";
        QStringList shown;
        WhenModal([&](QWidget* modal) {
            for (const char* id : {"1083", "1084", "1085"})
                shown << Edit(modal, id)->text();
            Edit(modal, "1083")->setText("file_id");
            Edit(modal, "1084")->setText("diz");
            // An emptied CRC box comes back as an empty string on OK.
            Edit(modal, "1085")->setText("");
            QTest::mouseClick(Control<QPushButton>(modal, ok ? "1" : "2"), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.DoModal(), ok);
        EXPECT_EQ(shown, (QStringList{"readme", "txt", "0x1234"}));
        EXPECT_EQ(dialog.filename, ok ? "file_id" : "readme");
        EXPECT_EQ(dialog.extension, ok ? "diz" : "txt");
        // Cancel leaves all three fields as set before showing.
        EXPECT_EQ(dialog.crc, ok ? "" : "0x1234");
    }
}

} // namespace
} // namespace qm::test
