#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The DAT information dialog: the seven header texts of a catalogue. In new-file mode it
// asks for them, and for "Recursive build", before "Make a .dat file" writes a new DAT; in
// information mode it shows the header of the loaded catalogue and what it holds.
//
//     CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::NewFile, window);
//     dialog.info = NewDatInfo();
//     if (dialog.DoModal())
//         use(dialog.info);
#include "catalogue/CatalogueCommands.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qm {

class CDATFileInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { NewFile, Information };

    explicit CDATFileInfoDlg(Mode mode, QWidget* parent = nullptr);

    // Shows `info` (and, in information mode, `contentsLine` below the comments). New-file
    // mode: true on OK, with `info` holding the edited texts and the check box; Cancel leaves
    // `info` as it was. Information mode: nothing is taken back; false.
    bool DoModal();

    Mode mode() const { return mode_; }
    DatInfo info;
    std::string contentsLine; // ".DAT contains ..."; the line stays hidden while empty

    void accept() override;

private:
    Mode mode_;
    QLineEdit* titleEdit_;
    QLineEdit* descriptionEdit_;
    QLineEdit* versionEdit_;
    QLineEdit* dateEdit_;
    QLineEdit* authorEdit_;
    QLineEdit* websiteEdit_;
    QPlainTextEdit* commentsEdit_;
    QLabel* contentsLabel_;
    QCheckBox* recursiveBox_;
    QPushButton* cancelButton_;
};

// "Make a .dat file" asks for the header texts through this.
class QtDatInfoDialog : public DatInfoDialog {
public:
    explicit QtDatInfoDialog(QWidget* parent) : parent_(parent) {}
    bool AskNewDatInfo(DatInfo& info) override;

private:
    QWidget* parent_;
};

} // namespace qm
