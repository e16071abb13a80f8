#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli: the commands of the command line, from every command table. Each command
// returns the process exit status: 0 on success, 1 when something could not be read or
// done, 2 on a usage error.
#include "cli/CliSupport.h"

#include <string>
#include <vector>

namespace qm {

// Kept for the callers that name the old status.
inline constexpr int kExitUnreadable = kExitFailed;

// Runs the command line without the program name; programFolder is the executable's folder,
// where the default ignore list lies and relative job file names start.
int RunCli(const std::vector<std::string>& args, const std::string& programFolder);

// The --help text.
std::string CliHelpText();

} // namespace qm
