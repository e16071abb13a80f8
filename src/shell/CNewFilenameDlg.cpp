// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CNewFilenameDlg.h"

#include "shell/DialogUnits.h"
#include "shell/QtText.h"

#include <QLineEdit>
#include <QPushButton>

namespace qm {

CNewFilenameDlg::CNewFilenameDlg(QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("New Filename"));
    // Sizes and positions are in dialog units of this dialog's font, so the layout scales with it:
    // the edit box and OK button sit side by side, 6 units apart.
    DialogUnits units(font());
    setFixedSize(units.Size(288, 15));
    edit_->setObjectName(QStringLiteral("1006"));
    edit_->setGeometry(units.Rect(0, 0, 263, 15));
    ok_->setObjectName(QStringLiteral("1"));
    ok_->setGeometry(units.Rect(269, 0, 19, 15));
    // The default button makes Enter click OK, the only path that sets accepted.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &CNewFilenameDlg::OnOK);
}

bool CNewFilenameDlg::DoModal() {
    // Reset so a reused dialog closed without OK returns false.
    accepted = false;
    edit_->setText(ToQString(text));
    edit_->selectAll();
    edit_->setFocus();
    exec();
    return accepted;
}

void CNewFilenameDlg::OnOK() {
    // Only OK writes text back, so Escape or the close box leaves the caller's preset unchanged.
    text = EditedBytes(text, edit_->text());
    accepted = true;
    accept();
}

} // namespace qm
