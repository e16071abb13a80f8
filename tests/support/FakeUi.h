#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted Ui for tests: records every message and question in order and answers
// from queues the test fills beforehand. An empty queue answers No / cancel.
#include "platform/Progress.h"
#include "platform/Ui.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct RecordedMessage {
    enum Kind {
        Information,
        Warning,
        Question,
        Folder,
        OpenFile,
        SaveFile,
        NewFilename,
        Error
    } kind;
    std::string text; // message text, the chooser's title, or the New Filename preset
    // Questions: Enter answers No. Questions and messages: the "to all" answers offered.
    bool noIsDefault = false;
    bool offerToAll = false;

    bool operator==(const RecordedMessage&) const = default;
};

class FakeUi : public Ui {
public:
    void ShowMessage(MessageIcon icon, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    // Answers from `answers` while it holds any, else from yesNoAnswers.
    Answer Ask(const Question& question) override;
    // Answers from `okToAllAnswers` (empty: OK).
    bool ShowMessageOfBatch(MessageIcon icon, const std::string& text) override;
    bool BrowseForFolder(const std::string& title, std::string& path) override;
    bool ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;
    bool ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;
    bool AskNewFilename(std::string& text) override;

    // Texts of all messages (information, warnings and errors), in order.
    std::vector<std::string> MessageTexts() const;

    std::vector<RecordedMessage> log;
    std::deque<bool> yesNoAnswers;
    std::deque<Answer> answers;
    std::deque<bool> okToAllAnswers;
    // nullopt cancels the chooser; a value confirms it with that path.
    std::deque<std::optional<std::string>> folderAnswers, openFileAnswers, saveFileAnswers;
    // nullopt cancels the New Filename dialog; a value is the text typed before OK.
    std::deque<std::optional<std::string>> newFilenameAnswers;
    // The filter and default extension of the last file chooser.
    FileFilter lastFilter;
    std::string lastDefaultExtension;
    std::string lastStartPath;
};

// Records every progress text, so tests can check what a long command showed.
class FakeProgress : public Progress {
public:
    void Show(const std::string& line1, const std::string& line2) override;
    void SetText(const std::string& line1, const std::string& line2) override;
    void Close() override { open = false; }
    void OfferStop(std::function<void()> stop) override { onStop = std::move(stop); }
    // What the STOP button does, while it is offered.
    void PressStop() {
        if (onStop)
            onStop();
    }

    std::function<void()> onStop;
    bool open = false;
    int shown = 0;
    std::vector<std::pair<std::string, std::string>> texts;
};

} // namespace qm::test
