#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C (SIGINT) and SIGTERM ask the running command to stop, as STOP does in the window:
// it ends after the zip it is in (or within a long copy or inflate), leaves every zip whole,
// prints what it did and ends with 128 + the signal's number (130, 143). A second signal
// ends the program at once; a zip being rebuilt then is still whole, its work file is
// swept by the next run.
#include <cstddef>

namespace qm {

class StopRequest;

// Installs the handlers, for a command that polls CliStop().
void CatchStopSignals();
// Gives SIGINT and SIGTERM their usual course again, for a part that does not poll.
void ReleaseStopSignals();
const StopRequest& CliStop();
// 128 + the signal that asked for the stop; `otherwise` when none did.
int StopExitStatus(int otherwise);
// Says on standard error how far a stopped command got: "Stopped: 3 of 10 zips done".
void SayStopped(size_t done, size_t total);

} // namespace qm
