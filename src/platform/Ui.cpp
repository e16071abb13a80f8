// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Ui.h"

#include <algorithm>

namespace qm {

std::string AboutZip(const std::string& zip, const std::string& text) {
    return zip + "\r\n" + text;
}

namespace {

// Text up to the first CR or LF; the whole text when it has neither.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

} // namespace

Answer ZipBatchUi::Ask(const Question& question) {
    if (!batch_)
        return next_.Ask(question);
    // The key comes from the question's own text, before the zip is prefixed, so the same question
    // about different zips matches.
    const std::string key = FirstLine(question.text);
    for (const auto& [line, yes] : answeredToAll_)
        if (line == key)
            return yes ? Answer::Yes : Answer::No;
    // Always asked with the zip on the first line and with "to all" offered, whatever the caller
    // set.
    const Answer answer = next_.Ask({AboutZip(zip_, question.text), question.noIsDefault, true});
    if (answer == Answer::YesToAll || answer == Answer::NoToAll)
        answeredToAll_.emplace_back(key, answer == Answer::YesToAll);
    return answer;
}

void ZipBatchUi::ShowMessage(MessageIcon icon, const std::string& text) {
    if (!batch_) {
        next_.ShowMessage(icon, text);
        return;
    }
    // Matched on the text without the zip, so "OK to all" silences the message for every later
    // zip.
    if (std::find(silenced_.begin(), silenced_.end(), text) != silenced_.end())
        return;
    if (next_.ShowMessageOfBatch(icon, AboutZip(zip_, text)))
        silenced_.push_back(text);
}

} // namespace qm
