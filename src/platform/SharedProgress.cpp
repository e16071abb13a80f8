// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedProgress.h"

namespace qm {

// Stores the texts both as current and as shown. The callback runs after the lock is released:
// std::mutex is not recursive, so a callback that calls Read on this thread would otherwise
// deadlock.
void SharedProgress::Show(const std::string& line1, const std::string& line2) {
    {
        std::lock_guard lock(mutex_);
        state_.open = true;
        state_.line1 = line1;
        state_.line2 = line2;
        state_.shownLine1 = line1;
        state_.shownLine2 = line2;
        ++state_.changes;
        ++state_.shows;
    }
    if (onShowOrClose_)
        onShowOrClose_();
}

// Calls no callback; the reading thread finds the new texts at its next Read, and a changed
// `changes` count tells it something moved.
void SharedProgress::SetText(const std::string& line1, const std::string& line2) {
    std::lock_guard lock(mutex_);
    // Assigned, not replaced: the strings keep their room from zip to zip.
    state_.line1.assign(line1);
    state_.line2.assign(line2);
    ++state_.changes;
}

void SharedProgress::Close() {
    {
        std::lock_guard lock(mutex_);
        state_.open = false;
        ++state_.changes;
    }
    if (onShowOrClose_)
        onShowOrClose_();
}

// Copies the whole state under the lock, so the lines and counters match one another.
SharedProgress::State SharedProgress::Read() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace qm
