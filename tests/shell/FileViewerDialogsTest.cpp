// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileCompare.h"
#include "inspection/FileViewer.h"
#include "shell/CHexCompareDlg.h"
#include "shell/CPopupViewerDlg.h"
#include "shell/CPopupViewerTxtDlg.h"
#include "shell/DosTextView.h"
#include "shell/ModalHelper.h"
#include "shell/QtViewerUi.h"
#include "support/FakeUi.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::test {
namespace {

// The text a view shows, as Ctrl+A and Ctrl+C would copy it.
QString Shown(DosTextView* view) {
    // Clearing the selection afterwards leaves no selection for later checks, but any selection
    // made earlier is lost.
    view->SelectAll();
    QString text = view->SelectedText();
    view->ClearSelection();
    return text;
}

// A dump or text as the views show it: code page 437 glyphs, one line per line.
QString AsShown(const std::string& text) {
    // Turns each byte into its code page 437 glyph.
    QString shown = DosToQString(text);
    // Line breaks in the copied text are single "\n" characters, so CRLF pairs are folded to
    // match.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// Each control lies inside the dialog and clear of every other.
void ExpectApartInside(const QWidget& dialog, std::initializer_list<const QWidget*> controls) {
    for (const QWidget* a : controls) {
        // geometry is in parent coordinates and dialog.rect() starts at 0,0, so this holds for
        // controls placed directly in the dialog.
        EXPECT_TRUE(dialog.rect().contains(a->geometry())) << a->objectName().toStdString();
        for (const QWidget* b : controls) {
            if (a != b) {
                // Each ordered pair is checked, so any overlap is reported twice, once from each
                // side.
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " " << b->objectName().toStdString();
            }
        }
    }
}

TEST(DosTextTest, BytesShowAsTheirCodePage437GlyphsAndComeBack) {
    // Control bytes and 0x7F come out as picture glyphs, while space, letters and the tab stay as
    // they are.
    EXPECT_EQ(DosToQString("\x80\x81\x82\xB0\xDB\xE1\x1F\x7F\x01 a\tz"),
              QString::fromUtf8(u8"Çüé░█ß▼⌂☺ a\tz"));
    // A NUL byte shows as a space.
    EXPECT_EQ(DosToQString(std::string(1, '\0')), QStringLiteral(" "));
    std::string every;
    for (int byte = 1; byte < 256; ++byte)
        every += static_cast<char>(byte);
    // Every byte from 1 to 255 survives the round trip. NUL is left out because it shows as a
    // space.
    EXPECT_EQ(QStringToDos(DosToQString(every)), every);
    EXPECT_EQ(QStringToDos(QStringLiteral("Abc")), "Abc");
    // Going back picks the code page byte for a non-ASCII character.
    EXPECT_EQ(QStringToDos(QString::fromUtf8(u8"é")), "\x82");
    // One character the code page lacks makes the whole conversion fail, rather than giving a
    // partial result.
    EXPECT_EQ(QStringToDos(QString::fromUtf8(u8"a€")), std::nullopt);
}

// Ten million lines that count how many were asked for.
class CountingLines : public DosLines {
public:
    // So many lines that making them all would show clearly in asked.
    uint64_t Count() const override { return 10'000'000; }
    std::string Line(uint64_t index) const override {
        // mutable, so the count can change inside the const Line.
        ++asked;
        return "line " + std::to_string(index);
    }
    size_t MaxColumns() const override { return 13; }
    mutable int asked = 0;
};

TEST(DosTextViewTest, OnlyTheLinesOnScreenAreMade) {
    // Only the view's requests to Line are counted, so asked shows how many lines it made.
    CountingLines lines;
    DosTextView view;
    view.resize(400, 300);
    view.SetLines(&lines);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The lines that fit fully, plus one partly shown at the bottom: the most one paint should ask
    // for.
    const int rows = view.viewport()->height() / view.lineHeight() + 1;
    // Reset after showing, so only the repaint below is counted.
    lines.asked = 0;
    // repaint paints at once, so asked is final when it returns.
    view.viewport()->repaint();
    EXPECT_GT(lines.asked, 0);
    EXPECT_LE(lines.asked, rows);

    // Ctrl+End goes to the last screen, still asking for that screen's lines alone.
    lines.asked = 0;
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    view.viewport()->repaint();
    EXPECT_LE(lines.asked, rows);
    // rows - 2 equals the number of full lines minus one, so this is the last fully shown line.
    // Ctrl+End must make that the file's last line.
    const uint64_t last = view.firstVisibleLine() + static_cast<uint64_t>(rows) - 2;
    EXPECT_EQ(last, lines.Count() - 1);
}

TEST(DosTextViewTest, SelectionCopiesItsTextAndScrollsIntoView) {
    const std::string text = "first\tline\r\nsecond line\r\nthird";
    TextDosLines lines(text);
    DosTextView view;
    view.resize(300, 200);
    view.SetLines(&lines);
    // The first argument ends after the second. The view reports the earlier position as the
    // start.
    view.SetSelection({1, 7}, {0, 6});
    EXPECT_EQ(view.selectionStart(), (DosTextPosition{0, 6}));
    EXPECT_EQ(view.SelectedText(), QStringLiteral("line\nsecond "));
    // Columns past a line's end stand for its end.
    view.SetSelection({2, 0}, {2, 99});
    EXPECT_EQ(view.SelectedText(), QStringLiteral("third"));
    view.ClearSelection();
    EXPECT_FALSE(view.HasSelection());
    // Tabs are copied as tab characters.
    EXPECT_EQ(Shown(&view), QStringLiteral("first\tline\nsecond line\nthird"));
}

TEST(DosTextViewTest, ClickAndShiftClickSelectBetweenCharacters) {
    const std::string text = "0123456789\r\nabcdefghij";
    TextDosLines lines(text);
    DosTextView view;
    view.resize(300, 200);
    view.SetLines(&lines);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Converts the view's text start to viewport coordinates, which begin inside the frame.
    const int left = view.textLeft() - view.frameWidth();
    auto at = [&](int column, int line) {
        // One pixel right of the boundary before the given column, at mid-height of the line.
        return QPoint(left + qRound(column * view.charWidth()) + 1,
                      line * view.lineHeight() + view.lineHeight() / 2);
    };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(2, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(4, 1));
    EXPECT_EQ(view.SelectedText(), QStringLiteral("23456789\nabcd"));
}

// Builds raw bytes, including 0x00 and values above 0x7F, from plain ints.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST(HexViewTest, ShowsTheDumpInDosGlyphsUnderItsHeading) {
    // 20 bytes: two lines, the second padded with zeros.
    const std::string file = Bytes({0x41, 0x42, 0x80, 0x81, 0xB0, 0xB1, 0xDB, 0x1E, 0x1F, 0x7F,
                                    0x00, 0x09, 0x20, 0x7E, 0xFE, 0xFF, 0x4D, 0x5A, 0x90, 0x00});
    // Twenty bytes make a full first line of sixteen and a second line of four.
    const FileView view("GAME.EXE", file);
    CPopupViewerDlg dialog(view);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("GAME.EXE"));
    // Object names are number strings, the same kind of name the compare tests use with findChild.
    EXPECT_EQ(dialog.stringsButton()->objectName(), QStringLiteral("1003"));
    EXPECT_EQ(dialog.stringsButton()->text(), QStringLiteral("Strings"));
    EXPECT_TRUE(dialog.stringsButton()->isDefault());
    EXPECT_EQ(dialog.dumpView()->objectName(), QStringLiteral("1002"));
    EXPECT_EQ(
        dialog.heading()->text(),
        QStringLiteral("Offset    x0 x1 x2 x3 x4 x5 x6 x7 - x8 x9 xA xB xC xD xE xF   ASCII"));

    const QString shown = Shown(dialog.dumpView());
    // The dump ends with a line break that the selected text leaves off, so one character is
    // chopped.
    EXPECT_EQ(shown, AsShown(HexDump(view.buffer())).chopped(1));
    // In the glyph part some bytes show as "." instead of their glyphs.
    EXPECT_EQ(shown.section(QLatin1Char('\n'), 0, 0),
              QString::fromUtf8(u8"00000000  41 42 80 81 B0 B1 DB 1E - 1F 7F 00 09 20 7E FE FF"
                                u8"   ABÇü░▒█.▼⌂.. ~■\u00A0"));

    // The heading's columns stand over the dump's, in the same font, and the whole line fits.
    DosTextView* dump = dialog.dumpView();
    // The heading starts where the dump's text starts, so its column labels sit over the dump
    // columns.
    EXPECT_EQ(dialog.heading()->x(), dump->x() + dump->textLeft());
    EXPECT_EQ(dialog.heading()->font(), dump->font());
    // SizeFor counts the frame on both sides, so twice frameWidth is taken off to compare with the
    // viewport.
    EXPECT_GE(dump->viewport()->width(), dump->SizeFor(78, 0).width() - 2 * dump->frameWidth());
    EXPECT_FALSE(dialog.heading()->geometry().intersects(dump->geometry()));
    EXPECT_FALSE(dialog.stringsButton()->geometry().intersects(dialog.heading()->geometry()));
}

TEST(HexViewTest, StringsClosesTheViewWithItsFlagAndTheCloseBoxWithout) {
    const FileView view("GAME.EXE", Bytes({0x01, 'h', 'e', 'l', 'l', 'o', 0x00}));
    // Each pass uses a new viewer. WhenModal is set up before ShowHexView opens the dialog
    // modally, and its callback receives that dialog.
    for (bool strings : {true, false}) {
        QtFileViewerUi viewer;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CPopupViewerDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (strings)
                QTest::mouseClick(dialog->stringsButton(), Qt::LeftButton);
            else
                dialog->close();
        });
        // true only when Strings closed the view.
        EXPECT_EQ(viewer.ShowHexView(view), strings);
    }
    // Enter presses "Strings", the default button.
    CPopupViewerDlg dialog(view);
    // A fresh dialog. Return triggers the default button, so DoModal returns true.
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_TRUE(dialog.DoModal());
}

TEST(HexViewTest, TheDumpKeepsItsMarginsWhenTheViewIsResized) {
    const FileView view("BIG.BIN", std::string(100000, '\x02'));
    CPopupViewerDlg dialog(view);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect before = dialog.dumpView()->geometry();
    const QSize size = dialog.size();
    dialog.resize(size + QSize(50, 80));
    QApplication::processEvents();
    const QRect after = dialog.dumpView()->geometry();
    EXPECT_EQ(after.topLeft(), before.topLeft());
    // The whole size change goes to the dump: its top-left stays fixed and it grows by 50 by 80.
    EXPECT_EQ(after.size(), before.size() + QSize(50, 80));
}

// "abc" at offset 0 and, in other letters' case, at offset 100 on the second line.
std::string SearchText() {
    std::string text = "abc" + std::string(50, '-') + "\r\n" + std::string(45, '-');
    // Byte 0x82 is the code page byte for é, as checked in DosTextTest, so the last line ends with
    // "été" in code page bytes.
    text += "aBc and the rest of the line\r\nlast line, with \x82t\x82";
    return text;
}

class TextViewTest : public testing::Test {
protected:
    // text is declared before dialog, so it is initialised first and can be passed to the dialog's
    // constructor.
    TextViewTest() : dialog("README.TXT", text) {
        dialog.show();
        // EXPECT rather than ASSERT, because googletest's ASSERT cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    std::pair<DosTextPosition, DosTextPosition> Selected() {
        DosTextView* view = dialog.textView();
        // With no selection an empty pair is returned, which cannot equal the non-empty ranges the
        // tests expect.
        if (!view->HasSelection())
            return {};
        return {view->selectionStart(), view->selectionEnd()};
    }

    const std::string text = SearchText();
    CPopupViewerTxtDlg dialog;
};

TEST_F(TextViewTest, ControlsAreThereWithTheirTexts) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("README.TXT"));
    EXPECT_EQ(dialog.closeButton()->objectName(), QStringLiteral("2"));
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(dialog.searchButton()->objectName(), QStringLiteral("1107"));
    EXPECT_EQ(dialog.searchButton()->text(), QStringLiteral("Search"));
    EXPECT_EQ(dialog.searchEdit()->objectName(), QStringLiteral("1096"));
    EXPECT_EQ(dialog.textView()->objectName(), QStringLiteral("1086"));
    EXPECT_EQ(Shown(dialog.textView()), AsShown(text));
    // The four controls lie inside the dialog and do not overlap each other.
    ExpectApartInside(dialog, {dialog.closeButton(), dialog.searchButton(), dialog.searchEdit(),
                               dialog.textView()});
}

TEST_F(TextViewTest, SearchFindsEachMatchInTurnAndStartsAgainAfterAMiss) {
    // An upper-case query finds both "abc" and "aBc", so matching ignores case.
    dialog.searchEdit()->setText(QStringLiteral("ABC"));
    auto search = [&] { QTest::mouseClick(dialog.searchButton(), Qt::LeftButton); };
    search();
    // lastMatch is the byte offset of the match in the text: first 0, then 100.
    EXPECT_EQ(dialog.search().lastMatch(), 0u);
    EXPECT_EQ(Selected(), std::make_pair(DosTextPosition{0, 0}, DosTextPosition{0, 3}));
    // A successful search moves the focus to the text view.
    EXPECT_TRUE(dialog.textView()->hasFocus());
    EXPECT_EQ(dialog.textView()->SelectedText(), QStringLiteral("abc"));
    search();
    EXPECT_EQ(dialog.search().lastMatch(), 100u);
    EXPECT_EQ(Selected(), std::make_pair(DosTextPosition{1, 45}, DosTextPosition{1, 48}));
    // Nothing more: nothing selected, and the next search starts at the top.
    search();
    // After the last match, a further search finds nothing, clears lastMatch and the selection,
    // and the next search wraps to the top.
    EXPECT_EQ(dialog.search().lastMatch(), std::nullopt);
    EXPECT_FALSE(dialog.textView()->HasSelection());
    search();
    EXPECT_EQ(dialog.search().lastMatch(), 0u);

    // The search text is matched in the text's own code page.
    dialog.searchEdit()->setText(QString::fromUtf8(u8"ét"));
    // The query is converted to code page bytes before matching, so é finds byte 0x82 on the last
    // line.
    search();
    EXPECT_EQ(dialog.textView()->SelectedText(), QString::fromUtf8(u8"ét"));
    // A character the code page lacks is found nowhere.
    dialog.searchEdit()->setText(QString::fromUtf8(u8"€"));
    search();
    EXPECT_EQ(dialog.search().lastMatch(), std::nullopt);
    EXPECT_FALSE(dialog.textView()->HasSelection());
    // An empty search text does nothing at all.
    dialog.searchEdit()->setText(QStringLiteral("abc"));
    search();
    dialog.searchEdit()->clear();
    search();
    // An empty query leaves the previous match and selection as they were.
    EXPECT_EQ(dialog.search().lastMatch(), 0u);
    EXPECT_TRUE(dialog.textView()->HasSelection());
}

TEST_F(TextViewTest, F3SearchesAndRepeatsEvery300MillisecondsWhileHeld) {
    dialog.searchEdit()->setText(QStringLiteral("abc"));
    dialog.searchEdit()->setFocus();
    // The repeat timer runs every 300 ms.
    QTimer* repeat = dialog.repeatTimer();
    EXPECT_EQ(repeat->interval(), 300);

    // A press, not a click, so the key stays held: it searches once and starts the timer.
    QTest::keyPress(dialog.searchEdit(), Qt::Key_F3);
    EXPECT_EQ(dialog.search().lastMatch(), 0u);
    EXPECT_TRUE(repeat->isActive());
    // The key's own repeats do not search: the timer sets the pace.
    QKeyEvent autoRepeat(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier, QString(), true);
    // Sent to the text view, because the first search moved the focus there.
    QApplication::sendEvent(dialog.textView(), &autoRepeat);
    EXPECT_EQ(dialog.search().lastMatch(), 0u);
    // Held down, it searches again when the timer runs out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.search().lastMatch() != 0u; }, 10000));
    // The focus went to the text: the key comes up there.
    QTest::keyRelease(dialog.textView(), Qt::Key_F3);
    // Releasing the key stops the timer.
    EXPECT_FALSE(repeat->isActive());

    // A press and release searches once more; closing the view stops any repeat.
    const std::optional<size_t> before = dialog.search().lastMatch();
    // Whatever the held key left in before, a fresh press and release must move lastMatch on.
    QTest::keyClick(&dialog, Qt::Key_F3);
    EXPECT_NE(dialog.search().lastMatch(), before);
    QTest::keyPress(&dialog, Qt::Key_F3);
    EXPECT_TRUE(repeat->isActive());
    // Hiding the dialog stops the timer even though F3 was never released.
    dialog.hide();
    EXPECT_FALSE(repeat->isActive());
}

TEST_F(TextViewTest, EnterDoesNothingAndCloseCloses) {
    // Hidden so that DoModal can open it again modally.
    dialog.hide();
    bool stillOpen = false;
    // Runs while DoModal is still running the dialog.
    WhenModal([&](QWidget* modal) {
        dialog.searchEdit()->setText(QStringLiteral("abc"));
        // Return in the edit and Enter in the text view neither search nor close the dialog.
        QTest::keyClick(dialog.searchEdit(), Qt::Key_Return);
        QTest::keyClick(dialog.textView(), Qt::Key_Enter);
        stillOpen = modal->isVisible();
        // Still nullopt, so neither key ran a search.
        EXPECT_EQ(dialog.search().lastMatch(), std::nullopt);
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(modal->isVisible());
    });
    dialog.DoModal();
    // Checked after DoModal returns, from the value captured inside the callback.
    EXPECT_TRUE(stillOpen);
}

TEST_F(TextViewTest, AMatchFarDownIsScrolledIntoView) {
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i) + "\r\n";
    big += std::string(300, ' ') + "needle\r\n";
    CPopupViewerTxtDlg view("BIG.TXT", big);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.searchEdit()->setText(QStringLiteral("needle"));
    // Calls the search directly, without a click.
    view.OnSearch();
    DosTextView* text = view.textView();
    EXPECT_EQ(text->selectionStart(), (DosTextPosition{5000, 300}));
    const uint64_t first = text->firstVisibleLine();
    EXPECT_LE(first, 5000u);
    EXPECT_GT(first + static_cast<uint64_t>(text->viewport()->height() / text->lineHeight()),
              5000u);
    const int column = text->horizontalScrollBar()->value();
    EXPECT_LE(column, 300);
    // The match covers columns 300 to 305, so column 306 must still be inside the visible columns,
    // counted after taking 4 pixels off the viewport width.
    EXPECT_GE(column + (text->viewport()->width() - 4) / text->charWidth(), 306);
}

CompareWindow Window(bool prevEnabled) {
    // Two 0x200-byte buffers that differ only at offset 0x100.
    std::string collection(0x200, '\0'), examined(0x200, '\0');
    examined[0x100] = '\xB2';
    CompareWindow window;
    window.difference = 0x100;
    // CompareWindowStart picks where the dump begins for a difference. The walk test shows a
    // difference at 0x100 giving a first line at 000000f0.
    window.start = CompareWindowStart(0x100);
    window.top = CompareWindowDump(collection, window.start);
    window.bottom = CompareWindowDump(examined, window.start);
    window.title = "LEVEL.DAT";
    window.topLabel = "/games/master/Cave Raiders (1991).zip";
    window.bottomLabel = "/incoming/cave.zip";
    // Decides whether the dialog enables Prev Dif.
    window.prevEnabled = prevEnabled;
    return window;
}

TEST(CompareDialogTest, ShowsBothDumpsUnderTheirZipsAndAnswersWithItsButtons) {
    CHexCompareDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Comparison"));
    const CompareWindow window = Window(false);
    const struct {
        const char* id;
        const char* text;
        CompareAnswer answer;
    } buttons[] = {
        {"1", "Next Dif", CompareAnswer::NextDif},
        {"1087", "Dif Out", CompareAnswer::DifOut},
        {"2", "Quit", CompareAnswer::Quit},
    };
    // For each button, WhenModal is set up and then Show runs the dialog. Show must return that
    // button's answer.
    for (const auto& b : buttons) {
        WhenModal([&](QWidget* modal) {
            ASSERT_EQ(modal, &dialog);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("LEVEL.DAT"));
            // Window(false) keeps Prev Dif disabled.
            EXPECT_FALSE(dialog.prevButton()->isEnabled());
            EXPECT_EQ(Shown(dialog.topDump()), AsShown(window.top));
            EXPECT_EQ(Shown(dialog.bottomDump()), AsShown(window.bottom));
            EXPECT_EQ(dialog.topLabel()->text(),
                      QStringLiteral("/games/master/Cave Raiders (1991).zip"));
            EXPECT_EQ(dialog.bottomLabel()->text(), QStringLiteral("/incoming/cave.zip"));
            // Buttons are found by their object names.
            auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(b.id));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromLatin1(b.text));
            QTest::mouseClick(button, Qt::LeftButton);
        });
        EXPECT_EQ(dialog.Show(window), b.answer) << b.id;
    }
    // Enter means "Next Dif"; the close box means "Quit".
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    // Return triggers the default button, Next Dif.
    EXPECT_EQ(dialog.Show(window), CompareAnswer::NextDif);
    WhenModal([](QWidget* modal) { modal->close(); });
    // Closing the window counts as Quit.
    EXPECT_EQ(dialog.Show(window), CompareAnswer::Quit);
    // Once "Next Dif" was pressed, "Prev Dif" can be.
    WhenModal([&](QWidget*) {
        EXPECT_TRUE(dialog.prevButton()->isEnabled());
        QTest::mouseClick(dialog.prevButton(), Qt::LeftButton);
    });
    // Window(true) enables Prev Dif, so its click can be returned.
    EXPECT_EQ(dialog.Show(Window(true)), CompareAnswer::PrevDif);
}

TEST(CompareDialogTest, ThreeWholeDumpLinesShowAndNothingOverlaps) {
    CHexCompareDlg dialog;
    // Object names of the dumps, labels and Prev Dif, by which the controls can be found.
    EXPECT_EQ(dialog.topDump()->objectName(), QStringLiteral("1068"));
    EXPECT_EQ(dialog.bottomDump()->objectName(), QStringLiteral("1069"));
    EXPECT_EQ(dialog.topLabel()->objectName(), QStringLiteral("1070"));
    EXPECT_EQ(dialog.bottomLabel()->objectName(), QStringLiteral("1071"));
    EXPECT_EQ(dialog.prevButton()->objectName(), QStringLiteral("1072"));
    EXPECT_TRUE(dialog.nextButton()->isDefault());
    for (DosTextView* dump : {dialog.topDump(), dialog.bottomDump()}) {
        // Each dump is at least 78 columns by 3 lines, frame included.
        EXPECT_GE(dump->size().width(), dump->SizeFor(78, 3).width());
        EXPECT_GE(dump->size().height(), dump->SizeFor(78, 3).height());
    }
    // The heading lines up with the top dump's text, as in the hex view.
    EXPECT_EQ(dialog.heading()->x(), dialog.topDump()->x() + dialog.topDump()->textLeft());
    ExpectApartInside(dialog, {dialog.quitButton(), dialog.prevButton(), dialog.nextButton(),
                               dialog.difOutButton(), dialog.heading(), dialog.topDump(),
                               dialog.topLabel(), dialog.bottomDump(), dialog.bottomLabel()});
}

// The walk with the window's dialogs: differences at 0x100 and 0x140.
TEST(CompareDialogTest, PrevDifIsOffAtTheFirstWindowAndDifOutShowsTheFcOutput) {
    // Two 0x180-byte buffers of 'x', with 'y' at 0x100 and 'z' at 0x140 in the examined one.
    std::string collection(0x180, 'x'), examined(0x180, 'x');
    examined[0x100] = 'y';
    examined[0x140] = 'z';
    const CompareBuffers buffers = MakeCompareBuffers(collection, examined);
    FakeUi ui;
    QtFileViewerUi viewer;
    QtCompareUi compare;
    std::vector<std::pair<bool, QString>> seen; // Prev Dif's state and the window's first line
    QString fcTitle, fcText;
    // Records whether Prev Dif is enabled and the first 8 characters of the bottom dump's first
    // line, which is its offset.
    auto record = [&](QWidget* modal) {
        auto* dialog = qobject_cast<CHexCompareDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        seen.emplace_back(dialog->prevButton()->isEnabled(),
                          Shown(dialog->bottomDump()).section(QLatin1Char('\n'), 0, 0).left(8));
    };
    // Each callback sets up the next before clicking, because the click opens the next modal
    // dialog while this one is still running. Next Dif on the first window leads to the second;
    // Dif Out there opens the text view.
    WhenModal([&](QWidget* modal) {
        record(modal);
        WhenModal([&](QWidget* second) {
            record(second);
            WhenModal([&](QWidget* text) {
                auto* fc = qobject_cast<CPopupViewerTxtDlg*>(text);
                ASSERT_NE(fc, nullptr);
                fcTitle = fc->windowTitle();
                fcText = Shown(fc->textView());
            });
            // Dif Out on the second window opens the text dialog that the innermost callback
            // reads.
            QTest::mouseClick(second->findChild<QPushButton*>(QStringLiteral("1087")),
                              Qt::LeftButton);
        });
        // Next Dif moves from the difference at 0x100 to the one at 0x140.
        QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    });
    RunComparison("LEVEL.DAT", buffers, "/master/a.zip", "/in/b.zip", ui, viewer, compare);
    // Prev Dif is off at the first window and on at the second. Each window starts 0x10 before its
    // difference: 0xf0 and 0x130.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, QString>>{{false, QStringLiteral("000000f0")},
                                                           {true, QStringLiteral("00000130")}}));
    EXPECT_EQ(fcTitle, QStringLiteral("FC output"));
    // One line per difference: the offset, then the two bytes in hex, 'x' as 78 against 'y' as 79
    // and 'z' as 7A.
    EXPECT_EQ(fcText, QStringLiteral("Comparing LEVEL.DAT and LEVEL.DAT\n"
                                     "00000100 78 79 \n00000140 78 7A \n"));
    // The whole walk left nothing in the FakeUi log.
    EXPECT_TRUE(ui.log.empty());
}

} // namespace
} // namespace qm::test
