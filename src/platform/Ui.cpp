#include "platform/Ui.h"

namespace qm {

std::string AboutZip(const std::string& zip, const std::string& text) {
    return zip + "\r\n" + text;
}

bool BatchQuestion::Ask(Ui& ui, const std::string& zip, const std::string& text) {
    if (all_ >= 0)
        return all_ == 1;
    if (!batch_)
        return IsYes(ui.Ask({text, noIsDefault_, false}));
    const Answer answer = ui.Ask({AboutZip(zip, text), noIsDefault_, true});
    if (answer == Answer::YesToAll)
        all_ = 1;
    else if (answer == Answer::NoToAll)
        all_ = 0;
    return IsYes(answer);
}

void BatchMessage::Show(Ui& ui, MessageIcon icon, const std::string& zip, const std::string& text) {
    if (silenced_)
        return;
    if (!batch_) {
        ui.ShowMessage(icon, text);
        return;
    }
    silenced_ = ui.ShowMessageOfBatch(icon, AboutZip(zip, text));
}

} // namespace qm
