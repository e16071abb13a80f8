// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeUi.h"

namespace qm::test {

// Any icon other than Warning or Error is recorded as Information.
static RecordedMessage::Kind KindOf(MessageIcon icon) {
    if (icon == MessageIcon::Warning)
        return RecordedMessage::Warning;
    if (icon == MessageIcon::Error)
        return RecordedMessage::Error;
    return RecordedMessage::Information;
}

void FakeUi::ShowMessage(MessageIcon icon, const std::string& text) {
    // Plain messages keep both flags false, so a test can tell them apart from a batch message
    // with the same text.
    log.push_back({KindOf(icon), text});
}

bool FakeUi::ShowMessageOfBatch(MessageIcon icon, const std::string& text) {
    // Recorded with offerToAll true and noIsDefault false, which is how tests see that the "to
    // all" answers were offered.
    log.push_back({KindOf(icon), text, false, true});
    // An empty queue returns false, so the message counts as a plain OK.
    if (okToAllAnswers.empty())
        return false;
    const bool all = okToAllAnswers.front();
    okToAllAnswers.pop_front();
    return all;
}

bool FakeUi::AskYesNo(const std::string& text) {
    // Recorded as a Question with both flags false; with no scripted answer left, the reply is No.
    log.push_back({RecordedMessage::Question, text});
    if (yesNoAnswers.empty())
        return false;
    bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

Answer FakeUi::Ask(const Question& question) {
    log.push_back(
        {RecordedMessage::Question, question.text, question.noIsDefault, question.offerToAll});
    // `answers` is read first; yesNoAnswers is read only once it is empty. Example: with answers
    // {YesToAll} and yesNoAnswers {true}, the first Ask returns YesToAll, the second Yes, the
    // third No.
    if (!answers.empty()) {
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    if (yesNoAnswers.empty())
        return Answer::No;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes ? Answer::Yes : Answer::No;
}

// Shared by every chooser and the New Filename dialog: an empty queue and a nullopt both cancel
// and leave `path` untouched, while a value overwrites `path` and confirms.
static bool Answer(std::deque<std::optional<std::string>>& queue, std::string& path) {
    if (queue.empty())
        return false;
    auto answer = queue.front();
    queue.pop_front();
    if (!answer)
        return false;
    path = *answer;
    return true;
}

bool FakeUi::BrowseForFolder(const std::string& title, std::string& path) {
    log.push_back({RecordedMessage::Folder, title});
    // Taken before Answer can overwrite `path`, so it holds the path the chooser was started with,
    // even when the answer is a cancel.
    lastStartPath = path;
    return Answer(folderAnswers, path);
}

bool FakeUi::ChooseOpenFile(std::string& path, const FileFilter& filter, const std::string& title,
                            const std::string& defaultExtension) {
    log.push_back({RecordedMessage::OpenFile, title});
    // The filter and extension are kept whether the scripted answer confirms or cancels.
    lastFilter = filter;
    lastDefaultExtension = defaultExtension;
    lastStartPath = path;
    return Answer(openFileAnswers, path);
}

bool FakeUi::ChooseSaveFile(std::string& path, const FileFilter& filter, const std::string& title,
                            const std::string& defaultExtension) {
    log.push_back({RecordedMessage::SaveFile, title});
    lastFilter = filter;
    lastDefaultExtension = defaultExtension;
    lastStartPath = path;
    return Answer(saveFileAnswers, path);
}

bool FakeUi::AskNewFilename(std::string& text) {
    // The recorded text is the preset the caller passed, not the scripted reply that replaces it.
    log.push_back({RecordedMessage::NewFilename, text});
    return Answer(newFilenameAnswers, text);
}

// Questions and chooser records are left out, so only messages appear.
std::vector<std::string> FakeUi::MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : log)
        if (m.kind == RecordedMessage::Information || m.kind == RecordedMessage::Warning ||
            m.kind == RecordedMessage::Error)
            out.push_back(m.text);
    return out;
}

void FakeProgress::Show(const std::string& line1, const std::string& line2) {
    // Every Show counts, even while already open. Close only clears `open`, so `texts` keeps
    // everything shown across reopenings.
    open = true;
    ++shown;
    texts.emplace_back(line1, line2);
}

void FakeProgress::SetText(const std::string& line1, const std::string& line2) {
    // SetText does not check `open`, so it also records text sent while the progress is closed.
    texts.emplace_back(line1, line2);
}

} // namespace qm::test
