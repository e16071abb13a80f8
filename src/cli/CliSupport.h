#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What every quillmark-cli command shares: the parsed options, usage errors, the command
// table entry, and the steps most commands begin with (catalogue, ignore list, printing).
#include <map>
#include <string>
#include <vector>

namespace qm {

class CMainApp;
class ListControl;
class Ui;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // something could not be read or done
inline constexpr int kExitUsage = 2;

struct Options {
    std::string command;
    std::map<std::string, std::string> values; // --dat FILE and the like
    std::vector<std::string> flags;            // --recursive, --no-ignore
    std::vector<std::string> positional;
};

class UsageError {
public:
    explicit UsageError(std::string text) : text(std::move(text)) {}
    std::string text;
};

// One command of the command line.
struct CliCommand {
    const char* name;
    std::map<std::string, bool> options; // true when the option takes a value
    int minPositional = 0;
    int maxPositional = 0;       // -1: any number
    const char* positionalError; // the usage error when the count is off
    const char* help;            // its paragraph of --help: synopsis, then indented text
    int (*run)(const Options& options, const std::string& programFolder);
};

// The command tables, one per group of commands.
const std::vector<CliCommand>& ListCommands();        // scan, contents, games, makedat
const std::vector<CliCommand>& MaintenanceCommands(); // rename, merge, unbury, ...
const std::vector<CliCommand>& InspectionCommands();  // decode, diz, verify
const std::vector<CliCommand>& ReportCommands();      // report, listing
const std::vector<CliCommand>& ViewCommands();        // view

bool HasFlag(const Options& options, const std::string& flag);
// The value of an option the command cannot do without; a usage error when it is missing.
const std::string& Required(const Options& options, const std::string& name);
// A folder option that must name an existing folder; returned with a trailing "/".
std::string RequiredFolder(const Options& options, const std::string& name);

// Loads the catalogue into app (its warnings through ui); false when it cannot be read.
bool LoadCatalogue(CMainApp& app, const std::string& datPath, Ui& ui);
// --ignore FILE, --no-ignore, or QMignore.ini beside the program.
void SetUpIgnoreList(CMainApp& app, const Options& options, Ui& ui);
// What scan does before it prints: catalogue (--dat), ignore list, and every zip of --zips
// (--recursive) listed and scanned. False when the catalogue cannot be read. A stop
// (CliStop) ends the listing or the scan early: the rows scanned so far have their results.
bool ScanCollection(CMainApp& app, const Options& options, const std::string& programFolder,
                    Ui& ui);
// Whether a stop cut ScanCollection short, and how far it got.
struct ScanStop {
    bool stopped = false;
    size_t done = 0;
    size_t total = 0;
};
ScanStop ScanCollectionStop(const CMainApp& app);
// What contents does before it prints: --zip scanned as a zip list of one row (against
// --game when given) and opened in the file list, --hide applied. False when the catalogue
// or the zip cannot be read.
bool OpenContents(CMainApp& app, const Options& options, const std::string& programFolder, Ui& ui);
// Prints a list: tab-separated with a heading line, or aligned in colour on a terminal.
void Print(const ListControl& list);
// Prints the zip list's rows that were scanned, as Print does.
void PrintScannedRows(const CMainApp& app);

} // namespace qm
