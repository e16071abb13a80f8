// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtUi.h"

#include "shell/CNewFilenameDlg.h"
#include "shell/QtText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace qm {

namespace {

// Title of every message box shown here.
const char* const kMessageTitle = "Quillmark";

int RunMessageBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                  QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromLatin1(kMessageTitle), ToDisplayText(text), buttons, parent);
    // Paths and names may hold '<' or '&'; never read them as markup.
    box.setTextFormat(Qt::PlainText);
    // exec returns the standard button clicked, which AskYesNo compares with Yes.
    return box.exec();
}

QString SuffixOf(const std::string& defaultExtension) {
    QString suffix = ToQString(defaultExtension);
    // Every leading dot is stripped, so ".dat", "..dat" and "dat" all give the suffix "dat". An
    // empty extension gives no suffix.
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

// Starts the dialog at `path`: a folder opens there, a file name is proposed in its folder.
void StartAt(QFileDialog& dialog, const std::string& path) {
    // With no path, the dialog stays at its own start folder.
    if (path.empty())
        return;
    QString start = PathToQString(path);
    QFileInfo info(start);
    if (info.isDir()) {
        dialog.setDirectory(start);
        return;
    }
    // A bare name without '/' keeps the dialog's folder. "/home/a/out.dat" moves to "/home/a" and
    // proposes "out.dat". A relative path's folder is resolved against the current folder.
    if (start.contains(QLatin1Char('/')))
        dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
}

bool RunFileDialog(QWidget* parent, std::string& path, const FileFilter& filter,
                   const std::string& title, const std::string& defaultExtension, bool save) {
    QFileDialog dialog(parent, ToQString(title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening takes exactly one existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters = ToNameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(SuffixOf(defaultExtension));
    StartAt(dialog, path);
    // On cancel, `path` keeps its old value.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // Only the first selected file is used, converted back into the file system's encoding.
    path = PathFromQString(chosen.front());
    return true;
}

// Anything other than a warning or an error gets the information icon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    if (icon == MessageIcon::Warning)
        return QMessageBox::Warning;
    if (icon == MessageIcon::Error)
        return QMessageBox::Critical;
    return QMessageBox::Information;
}

} // namespace

QtUi::QtUi(QWidget* parent)
    : parent_(parent), lastFolder_(PathFromQString(QDir::homePath() + QLatin1Char('/'))) {}

void QtUi::ShowMessage(MessageIcon icon, const std::string& text) {
    RunMessageBox(parent_, BoxIcon(icon), text, QMessageBox::Ok);
}

bool QtUi::AskYesNo(const std::string& text) {
    // Escape or closing the box gives No, so only a click on Yes answers true.
    return RunMessageBox(parent_, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

Answer QtUi::Ask(const Question& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageTitle),
                    ToDisplayText(question.text), QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* yesToAll = nullptr;
    QAbstractButton* noToAll = nullptr;
    if (question.offerToAll) {
        // These buttons are found again by pointer after exec, since exec's result does not name
        // them.
        yesToAll = box.addButton(QStringLiteral("Yes to all"), QMessageBox::YesRole);
        noToAll = box.addButton(QStringLiteral("No to all"), QMessageBox::NoRole);
    }
    box.setDefaultButton(question.noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    // Escape and closing the window both count as No.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The null check matters: without "to all" buttons both pointers are null, and a box closed
    // with no click would otherwise match yesToAll.
    if (clicked && clicked == yesToAll)
        return Answer::YesToAll;
    if (clicked && clicked == noToAll)
        return Answer::NoToAll;
    // Any other outcome, including no click at all, is No.
    return clicked == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

bool QtUi::ShowMessageOfBatch(MessageIcon icon, const std::string& text) {
    QMessageBox box(BoxIcon(icon), QString::fromLatin1(kMessageTitle), ToDisplayText(text),
                    QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* all = box.addButton(QStringLiteral("OK to all"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape maps to OK, so only an explicit click on "OK to all" returns true.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == all;
}

bool QtUi::BrowseForFolder(const std::string& title, std::string& path) {
    if (!path.empty())
        lastFolder_ = path;
    QFileDialog dialog(parent_, ToQString(title), PathToQString(lastFolder_));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // For example, "/home/a/b/" becomes "/home/a/b", while "/" stays "/".
    QString folder = QDir::cleanPath(chosen.front());
    // cleanPath leaves no trailing separator except on the root itself.
    path = PathFromQString(folder);
    return true;
}

bool QtUi::ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                          const std::string& defaultExtension) {
    return RunFileDialog(parent_, path, filter, title, defaultExtension, false);
}

bool QtUi::ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                          const std::string& defaultExtension) {
    return RunFileDialog(parent_, path, filter, title, defaultExtension, true);
}

bool QtUi::AskNewFilename(std::string& text) {
    CNewFilenameDlg dialog(parent_);
    // The text goes in and comes back out only on OK; a cancelled dialog leaves `text` as it was.
    dialog.text = text;
    if (!dialog.DoModal())
        return false;
    text = dialog.text;
    return true;
}

QStringList ToNameFilters(const FileFilter& filter) {
    // This matches a final parenthesised group with the blanks around it. It is stripped from the
    // label so that "dat files (*.dat)" does not end up as "dat files (*.dat) (*.dat)".
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QStringList out;
    for (const auto& [description, pattern] : filter) {
        QStringList patterns;
        // Empty pieces are skipped, and "*.dat; *.bak" gives "*.dat" and "*.bak" after trimming.
        for (QString p : ToQString(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
            if (!p.isEmpty())
                patterns << p;
        }
        // A pattern string with nothing usable in it means every file.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        QString label = ToQString(description);
        label.remove(trailingPatterns);
        // For example, ("Archives (*.zip)", "*.zip;*.*") becomes "Archives (*.zip *)".
        out << label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

} // namespace qm
