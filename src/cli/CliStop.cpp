// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliStop.h"

#include "util/StopRequest.h"
#include "views/CollectionScan.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

namespace qm {

namespace {

// The handler and every command that polls CliStop() share this one request.
StopRequest stopRequest;
// sig_atomic_t is the type a handler may portably write. It holds the number of the signal that
// asked for the stop, which StopExitStatus reads.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
    stopRequest.Request();
}

} // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on where they were; the second signal takes its usual course.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ReleaseStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

const StopRequest& CliStop() {
    return stopRequest;
}

int StopExitStatus(int otherwise) {
    if (!stopRequest.Requested())
        return otherwise;
    const int signal = stopSignal;
    // SIGTERM (15) gives 143. A stop requested with no signal recorded is treated as SIGINT and
    // gives 130.
    return 128 + (signal != 0 ? signal : SIGINT);
}

void SayStopped(size_t done, size_t total) {
    const std::string line = StoppedText(done, total) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace qm
