// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CDATFileInfoDlg.h"

#include "shell/DialogControls.h"
#include "shell/DialogUnits.h"
#include "shell/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qm {

namespace {

// The dialog's size in dialog units; DialogUnits turns them into pixels for the current font.
constexpr int kWidthUnits = 266;
constexpr int kHeightUnits = 181;

// The edit boxes' column; the labels fill the room to its left.
constexpr int kEditX = 52;
constexpr int kEditWidth = 150;
// Each single-line row takes 18 units: a 14-unit edit plus a 4-unit gap.
constexpr int kRowStep = 18;

} // namespace

CDATFileInfoDlg::CDATFileInfoDlg(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    setWindowTitle(QStringLiteral(".DAT file info"));
    setModal(true);
    setFont(parent ? parent->font() : QApplication::font());
    const DialogUnits u(font());
    setFixedSize(u.Size(kWidthUnits, kHeightUnits));

    // Pointers to the member pointers let one loop create all six edits, and let the
    // information-mode branch later make them read-only.
    QLineEdit** edits[] = {&titleEdit_, &descriptionEdit_, &versionEdit_,
                           &dateEdit_,  &authorEdit_,      &websiteEdit_};
    const char* const labels[] = {
        "Title:", "Description:", "Version:", "Date:", "Author:", "Website:"};
    const char* const names[] = {"title", "description", "version", "date", "author", "website"};
    int y = 7;
    for (size_t i = 0; i < std::size(edits); ++i, y += kRowStep) {
        // The label sits 3 units below its edit's top, centring 8 units of text on a 14-unit box.
        // Its width ends 2 units short of the edit column.
        MakeLabel(this, 0, labels[i], u.Rect(7, y + 3, kEditX - 9, 8));
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QString::fromLatin1(names[i]));
        (*edits[i])->setGeometry(u.Rect(kEditX, y, kEditWidth, 14));
    }
    // After six rows y is 7 + 6 * 18 = 115, so the comments box spans units 115 to 159.
    MakeLabel(this, 0, "Comments:", u.Rect(7, y + 3, kEditX - 9, 8));
    commentsEdit_ = new QPlainTextEdit(this);
    commentsEdit_->setObjectName(QStringLiteral("comments"));
    // Tab moves focus on to the next control instead of typing a tab into the text.
    commentsEdit_->setTabChangesFocus(true);
    commentsEdit_->setGeometry(u.Rect(kEditX, y, kEditWidth, 44));
    // Below the comments: the catalogue's counts (information mode) or the check box (new-file
    // mode); never both.
    y += 48;
    // y is now 163, leaving 18 units above the 181-unit bottom. The counts label starts hidden,
    // and DoModal decides whether it shows.
    contentsLabel_ = MakeLabel(this, 0, "", u.Rect(kEditX, y + 1, kEditWidth + 50, 8));
    contentsLabel_->setObjectName(QStringLiteral("contents"));
    contentsLabel_->hide();
    recursiveBox_ = new QCheckBox(QStringLiteral("Recursive build"), this);
    recursiveBox_->setObjectName(QStringLiteral("recursive"));
    recursiveBox_->setGeometry(u.Rect(kEditX, y, 70, 10));
    // Grows the box to at least its size hint, so a larger font does not clip the caption.
    recursiveBox_->resize(std::max(recursiveBox_->width(), recursiveBox_->sizeHint().width()),
                          std::max(recursiveBox_->height(), recursiveBox_->sizeHint().height()));

    // The buttons stand right of the edits, and 209 + 50 leaves 7 units to the 266-unit edge.
    QPushButton* ok = MakeButton(this, 1, "OK", u.Rect(209, 7, 50, 14));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancelButton_ = MakeButton(this, 2, "Cancel", u.Rect(209, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CDATFileInfoDlg::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &CDATFileInfoDlg::reject);

    if (mode_ == Mode::Information) {
        // Only shows: nothing typed here would be kept.
        cancelButton_->hide();
        recursiveBox_->hide();
        for (QLineEdit** edit : edits)
            (*edit)->setReadOnly(true);
        commentsEdit_->setReadOnly(true);
    }
}

// Fills every control from info on each call, so changes made to info between calls do show.
bool CDATFileInfoDlg::DoModal() {
    titleEdit_->setText(ToQString(info.title));
    descriptionEdit_->setText(ToQString(info.description));
    versionEdit_->setText(ToQString(info.version));
    dateEdit_->setText(ToQString(info.date));
    authorEdit_->setText(ToQString(info.author));
    websiteEdit_->setText(ToQString(info.website));
    commentsEdit_->setPlainText(ToDisplayText(info.comments));
    recursiveBox_->setChecked(info.recursive);
    // The counts line appears only in information mode, and only when contentsLine is set.
    const bool showContents = mode_ == Mode::Information && !contentsLine.empty();
    contentsLabel_->setText(showContents ? ToQString(contentsLine) : QString());
    contentsLabel_->setVisible(showContents);
    titleEdit_->setFocus();
    // OK in information mode still returns false, since nothing is taken back there.
    return exec() == QDialog::Accepted && mode_ == Mode::NewFile;
}

void CDATFileInfoDlg::accept() {
    // Only new-file mode copies the controls into info; in information mode OK just closes the
    // dialog.
    if (mode_ == Mode::NewFile) {
        info.title = ToStdString(titleEdit_->text());
        info.description = ToStdString(descriptionEdit_->text());
        info.version = ToStdString(versionEdit_->text());
        info.date = ToStdString(dateEdit_->text());
        info.author = ToStdString(authorEdit_->text());
        info.website = ToStdString(websiteEdit_->text());
        info.comments = ToStdString(commentsEdit_->toPlainText());
        info.recursive = recursiveBox_->isChecked();
    }
    QDialog::accept();
}

// Works on a copy held in the dialog, so the caller's info changes only when OK is pressed.
bool QtDatInfoDialog::AskNewDatInfo(DatInfo& info) {
    CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::NewFile, parent_);
    dialog.info = info;
    if (!dialog.DoModal())
        return false;
    info = dialog.info;
    return true;
}

} // namespace qm
