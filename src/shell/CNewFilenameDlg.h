#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line "New Filename" dialog used to rename a zip or a file inside a zip.
//
//     CNewFilenameDlg dialog(window);
//     dialog.text = proposal;
//     if (dialog.DoModal())
//         use(dialog.text);
#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace qm {

class CNewFilenameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNewFilenameDlg(QWidget* parent = nullptr);

    // Shows the dialog modally with `text` in the edit box. Returns `accepted`.
    bool DoModal();

    std::string text;      // preset by the caller; the edited text after OK
    bool accepted = false; // set only by OK (the button or Enter)

    // The controls, named after their ids ("1006" the edit box, "1" the OK button).
    QLineEdit* edit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }

private:
    void OnOK();

    QLineEdit* edit_;
    QPushButton* ok_;
};

} // namespace qm
