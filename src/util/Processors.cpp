// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Processors.h"

#include <sched.h>
#include <thread>

namespace qm {

int UsableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the processors in the affinity mask; if the call fails or reports none, it uses the
    // machine's count, and 1 if that is unknown.
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return CPU_COUNT(&cpus);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

} // namespace qm
