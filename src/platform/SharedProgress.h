#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a command that runs on a worker thread: the worker sets the texts as it
// goes, and the window's thread shows the latest of them a few times a second, so a scan
// of 20,000 zips costs 20,000 stores, not 20,000 repaints.
#include "platform/Progress.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qm {

class SharedProgress : public Progress {
public:
    struct State {
        bool open = false;
        std::string line1;
        std::string line2;
        uint64_t changes = 0; // counts every Show, SetText and Close
        uint64_t shows = 0;   // counts every Show
        // The texts the last Show gave, so a window opened late opens as it was asked to.
        std::string shownLine1;
        std::string shownLine2;
    };

    // `onShow` (may be empty) is called on the worker at every Show and Close, so the
    // window opens and closes at once rather than at its next look.
    explicit SharedProgress(std::function<void()> onShowOrClose = {})
        : onShowOrClose_(std::move(onShowOrClose)) {}

    void Show(const std::string& line1, const std::string& line2) override;
    void SetText(const std::string& line1, const std::string& line2) override;
    void Close() override;

    State Read() const;

private:
    mutable std::mutex mutex_;
    State state_;
    std::function<void()> onShowOrClose_;
};

} // namespace qm
