#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Scoring Options": the ignore-list editor. Its list holds the entries while it is open;
// a right click offers Delete, Modify and New. OK rewrites the ignore file from the list
// (the file's head kept, the minimum size from the box) and loads the list again; a file
// that cannot be written leaves the file and the list as they were, says so, and keeps the
// dialog open with the edits.
//
//     CScoringSetupDlg editor(app.ignoreList, IgnoreList::PathIn(app.programFolder), ui, this);
//     editor.exec();
//     if (app.ignoreList.ignoreListChanged)
//         reload();
#include "platform/ListControl.h"

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QMenu;

namespace qm {

class ColourListCtrl;
class IgnoreList;
class Ui;

// The editor's menu and its items.
namespace scoring {
inline constexpr int Menu = 137;
inline constexpr int Delete = 32785;
inline constexpr int Modify = 32786;
inline constexpr int New = 32788;
} // namespace scoring

class CScoringSetupDlg : public QDialog {
    Q_OBJECT
public:
    // Runs the opening steps: the list filled from `list`, its changed flag cleared.
    CScoringSetupDlg(IgnoreList& list, std::string path, Ui& ui, QWidget* parent = nullptr);
    ~CScoringSetupDlg() override;

    // The right-click menu, "Delete" and "Modify" greyed while no row is selected.
    std::unique_ptr<QMenu> MakeListMenu();
    void RunMenuCommand(int id);

    // The rows: colour, name, type, crc.
    ListControl& rows() { return rows_; }
    ColourListCtrl* listView() const { return listView_; }

    // Saves; closes unless the file could not be written.
    void accept() override;

private:
    void OnIgnoreSmallFiles();
    void ShowListMenu(const QPoint& globalPos);
    void ModifyRow();
    void NewRow();

    IgnoreList& list_;
    std::string path_;
    Ui& ui_;
    ListControl rows_;
    ColourListCtrl* listView_;  // 1080
    QCheckBox* ignoreSmallBox_; // 1006
    QLineEdit* minSizeEdit_;    // 1081
};

} // namespace qm
