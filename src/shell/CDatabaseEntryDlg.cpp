// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CDatabaseEntryDlg.h"

#include "shell/DialogControls.h"
#include "shell/DialogUnits.h"
#include "shell/QtText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qm {

// Rows are 18 units apart, and each label sits 2 units below its edit's top. OK and Cancel stand
// right of where the edits end, at 47 + 60 = 107 units.
CDatabaseEntryDlg::CDatabaseEntryDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Database entry"));
    setModal(true);
    setFont(parent ? parent->font() : QApplication::font());
    const DialogUnits u(font());
    setFixedSize(u.Size(160, 63));

    MakeLabel(this, 0, "Filename:", u.Rect(7, 9, 38, 8));
    filenameEdit_ = MakeEdit(this, 1083, u.Rect(47, 7, 60, 14));
    MakeLabel(this, 0, "Extension:", u.Rect(7, 27, 38, 8));
    extensionEdit_ = MakeEdit(this, 1084, u.Rect(47, 25, 60, 14));
    MakeLabel(this, 0, "CRC:", u.Rect(7, 45, 38, 8));
    crcEdit_ = MakeEdit(this, 1085, u.Rect(47, 43, 60, 14));
    // The size has a place in the layout but is never asked for.
    MakeLabel(this, 0, "Size:", u.Rect(7, 63, 38, 8))->hide();
    // DoModal fills the hidden size edit, but accept never reads it, so fileSize always leaves the
    // dialog as it came in.
    sizeEdit_ = MakeEdit(this, 1078, u.Rect(47, 61, 60, 14));
    sizeEdit_->hide();

    QPushButton* ok = MakeButton(this, 1, "OK", u.Rect(113, 7, 40, 14));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QPushButton* cancel = MakeButton(this, 2, "Cancel", u.Rect(113, 24, 40, 14));
    connect(ok, &QPushButton::clicked, this, &CDatabaseEntryDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDatabaseEntryDlg::reject);
}

bool CDatabaseEntryDlg::DoModal() {
    filenameEdit_->setText(ToQString(filename));
    extensionEdit_->setText(ToQString(extension));
    crcEdit_->setText(ToQString(crc));
    sizeEdit_->setText(ToQString(fileSize));
    // Focus goes to the file name with its text selected, so typing replaces it.
    filenameEdit_->selectAll();
    filenameEdit_->setFocus();
    return exec() == QDialog::Accepted;
}

void CDatabaseEntryDlg::accept() {
    // Only the three visible texts are written back, each built from its edit's text together with
    // its previous value.
    filename = EditedBytes(filename, filenameEdit_->text());
    extension = EditedBytes(extension, extensionEdit_->text());
    crc = EditedBytes(crc, crcEdit_->text());
    QDialog::accept();
}

} // namespace qm
