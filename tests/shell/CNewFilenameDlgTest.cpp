// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CNewFilenameDlg.h"

#include "ModalHelper.h"
#include "shell/DialogUnits.h"
#include "shell/QtUi.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace qm::test {
namespace {

// The geometry is given in dialog units of the dialog's own font, so the test holds on any font
// size.
TEST(CNewFilenameDlgTest, LayoutFollowsTheDialogUnitsOfItsFont) {
    CNewFilenameDlg dialog;
    DialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "New Filename");
    EXPECT_EQ(dialog.size(), units.Size(288, 15));
    EXPECT_EQ(dialog.edit()->geometry(), units.Rect(0, 0, 263, 15));
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.okButton()->geometry(), units.Rect(269, 0, 19, 15));
    EXPECT_TRUE(dialog.okButton()->isDefault());
    // The edit's object name "1006" is how QtUi finds it, as the last test relies on.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1006"), dialog.edit());
}

// Each way of leaving the dialog, and what the caller gets.
TEST(CNewFilenameDlgTest, OnlyOkAcceptsTheEditedText) {
    // Return in the edit and the OK click accept; Escape and the close box reject.
    enum class Leave { Enter, Button, Escape, CloseBox };
    struct Case {
        Leave leave;
        bool accepted;
        std::string text;
    } cases[] = {{Leave::Enter, true, "sub\\New (1990).zip"},
                 {Leave::Button, true, "sub\\New (1990).zip"},
                 {Leave::Escape, false, "old.zip"},
                 {Leave::CloseBox, false, "old.zip"}};
    for (const auto& c : cases) {
        CNewFilenameDlg dialog;
        dialog.text = "old.zip";
        dialog.accepted = true; // showing clears it
        // The text as first shown proves DoModal fills the edit from the text field.
        QString seen;
        WhenModal([&](QWidget*) {
            seen = dialog.edit()->text();
            dialog.edit()->setText("sub\\New (1990).zip");
            switch (c.leave) {
            case Leave::Enter:
                QTest::keyClick(dialog.edit(), Qt::Key_Return);
                break;
            case Leave::Button:
                QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
                break;
            case Leave::Escape:
                QTest::keyClick(dialog.edit(), Qt::Key_Escape);
                break;
            case Leave::CloseBox:
                dialog.close();
                break;
            }
        });
        // DoModal's result and the accepted field agree, and text only takes the edited value when
        // accepted.
        EXPECT_EQ(dialog.DoModal(), c.accepted);
        EXPECT_EQ(dialog.accepted, c.accepted);
        EXPECT_EQ(dialog.text, c.text);
        EXPECT_EQ(seen, "old.zip");
    }
}

// What the user types changes those bytes only: a name in Latin-1 keeps its bytes where it
// was not edited, whatever was typed, and a UTF-8 name stays UTF-8.
TEST(CNewFilenameDlgTest, WhatWasNotEditedKeepsItsBytes) {
    struct Case {
        const char* what;
        std::string original;
        std::function<void(QLineEdit*)> edit;
        std::string result;
    };
    // The cursor is placed before the tail, counted in QString units, and the UTF-8 text is
    // inserted there. For example, "X" goes before ".zip".
    auto typeBefore = [](const char* tail, const char* typed) {
        return [tail, typed](QLineEdit* edit) {
            edit->setCursorPosition(edit->text().size() - int(std::strlen(tail)));
            edit->insert(QString::fromUtf8(typed)); // as typing it would
        };
    };
    // A Latin-1 name is not valid UTF-8, yet the bytes outside the edit come back unchanged. A
    // typed character within Latin-1 is stored as one byte, and one beyond it as its UTF-8 bytes,
    // as the result column shows.
    const Case cases[] = {
        {"an X typed before .zip", "Caf\xE9 \xFF\xFE game.zip", typeBefore(".zip", "X"),
         "Caf\xE9 \xFF\xFE gameX.zip"},
        {"a Latin-1 letter typed", "Caf\xE9.zip", typeBefore(".zip", "\xC3\xA8"),
         "Caf\xE9\xE8.zip"},
        {"a letter beyond Latin-1 typed", "Caf\xE9.zip", typeBefore(".zip", "\xE2\x82\xAC"),
         "Caf\xE9\xE2\x82\xAC.zip"},
        {"untouched",
         "\xEF\xBB\xBF"
         "Caf\xE9 \xFF.zip",
         [](QLineEdit*) {},
         "\xEF\xBB\xBF"
         "Caf\xE9 \xFF.zip"},
        {"the first letter replaced", "\xC9t\xE9.zip",
         [](QLineEdit* edit) {
             edit->setCursorPosition(0);
             QTest::keyClick(edit, Qt::Key_Delete);
             QTest::keyClicks(edit, "E");
         },
         "Et\xE9.zip"},
        {"UTF-8 edited", "Caf\xC3\xA9 \xF0\x9F\x8E\xAE.zip", typeBefore(".zip", "X"),
         "Caf\xC3\xA9 \xF0\x9F\x8E\xAEX.zip"},
        {"UTF-8 after a pair", "\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xB2.zip",
         [](QLineEdit* edit) {
             // QLineEdit counts a four-byte UTF-8 character as two UTF-16 units, so position 2
             // lies just after the first one.
             edit->setCursorPosition(2);
             QTest::keyClicks(edit, "-");
         },
         "\xF0\x9F\x8E\xAE-\xF0\x9F\x8E\xB2.zip"},
        {"all typed anew", "Caf\xE9.zip",
         [](QLineEdit* edit) {
             edit->selectAll();
             QTest::keyClicks(edit, "new.zip");
         },
         "new.zip"},
    };
    // Each case runs through a real modal loop and is accepted with Return.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNewFilenameDlg dialog;
        dialog.text = c.original;
        WhenModal([&](QWidget*) {
            c.edit(dialog.edit());
            QTest::keyClick(dialog.edit(), Qt::Key_Return);
        });
        ASSERT_TRUE(dialog.DoModal());
        EXPECT_EQ(dialog.text, c.result);
    }
}

// AskNewFilename edits its argument in place and returns whether the dialog was accepted.
TEST(CNewFilenameDlgTest, UiAsksForANewFilename) {
    QtUi ui;
    std::string name = "game.zip";
    WhenModal([](QWidget* modal) {
        // The edit is found only by its object name, as AskNewFilename's dialog is not reachable
        // otherwise.
        auto* edit = modal->findChild<QLineEdit*>("1006");
        ASSERT_NE(edit, nullptr);
        edit->setText("Game.zip");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    ASSERT_TRUE(ui.AskNewFilename(name));
    EXPECT_EQ(name, "Game.zip");
}

} // namespace
} // namespace qm::test
