#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The text view of "View File", "Strings" and the FC output: the text, and a search box.
// "Search" and F3 find the search text after the last match; holding F3 down searches again
// every 300 ms, about three times a second. Enter does nothing.
//
//     CPopupViewerTxtDlg dialog(title, text, window);
//     dialog.DoModal();
#include "inspection/FileViewer.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>

class QLineEdit;
class QPushButton;

namespace qm {

class DosTextView;
class TextDosLines;
struct DosTextPosition;

class CPopupViewerTxtDlg : public QDialog {
    Q_OBJECT
public:
    // The time between two searches while F3 is held down.
    static constexpr int kRepeatMilliseconds = 300;

    // `text` must outlive the dialog.
    CPopupViewerTxtDlg(const std::string& title, std::string_view text, QWidget* parent = nullptr);
    ~CPopupViewerTxtDlg() override;

    // Shows the view modally until "Close" or the close box.
    void DoModal();

    // "Search" and F3: selects the next match and scrolls it into view; when there is none,
    // selects nothing and starts again from the top next time.
    void OnSearch();

    const TextSearch& search() const { return search_; }

    // The controls, named after their ids: "2" Close, "1107" Search, "1096" the search
    // text, "1086" the text; the timer that repeats the search while F3 is held.
    QPushButton* closeButton() const { return close_; }
    QPushButton* searchButton() const { return searchButton_; }
    QLineEdit* searchEdit() const { return edit_; }
    DosTextView* textView() const { return view_; }
    QTimer* repeatTimer() { return &repeat_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DosTextPosition PositionOf(size_t offset) const;

    std::string_view text_;
    std::unique_ptr<TextDosLines> lines_;
    TextSearch search_;
    QTimer repeat_;
    QPushButton* close_;
    QPushButton* searchButton_;
    QLineEdit* edit_;
    DosTextView* view_;
    int rightMargin_ = 0;
    int bottomMargin_ = 0;
};

} // namespace qm
