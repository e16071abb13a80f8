#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's trash, where Delete puts zips so that a mistaken Delete can be undone from
// the file manager. The window hands the core one; the command line has none. Both calls
// come from a job's worker thread.
#include "util/Status.h"

#include <string>

namespace qm {

class Trash {
public:
    virtual ~Trash() = default;
    // Whether the file at `path` can go to a trash on its own volume (a trash never takes a
    // copy). Asked before the question, so that the question can say what will happen.
    virtual bool CanTake(const std::string& path) = 0;
    // Moves the file into the trash, with the record that lets the file manager restore it.
    virtual Status Take(const std::string& path) = 0;
};

} // namespace qm
