#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Lets GoogleTest show a Status as its code, path and reason instead of raw bytes.
#include "util/Status.h"

#include <ostream>

namespace qm {

inline void PrintTo(const Status& status, std::ostream* out) {
    *out << StatusCodeName(status.code());
    if (!status.path().empty())
        *out << " \"" << status.path() << "\"";
    if (status.systemError() != 0)
        *out << " (" << status.Reason() << ")";
}

} // namespace qm
