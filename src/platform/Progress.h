#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The two-line progress window. A command on a worker thread can be stopped from it.
#include <functional>
#include <string>

namespace qm {

class Progress {
public:
    virtual ~Progress() = default;
    virtual void Show(const std::string& line1, const std::string& line2) = 0;
    virtual void SetText(const std::string& line1, const std::string& line2) = 0;
    virtual void Close() = 0;
    // While `onStop` is set the window offers STOP (and Escape), which call it; an empty
    // one takes the offer back. A window that cannot offer it ignores this.
    virtual void OfferStop(std::function<void()> onStop) { (void)onStop; }
};

// For runs without a window: shows nothing.
class NullProgress : public Progress {
public:
    void Show(const std::string&, const std::string&) override {}
    void SetText(const std::string&, const std::string&) override {}
    void Close() override {}
};

} // namespace qm
