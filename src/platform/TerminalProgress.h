#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of the command line: one line on standard error, drawn over itself,
// only when that is a terminal and only once a run has lasted a while; erased when the run
// ends. Redirected output never sees it.
#include "platform/Progress.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace qm {

class TerminalProgress : public Progress {
public:
    // Draws on `out` when it is a terminal, from `delay` after Show on, at most ten times a
    // second.
    explicit TerminalProgress(std::FILE* out = stderr,
                              std::chrono::milliseconds delay = std::chrono::seconds(1));
    ~TerminalProgress() override;

    // How many SetText calls the run will make (the rows of a scan); 0 when not known.
    void SetTotal(size_t total) { total_ = total; }

    void Show(const std::string& line1, const std::string& line2) override;
    // Counts the step and shows "line1 count of total: line2", cut to the terminal's width.
    void SetText(const std::string& line1, const std::string& line2) override;
    void Close() override;

private:
    using Clock = std::chrono::steady_clock;
    void Draw(const std::string& line1, const std::string& line2);

    std::FILE* out_;
    bool terminal_;
    std::chrono::milliseconds delay_;
    Clock::time_point shown_{};
    Clock::time_point drawn_{};
    size_t count_ = 0;
    size_t total_ = 0;
    bool onScreen_ = false;
};

} // namespace qm
