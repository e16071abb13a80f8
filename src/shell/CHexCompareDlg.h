#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison dialog of "Compare": three dump lines of the collection's file above the
// same three of the examined file, each under the path of its zip, and the buttons that say
// where the walk through the differences goes next. One dialog serves every window of one
// comparison.
//
//     CHexCompareDlg dialog(window);
//     CompareAnswer answer = dialog.Show(compareWindow);
#include "inspection/FileCompare.h"

#include <QDialog>

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace qm {

class DosTextView;
class TextDosLines;

class CHexCompareDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHexCompareDlg(QWidget* parent = nullptr);
    ~CHexCompareDlg() override;

    // Shows one window modally: the button that closed it, Quit for the close box.
    CompareAnswer Show(const CompareWindow& window);

    CompareAnswer answer = CompareAnswer::Quit;

    // The controls, named after their ids: "2" Quit, "1072" Prev Dif, "1" Next Dif,
    // "1087" Dif Out, "1068" and "1069" the dumps, "1070" and "1071" their zips' paths.
    QPushButton* quitButton() const { return quit_; }
    QPushButton* prevButton() const { return prev_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* difOutButton() const { return difOut_; }
    DosTextView* topDump() const { return topDump_; }
    DosTextView* bottomDump() const { return bottomDump_; }
    QLabel* topLabel() const { return topLabel_; }
    QLabel* bottomLabel() const { return bottomLabel_; }
    QLabel* heading() const { return heading_; }

private:
    void Answer(CompareAnswer given);

    std::string top_, bottom_;
    std::unique_ptr<TextDosLines> topLines_, bottomLines_;
    QPushButton* quit_;
    QPushButton* prev_;
    QPushButton* next_;
    QPushButton* difOut_;
    QLabel* heading_;
    DosTextView* topDump_;
    QLabel* topLabel_;
    DosTextView* bottomDump_;
    QLabel* bottomLabel_;
};

} // namespace qm
