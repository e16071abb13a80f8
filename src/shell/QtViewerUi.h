#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's viewers for "View File" and "Compare": the hex view (CPopupViewerDlg), the
// text view (CPopupViewerTxtDlg) and the comparison dialog (CHexCompareDlg), each modal
// over `parent`.
//
//     QtFileViewerUi viewer(window);
//     ViewFile(app, ui, progress, viewer);
#include "inspection/FileCompare.h"
#include "inspection/FileViewer.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace qm {

class CHexCompareDlg;

class QtFileViewerUi : public FileViewerUi {
public:
    explicit QtFileViewerUi(QWidget* parent = nullptr) : parent_(parent) {}

    bool ShowHexView(const FileView& view) override;
    void ShowTextView(const std::string& title, std::string_view text) override;

private:
    QPointer<QWidget> parent_;
};

// One comparison: the same dialog shows every window of it.
class QtCompareUi : public CompareUi {
public:
    explicit QtCompareUi(QWidget* parent = nullptr);
    ~QtCompareUi() override;

    CompareAnswer ShowComparison(const CompareWindow& window) override;

private:
    QPointer<QWidget> parent_;
    std::unique_ptr<CHexCompareDlg> dialog_;
};

} // namespace qm
