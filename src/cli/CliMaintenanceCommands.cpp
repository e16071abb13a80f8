// The commands that change the collection: each takes --dry-run, which prints what would be
// done and changes nothing, and answers the window's questions "No" unless --yes is given.
#include "cli/CliSupport.h"

namespace qm {

const std::vector<CliCommand>& MaintenanceCommands() {
    static const std::vector<CliCommand> commands = {};
    return commands;
}

} // namespace qm
