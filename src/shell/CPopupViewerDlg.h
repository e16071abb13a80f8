#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The hex view of "View File": the dump of a file under its column heading, and "Strings",
// which closes the view and asks for the file's printable strings instead.
//
//     CPopupViewerDlg dialog(view, window);
//     if (dialog.DoModal())
//         ShowStrings();
//
// Only the dump lines on screen are ever made, so a file of hundreds of megabytes opens at
// once.
#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;

namespace qm {

class DosLines;
class DosTextView;
class FileView;

class CPopupViewerDlg : public QDialog {
    Q_OBJECT
public:
    // `view` must outlive the dialog.
    explicit CPopupViewerDlg(const FileView& view, QWidget* parent = nullptr);
    ~CPopupViewerDlg() override;

    // Shows the view modally. True when it was closed with "Strings".
    bool DoModal();

    bool stringsPressed = false;

    // The controls: "1003" the Strings button, "1002" the dump; the heading has no id.
    QPushButton* stringsButton() const { return strings_; }
    DosTextView* dumpView() const { return dump_; }
    QLabel* heading() const { return heading_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnStrings();

    std::unique_ptr<DosLines> lines_;
    QPushButton* strings_;
    QLabel* heading_;
    DosTextView* dump_;
    // The dump keeps its right and bottom margins when the dialog is resized.
    int rightMargin_ = 0;
    int bottomMargin_ = 0;
};

} // namespace qm
