#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A Ui for benchmarks: nothing is shown, every question gets the same answer, the choosers
// are cancelled, and the messages are counted with the last one kept.
#include "platform/Ui.h"

#include <string>

namespace qm::bench {

class SilentUi : public qm::Ui {
public:
    explicit SilentUi(bool answer = false) : answer_(answer) {}
    void ShowMessage(qm::MessageIcon, const std::string& text) override {
        ++messages;
        last = text;
    }
    bool AskYesNo(const std::string&) override { return answer_; }
    bool BrowseForFolder(const std::string&, std::string&) override { return false; }
    bool ChooseOpenFile(std::string&, const qm::FileFilter&, const std::string&,
                        const std::string&) override {
        return false;
    }
    bool ChooseSaveFile(std::string&, const qm::FileFilter&, const std::string&,
                        const std::string&) override {
        return false;
    }
    int messages = 0;
    std::string last;

private:
    bool answer_;
};

} // namespace qm::bench
