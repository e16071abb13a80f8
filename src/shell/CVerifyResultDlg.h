#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The result of "Verify contents": a line saying how many zips were verified and how many
// are damaged, and a list of every problem found (zip, entry, problem).
//
//     CVerifyResultDlg dialog(report, window);
//     dialog.exec();
#include "views/CollectionVerify.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

namespace qm {

class CVerifyResultDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVerifyResultDlg(const VerifyReport& report, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return summary_; }
    QTreeWidget* problemList() const { return list_; }

private:
    QLabel* summary_;
    QTreeWidget* list_;
};

} // namespace qm
