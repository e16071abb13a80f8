#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The system clipboard, plain text only.
#include "platform/Clipboard.h"

namespace qm {

class QtClipboard : public Clipboard {
public:
    std::string GetText() override;
    void SetText(const std::string& text) override;
};

} // namespace qm
