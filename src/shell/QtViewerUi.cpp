// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtViewerUi.h"

#include "shell/CHexCompareDlg.h"
#include "shell/CPopupViewerDlg.h"
#include "shell/CPopupViewerTxtDlg.h"

namespace qm {

bool QtFileViewerUi::ShowHexView(const FileView& view) {
    CPopupViewerDlg dialog(view, parent_);
    // The hex dialog's DoModal result is returned as it is.
    return dialog.DoModal();
}

void QtFileViewerUi::ShowTextView(const std::string& title, std::string_view text) {
    CPopupViewerTxtDlg dialog(title, text, parent_);
    // The text view's result is not used.
    dialog.DoModal();
}

QtCompareUi::QtCompareUi(QWidget* parent) : parent_(parent) {}

// Defined here, where CHexCompareDlg is a complete type, as unique_ptr needs it to be when it
// deletes the dialog.
QtCompareUi::~QtCompareUi() = default;

CompareAnswer QtCompareUi::ShowComparison(const CompareWindow& window) {
    // The dialog is made at the first window and kept for the later ones. It lives as long as this
    // QtCompareUi.
    if (!dialog_)
        dialog_ = std::make_unique<CHexCompareDlg>(parent_);
    return dialog_->Show(window);
}

} // namespace qm
