// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer's entry, for the one target this executable is built for (QM_FUZZ_TARGET).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qm::fuzz::QM_FUZZ_TARGET(data, size);
}
