#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// How many processors this process may run on: those of its affinity (`taskset`, a
// container's share), not all the machine has.

namespace qm {

// At least 1.
int UsableProcessors();

} // namespace qm
