#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The Ui of runs without a display (the -makedat job, quillmark-cli): messages of every
// kind go to standard error with their exact texts, and nothing ever waits for an answer.
#include "platform/Ui.h"

#include <cstdio>

namespace qm {

class ConsoleUi : public Ui {
public:
    explicit ConsoleUi(std::FILE* out = stderr) : out_(out) {}

    void ShowMessage(MessageIcon icon, const std::string& text) override;
    // Answers every question with `yesAnswer` (No unless set), since no one is there to ask.
    bool AskYesNo(const std::string& text) override;
    bool BrowseForFolder(const std::string& title, std::string& path) override;
    bool ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;
    bool ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                        const std::string& defaultExtension) override;

    bool yesAnswer = false;

private:
    std::FILE* out_;
};

} // namespace qm
