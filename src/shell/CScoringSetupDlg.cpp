// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CScoringSetupDlg.h"

#include "matching/IgnoreList.h"
#include "shell/CDatabaseEntryDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/DialogControls.h"
#include "shell/DialogUnits.h"
#include "shell/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <utility>

namespace qm {

namespace {

// Each heading is "title,width", with the width in classic dialog pixels that the constructor
// scales. The colour column is 0 wide, so only name, type and crc show; kName, kType and kCrc
// index those columns.
constexpr char kColumns[] = "Color,0; name,80; type,40; crc,90";
// The colour text given to column 0 of every row, whether loaded or added.
constexpr char kBlack[] = "0x000000";
constexpr int kName = 1, kType = 2, kCrc = 3;

// The id goes into the object name, for finding the item, and into the action's data, which
// ShowListMenu turns back into the command.
QAction* AddItem(QMenu* menu, int id, const char* text) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::number(id));
    action->setData(id);
    return action;
}

} // namespace

// The dialog edits only rows_. The list is read here and written back only by accept, through
// SaveEditedList.
CScoringSetupDlg::CScoringSetupDlg(IgnoreList& list, std::string path, Ui& ui, QWidget* parent)
    : QDialog(parent), list_(list), path_(std::move(path)), ui_(ui) {
    setWindowTitle(QStringLiteral("Scoring Options"));
    setModal(true);
    setFont(parent ? parent->font() : QApplication::font());
    const DialogUnits u(font());
    setFixedSize(u.Size(248, 191));

    QPushButton* ok = MakeButton(this, 1, "OK", u.Rect(191, 7, 50, 14));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QPushButton* cancel = MakeButton(this, 2, "Cancel", u.Rect(191, 24, 50, 14));
    QLabel* about = MakeLabel(
        this, 0, "Add entries in the list to ignore/skip when scanning zips against the .DAT file.",
        u.Rect(7, 7, 179, 17));
    about->setWordWrap(true);
    about->setGeometry(u.Rect(7, 7, 179, 17));
    QLabel* howTo = MakeLabel(this, 0,
                              "Right click on the list below to add/modify/delete.  Settings are "
                              "saved in QMignore.ini in your Quillmark folder.",
                              u.Rect(7, 25, 182, 24));
    howTo->setWordWrap(true);
    howTo->setGeometry(u.Rect(7, 25, 182, 24));
    listView_ = new ColourListCtrl(this);
    listView_->setObjectName(QStringLiteral("1080"));
    listView_->setGeometry(u.Rect(7, 57, 184, 107));
    // With a custom menu policy, a right click emits customContextMenuRequested with a viewport
    // position, which is mapped to the screen before ShowListMenu.
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    ignoreSmallBox_ = MakeCheckBox(this, 1006, "Ignore files below", u.Rect(7, 169, 73, 10));
    minSizeEdit_ = MakeEdit(this, 1081, u.Rect(81, 167, 40, 14));
    MakeLabel(this, 0, "bytes", u.Rect(123, 170, 19, 8));

    connect(ok, &QPushButton::clicked, this, &CScoringSetupDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CScoringSetupDlg::reject);
    connect(ignoreSmallBox_, &QCheckBox::clicked, this, &CScoringSetupDlg::OnIgnoreSmallFiles);
    connect(listView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowListMenu(listView_->viewport()->mapToGlobal(pos)); });

    // Opening steps. The column widths were chosen for the classic dialog font.
    rows_.SetHeadings(kColumns);
    for (int column = 0; column < rows_.GetColumnCount(); ++column)
        rows_.SetColumnWidth(column, u.ClassicPixelsX(rows_.GetColumnWidth(column)));
    listView_->Attach(rows_);
    // The flag is cleared before the dialog opens, so what the caller reads after exec reflects
    // only this session.
    list_.ignoreListChanged = false;
    for (const IgnoreRowText& row : list_.EditorRows())
        rows_.AddItem({kBlack, row.name, row.type, row.crc});
    // A minimum size of -1 means no limit. The box is left clear, and the edit still shows the
    // number but is greyed.
    ignoreSmallBox_->setChecked(list_.minFileSize != -1);
    minSizeEdit_->setText(QString::number(list_.minFileSize));
    minSizeEdit_->setEnabled(ignoreSmallBox_->isChecked());
}

CScoringSetupDlg::~CScoringSetupDlg() {
    // The list view is a child that QDialog's destructor deletes after rows_ is gone, so it lets
    // go of rows_ first.
    listView_->Detach();
}

void CScoringSetupDlg::OnIgnoreSmallFiles() {
    // Ticking the box always puts 10 in the edit, whatever was there. Clearing it only greys the
    // edit and keeps its text.
    minSizeEdit_->setEnabled(false);
    if (ignoreSmallBox_->isChecked()) {
        minSizeEdit_->setEnabled(true);
        minSizeEdit_->setText(QStringLiteral("10"));
    }
}

std::unique_ptr<QMenu> CScoringSetupDlg::MakeListMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QString::number(scoring::Menu));
    const bool selected = rows_.GetSelectedCount() > 0;
    AddItem(menu.get(), scoring::Delete, "Delete")->setEnabled(selected);
    AddItem(menu.get(), scoring::Modify, "Modify")->setEnabled(selected);
    AddItem(menu.get(), scoring::New, "New");
    return menu;
}

void CScoringSetupDlg::ShowListMenu(const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu = MakeListMenu();
    // exec returns null when the menu is dismissed, and an item without data runs nothing.
    if (QAction* chosen = menu->exec(globalPos); chosen && chosen->data().isValid())
        RunMenuCommand(chosen->data().toInt());
}

void CScoringSetupDlg::RunMenuCommand(int id) {
    switch (id) {
    case scoring::Delete:
        // Only the row GetNextSelected returns is deleted; with nothing selected, -1 leaves the
        // list as it is.
        if (int row = rows_.GetNextSelected(); row >= 0)
            rows_.DeleteItem(row);
        break;
    case scoring::Modify:
        ModifyRow();
        break;
    case scoring::New:
        NewRow();
        break;
    default:
        break;
    }
}

void CScoringSetupDlg::ModifyRow() {
    // With no row selected nothing opens. The entry dialog starts from the row's texts: Cancel
    // leaves the row alone, while OK writes back what ModifiedIgnoreRow makes of the typed fields.
    const int row = rows_.GetNextSelected();
    if (row < 0)
        return;
    CDatabaseEntryDlg entry(this);
    entry.filename = rows_.GetItemText(row, kName);
    entry.extension = rows_.GetItemText(row, kType);
    entry.crc = rows_.GetItemText(row, kCrc);
    if (!entry.DoModal())
        return;
    const IgnoreRowText kept = ModifiedIgnoreRow({entry.filename, entry.extension, entry.crc});
    rows_.SetItemText(row, kName, kept.name);
    rows_.SetItemText(row, kType, kept.type);
    rows_.SetItemText(row, kCrc, kept.crc);
}

void CScoringSetupDlg::NewRow() {
    // A new entry starts from NewIgnoreRow's texts. The typed fields are appended at the end as
    // they are, not passed through ModifiedIgnoreRow.
    const IgnoreRowText preset = NewIgnoreRow();
    CDatabaseEntryDlg entry(this);
    entry.filename = preset.name;
    entry.extension = preset.type;
    entry.crc = preset.crc;
    if (!entry.DoModal())
        return;
    rows_.AddItem({kBlack, entry.filename, entry.extension, entry.crc});
}

void CScoringSetupDlg::accept() {
    std::vector<IgnoreRowText> edited;
    // The rows are gathered in screen order. The size edit's raw text goes to SaveEditedList along
    // with the box's state, and SaveEditedList decides what to make of it.
    edited.reserve(static_cast<size_t>(rows_.GetItemCount()));
    for (int row = 0; row < rows_.GetItemCount(); ++row)
        edited.push_back({rows_.GetItemText(row, kName), rows_.GetItemText(row, kType),
                          rows_.GetItemText(row, kCrc)});
    const IgnoreList::SaveResult result = list_.SaveEditedList(
        path_, ignoreSmallBox_->isChecked(), ToStdString(minSizeEdit_->text()), edited, ui_);
    // Nothing was saved: the edits stay on screen, to be saved again or given up.
    if (result == IgnoreList::SaveResult::WriteFailed)
        return;
    QDialog::accept();
}

} // namespace qm
