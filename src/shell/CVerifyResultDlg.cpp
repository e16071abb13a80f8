// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CVerifyResultDlg.h"

#include "shell/QtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qm {

// Fills the list once from the report. Afterwards the dialog reads nothing more from it: it keeps
// only its own label and list.
CVerifyResultDlg::CVerifyResultDlg(const VerifyReport& report, QWidget* parent)
    : QDialog(parent), summary_(new QLabel(this)), list_(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Verify contents"));
    summary_->setText(ToQString(report.Summary() + "."));

    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("Filename"), QStringLiteral("Entry"), QStringLiteral("Problem")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true); // thousands of rows stay quick
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The items are gathered first and handed over in one addTopLevelItems call, not inserted one
    // line at a time.
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(report.lines.size()));
    for (const VerifyReport::Line& line : report.lines)
        items.append(new QTreeWidgetItem(
            QStringList{ToQString(line.zip), ToQString(line.entry), ToQString(line.problem)}));
    list_->addTopLevelItems(items);
    // Only Filename and Entry are sized to their text. Problem, the last column, stretches to take
    // the width that is left.
    for (int column = 0; column < 2; ++column)
        list_->resizeColumnToContents(column);
    list_->header()->setStretchLastSection(true);

    // OK is the only button, and it closes the dialog through accept().
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    resize(720, 360);
}

} // namespace qm
