#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The folders a desktop program keeps its user's things in.
#include <string>

namespace qm {

// The user's home folder with a trailing "/", the default of the folders that have one.
std::string UserHomeFolder();

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) with a trailing "/".
std::string UserConfigFolder();

} // namespace qm
