// quillmark-cli: the zip list, the zip contents and the DAT view of the window, printed
// as text, and the unattended catalogue job.
#include "app/CommandLine.h"
#include "cli/CliCommands.h"

int main(int argc, char** argv) {
    return qm::RunCatchingEscapes("quillmark-cli", [&] {
        return qm::RunCli(qm::CommandLineParameters(argc, argv),
                          qm::ProgramFolderOfExecutable(argc > 0 ? argv[0] : ""));
    });
}
