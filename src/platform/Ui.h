#pragma once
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

class Ui {
public:
    virtual ~Ui() = default;

    virtual void ShowMessage(MessageIcon icon, const std::string& text) = 0;
    void ShowInformation(const std::string& text) { ShowMessage(MessageIcon::Information, text); }
    void ShowWarning(const std::string& text) { ShowMessage(MessageIcon::Warning, text); }
    void ShowError(const std::string& text) { ShowMessage(MessageIcon::Error, text); }

    // A Yes/No question with the warning icon; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;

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

} // namespace qm
