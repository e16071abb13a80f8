#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Ui: message boxes and the folder, open and save choosers, as Qt dialogs.
// One QtUi serves the whole run; it remembers the last folder given to BrowseForFolder.
#include "platform/Ui.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <string>

namespace qm {

class QtUi : public Ui {
public:
    // Dialogs are modal over `parent` (may be null, then application-modal).
    explicit QtUi(QWidget* parent = nullptr);

    void SetParent(QWidget* parent) { parent_ = parent; }
    QWidget* parent() const { return parent_; }

    // Message box titled "Quillmark" with an OK button: the warning icon for warnings,
    // the error icon for errors, the information icon for summaries. The text is shown as
    // plain text.
    void ShowMessage(MessageIcon icon, const std::string& text) override;
    // Yes and No buttons with the warning icon.
    bool AskYesNo(const std::string& text) override;
    // The same with No as the default button when asked, and "Yes to all" and "No to all"
    // beside them in a batch.
    Answer Ask(const Question& question) override;
    // OK and "OK to all".
    bool ShowMessageOfBatch(MessageIcon icon, const std::string& text) override;
    // A folder chooser titled `title` that opens at `path` when it is not empty, else at
    // the last non-empty `path` given during the run (at first the home folder). On OK
    // `path` holds the chosen folder without a trailing separator.
    bool BrowseForFolder(const std::string& title, std::string& path) override;
    // Open dialog for one existing file, starting from `path` when it is set.
    bool ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;
    // Save dialog with `path` as the proposed name; it never asks about overwriting.
    bool ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;
    // The New Filename dialog (CNewFilenameDlg).
    bool AskNewFilename(std::string& text) override;

    const std::string& lastFolder() const { return lastFolder_; }

private:
    QPointer<QWidget> parent_;
    std::string lastFolder_;
};

// The Qt name filters for (description, pattern) pairs: "dat files (*.dat)" with "*.dat"
// stays as it is; patterns separated by ";" are joined by blanks and "*.*" means every
// file, as it did on the system the filters were written for.
QStringList ToNameFilters(const FileFilter& filter);

} // namespace qm
