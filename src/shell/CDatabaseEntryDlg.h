#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The "Database entry" dialog: one entry of the ignore list, as the Scoring Options editor
// modifies or adds it.
//
//     CDatabaseEntryDlg entry(editor);
//     entry.filename = row.name; entry.extension = row.type; entry.crc = row.crc;
//     if (entry.DoModal())
//         use(entry.filename, entry.extension, entry.crc);
#include <QDialog>

#include <string>

class QLineEdit;

namespace qm {

class CDatabaseEntryDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDatabaseEntryDlg(QWidget* parent = nullptr);

    // Shows the three texts in their edit boxes. On OK they take the edited texts and true
    // is returned; Cancel leaves them as they were.
    bool DoModal();

    std::string filename;
    std::string extension;
    std::string fileSize; // kept, never shown (`size` would hide QWidget::size)
    std::string crc;

    void accept() override;

private:
    QLineEdit* filenameEdit_;  // 1083
    QLineEdit* extensionEdit_; // 1084
    QLineEdit* crcEdit_;       // 1085
    QLineEdit* sizeEdit_;      // 1078, hidden
};

} // namespace qm
