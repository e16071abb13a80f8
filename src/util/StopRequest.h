#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A request to stop a long command, made from another thread (the progress window's STOP)
// or from a signal handler (Ctrl+C on the command line), and polled by the command between
// zips and inside long copies and inflates. Polling costs one relaxed atomic load.
#include <atomic>

namespace qm {

class StopRequest {
public:
    // Safe in a signal handler: the flag is a lock-free atomic.
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }
    // For the next run of the same requester.
    void Reset() noexcept { requested_.store(false, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> requested_{false};
};

// Whether `stop` (may be null: a command nobody can stop) was requested.
inline bool StopRequested(const StopRequest* stop) noexcept {
    return stop && stop->Requested();
}

} // namespace qm
