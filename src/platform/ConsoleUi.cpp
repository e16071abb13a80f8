// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ConsoleUi.h"

namespace qm {

// The icon is ignored, and the stream is flushed after every message so that it shows at once even
// when `out_` is buffered.
void ConsoleUi::ShowMessage(MessageIcon, const std::string& text) {
    // The exact text, one message per line.
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// The question goes out as a warning, followed by a line stating the fixed answer, so the output
// records what was decided.
bool ConsoleUi::AskYesNo(const std::string& text) {
    ShowMessage(MessageIcon::Warning, text);
    std::fputs(yesAnswer ? "(answered Yes)\n" : "(answered No)\n", out_);
    return yesAnswer;
}

// The folder and file choosers always report a cancel (false) and never touch `path`, since no one
// is there to choose.
bool ConsoleUi::BrowseForFolder(const std::string&, std::string&) { return false; }

bool ConsoleUi::ChooseOpenFile(std::string&, const FileFilter&, const std::string&,
                               const std::string&) {
    return false;
}

bool ConsoleUi::ChooseSaveFile(std::string&, const FileFilter&, const std::string&,
                               const std::string&) {
    return false;
}

} // namespace qm
