#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What the core needs from the user's side: message boxes, questions and the choosers.
// The window implements it with dialogs, the job and the command line on the console,
// and the tests with a scripted fake.
#include <string>
#include <utility>
#include <vector>

namespace qm {

// The icon of a message box: information for summaries, warning for errors and warnings,
// error where the program's text calls for the error icon.
enum class MessageIcon { Information, Warning, Error };

// Pairs of (description, pattern), e.g. {"dat files (*.dat)", "*.dat"}.
using FileFilter = std::vector<std::pair<std::string, std::string>>;

// A Yes/No question (warning icon) with what a batch of zips needs besides the text.
struct Question {
    std::string text;
    // Yes would destroy something (delete zips, lose files): Enter answers No.
    bool noIsDefault = false;
    // The question comes again for the next zips of the run: "Yes to all" and "No to all"
    // answer it for the rest of the run.
    bool offerToAll = false;
};

enum class Answer { No, Yes, NoToAll, YesToAll };

inline bool IsYes(Answer answer) {
    return answer == Answer::Yes || answer == Answer::YesToAll;
}

class Ui {
public:
    virtual ~Ui() = default;

    virtual void ShowMessage(MessageIcon icon, const std::string& text) = 0;
    void ShowInformation(const std::string& text) { ShowMessage(MessageIcon::Information, text); }
    void ShowWarning(const std::string& text) { ShowMessage(MessageIcon::Warning, text); }
    void ShowError(const std::string& text) { ShowMessage(MessageIcon::Error, text); }

    // A Yes/No question with the warning icon; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // The same with a default button and, in a batch, the "to all" answers. Without a
    // dialog of its own a Ui asks the plain question.
    virtual Answer Ask(const Question& question) {
        return AskYesNo(question.text) ? Answer::Yes : Answer::No;
    }
    // A message that a batch may show again for the next zips, with "OK to all" beside OK;
    // true when that was chosen, so the run shows it no more.
    virtual bool ShowMessageOfBatch(MessageIcon icon, const std::string& text) {
        ShowMessage(icon, text);
        return false;
    }

    // Folder picker. Opens at `path` when not empty, otherwise at the last folder given
    // during the run. On confirmation `path` holds the folder without a trailing separator.
    virtual bool BrowseForFolder(const std::string& title, std::string& path) = 0;

    // Open dialog for one existing file; `path` receives the choice.
    virtual bool ChooseOpenFile(std::string& path, const FileFilter& filter,
                                const std::string& title, const std::string& defaultExtension) = 0;

    // Save dialog starting with `path` as the file name; it does not ask before overwriting.
    virtual bool ChooseSaveFile(std::string& path, const FileFilter& filter,
                                const std::string& title, const std::string& defaultExtension) = 0;

    // The New Filename dialog, preset with `text`. On OK `text` receives the edited name
    // and it returns true; Escape or the close box return false and leave `text` alone.
    virtual bool AskNewFilename(std::string& text) {
        (void)text;
        return false;
    }
};

// A Ui that passes every call on to another one; a command that watches or holds back
// some messages overrides only those.
class ForwardingUi : public Ui {
public:
    explicit ForwardingUi(Ui& next) : next_(next) {}

    void ShowMessage(MessageIcon icon, const std::string& text) override {
        next_.ShowMessage(icon, text);
    }
    bool AskYesNo(const std::string& text) override { return next_.AskYesNo(text); }
    Answer Ask(const Question& question) override { return next_.Ask(question); }
    bool ShowMessageOfBatch(MessageIcon icon, const std::string& text) override {
        return next_.ShowMessageOfBatch(icon, text);
    }
    bool BrowseForFolder(const std::string& title, std::string& path) override {
        return next_.BrowseForFolder(title, path);
    }
    bool ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override {
        return next_.ChooseOpenFile(path, filter, title, defaultExtension);
    }
    bool ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override {
        return next_.ChooseSaveFile(path, filter, title, defaultExtension);
    }
    bool AskNewFilename(std::string& text) override { return next_.AskNewFilename(text); }

protected:
    Ui& next_;
};

// The Ui of a run over several zips (a batch): each question and message names the zip
// on its first line; a question may be answered "Yes to all" or "No to all" and a message
// "OK to all" for the rest of the run. A question counts as the same when its first line
// is (the zip's name comes after it), a message when its text is. A run over one zip asks
// and tells as it is.
class ZipBatchUi : public ForwardingUi {
public:
    ZipBatchUi(Ui& next, bool batch) : ForwardingUi(next), batch_(batch) {}

    // The zip the next questions and messages are about.
    void SetZip(const std::string& zip) { zip_ = zip; }

    void ShowMessage(MessageIcon icon, const std::string& text) override;
    bool AskYesNo(const std::string& text) override { return IsYes(Ask({text, false, false})); }
    Answer Ask(const Question& question) override;

private:
    bool batch_;
    std::string zip_;
    std::vector<std::pair<std::string, bool>> answeredToAll_; // first line, Yes
    std::vector<std::string> silenced_;
};

// The text of a batch's question or message about one zip: the zip on the first line.
std::string AboutZip(const std::string& zip, const std::string& text);

} // namespace qm
