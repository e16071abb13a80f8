#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The plain-text clipboard.
#include <string>

namespace qm {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text; empty when it is unavailable or holds no text.
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
};

// A clipboard of its own, for runs without a window and for tests.
class MemoryClipboard : public Clipboard {
public:
    std::string GetText() override { return text; }
    void SetText(const std::string& t) override { text = t; }

    std::string text;
};

} // namespace qm
