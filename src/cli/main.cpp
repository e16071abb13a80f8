// SPDX-License-Identifier: GPL-3.0-or-later
// quillmark-cli: the zip list, the zip contents and the DAT view of the window, printed
// as text, and the unattended catalogue job.
#include "app/CommandLine.h"
#include "cli/CliCommands.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int status = qm::RunCatchingEscapes("quillmark-cli", [&] {
        return qm::RunCli(qm::CommandLineParameters(argc, argv),
                          qm::ProgramFolderOfExecutable(argc > 0 ? argv[0] : ""));
    });
    // What a command left in memory goes back to the system with the process.
    std::fflush(nullptr);
    std::_Exit(status);
}
