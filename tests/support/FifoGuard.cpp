// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FifoGuard.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qm::test {

// A helper thread waits up to one second for `call` to finish. If it has not finished by then, the
// thread opens both ends of the FIFO without blocking, releasing a call stuck on either end, and
// marks the run as rescued.
bool ReturnsWithoutTheOtherEnd(const std::string& fifo, const std::function<void()>& call) {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool rescued = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers `done` being set before the wait begins and spurious wakeups.
        if (returned.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
            return;
        rescued = true;
        // A reader end lets a waiting writer go on, then a writer end a waiting reader.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking write open of a FIFO fails when no reader exists, so the reader opened
        // just before lets it succeed.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        if (reader >= 0)
            ::close(reader);
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    // The thread must be joined before returning, because its lambda holds references to these
    // locals.
    guard.join();
    return !rescued;
}

} // namespace qm::test
