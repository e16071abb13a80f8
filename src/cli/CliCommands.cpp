// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliCommands.h"

#include "app/CommandLine.h"

#include <algorithm>
#include <cstdio>

namespace qm {

namespace {

// CliHelpText puts each command's help line between this head and kHelpTail.
const char kHelpHead[] =
    R"(usage: quillmark-cli COMMAND [OPTIONS]

Prints the lists of the Quillmark window without opening it, runs catalogue jobs, and
keeps a collection of zips in order from a script.

Commands:
)";

const char kHelpTail[] =
    R"(Options:
  --ignore FILE   the ignore list to match with; without it, the window's is used:
                  QMignore.ini beside this program, or when installed
                  ~/.config/Quillmark/QMignore.ini
  --no-ignore     ignore nothing (the window's "Use Ignore List" unchecked)
  --dry-run       (commands that change files) print what would be done, change nothing
  --yes           (commands that change files) answer the window's questions "Yes";
                  without it they are answered "No"
  --help          this text
  --version       the program's version

A ZIP named with --zips FOLDER is a path inside FOLDER: one with a ".." part, or one
whose folder leads out of FOLDER through a link, is a usage error.

Output: one line of column headings, then one line per row, cells separated by tabs.
Color is the row's colour as in the window, "0x" and the colour word 0x00BBGGRR
(0x009900 green: perfect; 0x0000ff red: missing files; ...). Bytes below 0x20 and the
byte 0x7F in a cell (a name may hold them) are written as \xHH, a tab as \x09, so that
no name can split a row; every other byte is written as it is, the backslash too. When
standard output is a terminal the rows are aligned and drawn in their colours instead,
with those bytes shown as "?".
Messages go to standard error with the window's texts. When standard error is a
terminal, a scan that takes more than a second shows there how far it got, on one line
that it erases when it is done.

Exit status: 0 success; 1 something failed: the catalogue or a zip could not be read, a
zip could not be changed, the job was refused or its DAT could not be written, or
verify found a damaged zip; 2 usage error (also a FOLDER that cannot be used: a link
loop, a path too long, a parent that may not be entered).
)";

// Gathers the commands of the five tables in a fixed order, and that order is both the order of
// the help text and the order in which names are searched.
std::vector<const CliCommand*> AllCommands() {
    std::vector<const CliCommand*> all;
    for (const auto* table : {&ListCommands(), &MaintenanceCommands(), &InspectionCommands(),
                              &ReportCommands(), &ViewCommands()})
        for (const CliCommand& command : *table)
            all.push_back(&command);
    return all;
}

// The first argument names the command, and if two commands share a name the last one found is
// used. Later arguments starting with "--" must be options of that command; all others, "-x"
// included, are positional. An option mapped to false is a flag, and one mapped to true takes the
// next argument as its value.
Options Parse(const std::vector<std::string>& args) {
    Options options;
    if (args.empty())
        throw UsageError("no command given");
    options.command = args[0];
    const CliCommand* known = nullptr;
    for (const CliCommand* command : AllCommands())
        if (options.command == command->name)
            known = command;
    if (!known)
        throw UsageError("unknown command: " + options.command);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            options.positional.push_back(arg);
            continue;
        }
        auto option = known->options.find(arg);
        if (option == known->options.end())
            throw UsageError("unknown option for " + options.command + ": " + arg);
        // Flags may repeat, but a valued option given twice is a usage error.
        if (!option->second) {
            options.flags.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError(arg + " needs a value");
        if (options.values.count(arg))
            throw UsageError(arg + " given twice");
        // The next argument is taken as the value even when it starts with "--", so "--ignore
        // --yes" names a file called "--yes".
        options.values[arg] = args[++i];
    }
    if (options.values.count("--ignore") && HasFlag(options, "--no-ignore"))
        throw UsageError("--ignore and --no-ignore exclude each other");
    // A negative maxPositional means there is no upper limit. For example, with at most 1 and the
    // arguments "a b", the error names "a", which is positional[0], not the extra "b".
    const int count = static_cast<int>(options.positional.size());
    if (count < known->minPositional ||
        (known->maxPositional >= 0 && count > known->maxPositional)) {
        if (known->positionalError)
            throw UsageError(known->positionalError);
        if (count == 0)
            throw UsageError(options.command + " needs an argument");
        throw UsageError("unexpected argument: " + options.positional[0]);
    }
    return options;
}

// Parse has already rejected unknown names, so the throw here is reached only when Find is called
// with a name Parse did not check.
const CliCommand& Find(const std::string& name) {
    for (const CliCommand* command : AllCommands())
        if (name == command->name)
            return *command;
    throw UsageError("unknown command: " + name);
}

} // namespace

std::string CliHelpText() {
    std::string text = kHelpHead;
    for (const CliCommand* command : AllCommands()) {
        text += command->help;
        text += "\n";
    }
    return text + kHelpTail;
}

// "--help" or "-h" anywhere wins, even after an unknown command or where it would be an option's
// value. "--version" counts only when it is the sole argument. Usage errors print a hint and
// return kExitUsage; any other exception passes through.
int RunCli(const std::vector<std::string>& args, const std::string& programFolder) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(CliHelpText().c_str(), stdout);
            return kExitOk;
        }
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("quillmark-cli %s\n", ProgramVersion());
        return kExitOk;
    }
    try {
        Options options = Parse(args);
        // The command's run gives the exit status, which is returned unchanged.
        return Find(options.command).run(options, programFolder);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "quillmark-cli: %s\nTry 'quillmark-cli --help'.\n",
                     error.text.c_str());
        return kExitUsage;
    }
}

} // namespace qm
