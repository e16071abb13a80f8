#include "cli/CliCommands.h"

#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "catalogue/DatReader.h"
#include "cli/ListPrinter.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"
#include "views/ZipContents.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

const char kHelp[] =
    R"(usage: quillmark-cli COMMAND [OPTIONS]

Prints the lists of the Quillmark window without opening it, and runs catalogue jobs.

Commands:
  scan --dat FILE --zips FOLDER [--recursive] [--ignore FILE | --no-ignore]
      Lists the zips of FOLDER (with --recursive those of its sub-folders too), scans
      every one against the catalogue FILE and prints the zip list in list order:
      Color, Filename, New Filename, Score, == (matched), xx (missing), ?? (extra).

  contents --dat FILE --zip ZIP [--game NAME] [--hide crc,missing,unknown]
           [--ignore FILE | --no-ignore]
      Scans ZIP and prints its files with their verdicts, as the window's file list
      shows them after a double click on the zip: Color, name, type, size, date, crc.
      --game NAME    measures the zip against the game NAME instead of the best match
                     (what "Switch to this zip?" does in the window).
      --hide KINDS   leaves out rows, as the window's "Hide:" boxes do; a comma list of
                     crc (matching CRCs), missing and unknown.

  games --dat FILE
      Prints the catalogue's games sorted by name: Color, name, count.

  makedat JOB
      Runs the catalogue job file JOB, as "quillmark -makedat JOB" does; unlike there,
      a relative JOB is taken from the current folder, as usual on a command line.
      The new DAT replaces the target only when it was written whole.

Options:
  --ignore FILE   the ignore list to match with; without it, QMignore.ini beside
                  this program is used, as in the window
  --no-ignore     ignore nothing (the window's "Use Ignore List" unchecked)
  --help          this text

Output: one line of column headings, then one line per row, cells separated by tabs.
Color is the row's colour as in the window, "0x" and the colour word 0x00BBGGRR
(0x009900 green: perfect; 0x0000ff red: missing files; ...). When standard output is a
terminal the rows are aligned and drawn in their colours instead.
Messages go to standard error with the window's texts.

Exit status: 0 success; 1 the catalogue (or, for contents, the zip) cannot be read,
or the job was refused or its DAT could not be written; 2 usage error.
)";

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

// Options each command takes; true when the option takes a value.
const std::map<std::string, std::map<std::string, bool>>& CommandOptions() {
    static const std::map<std::string, std::map<std::string, bool>> options = {
        {"scan",
         {{"--dat", true},
          {"--zips", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false}}},
        {"contents",
         {{"--dat", true},
          {"--zip", true},
          {"--game", true},
          {"--hide", true},
          {"--ignore", true},
          {"--no-ignore", false}}},
        {"games", {{"--dat", true}}},
        {"makedat", {}},
    };
    return options;
}

Options Parse(const std::vector<std::string>& args) {
    Options options;
    if (args.empty())
        throw UsageError("no command given");
    options.command = args[0];
    auto known = CommandOptions().find(options.command);
    if (known == CommandOptions().end())
        throw UsageError("unknown command: " + options.command);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            options.positional.push_back(arg);
            continue;
        }
        auto option = known->second.find(arg);
        if (option == known->second.end())
            throw UsageError("unknown option for " + options.command + ": " + arg);
        if (!option->second) {
            options.flags.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError(arg + " needs a value");
        if (options.values.count(arg))
            throw UsageError(arg + " given twice");
        options.values[arg] = args[++i];
    }
    if (options.values.count("--ignore") &&
        std::find(options.flags.begin(), options.flags.end(), "--no-ignore") != options.flags.end())
        throw UsageError("--ignore and --no-ignore exclude each other");
    if (options.command == "makedat") {
        if (options.positional.size() != 1)
            throw UsageError("makedat takes one job file");
    } else if (!options.positional.empty()) {
        throw UsageError("unexpected argument: " + options.positional[0]);
    }
    return options;
}

bool HasFlag(const Options& options, const std::string& flag) {
    for (const auto& f : options.flags)
        if (f == flag)
            return true;
    return false;
}

const std::string& Required(const Options& options, const std::string& name) {
    auto it = options.values.find(name);
    if (it == options.values.end())
        throw UsageError(options.command + " needs " + name);
    return it->second;
}

bool LoadCatalogue(CMainApp& app, const std::string& datPath, Ui& ui) {
    app.datPath = datPath;
    NullProgress progress;
    return LoadDat(app, ui, progress).ok();
}

void SetUpIgnoreList(CMainApp& app, const Options& options, Ui& ui) {
    if (HasFlag(options, "--no-ignore")) {
        app.ignoreList.useIgnoreList = false;
        return;
    }
    auto file = options.values.find("--ignore");
    app.ignoreList.LoadIgnoreList(
        file == options.values.end() ? IgnoreList::PathIn(app.programFolder) : file->second, ui);
}

void Print(const ListControl& list) {
    PrintedList printed = CollectRows(list);
    if (isatty(fileno(stdout)))
        PrintAligned(stdout, printed);
    else
        PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
}

int RunScan(const Options& options, const std::string& programFolder) {
    const std::string& dat = Required(options, "--dat");
    std::string folder = Required(options, "--zips");
    if (!fs::is_directory(folder))
        throw UsageError("no such folder: " + folder);
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, dat, ui))
        return kExitUnreadable;
    SetUpIgnoreList(app, options, ui);

    app.zipList.SetHeadings(kZipListColumns);
    if (folder.back() != '/')
        folder += '/';
    app.zipFolder = folder;
    app.recursiveZipScan = HasFlag(options, "--recursive");
    ListZips(app);
    ZipMatcher matcher(app);
    NullProgress progress;
    ScanAll(app, matcher, progress);
    Print(app.zipList);
    return kExitOk;
}

int RunContents(const Options& options, const std::string& programFolder) {
    const std::string& dat = Required(options, "--dat");
    const fs::path zip = Required(options, "--zip");
    CMainApp app;
    auto hide = options.values.find("--hide");
    if (hide != options.values.end()) {
        std::string kinds = hide->second + ",";
        for (size_t start = 0, comma; (comma = kinds.find(',', start)) != std::string::npos;
             start = comma + 1) {
            const std::string kind = Trim(kinds.substr(start, comma - start));
            if (kind == "crc")
                app.hideMatchingCrcs = true;
            else if (kind == "missing")
                app.hideMissing = true;
            else if (kind == "unknown")
                app.hideUnknown = true;
            else if (!kind.empty())
                throw UsageError("--hide takes crc, missing and unknown, not " + kind);
        }
    }
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, dat, ui))
        return kExitUnreadable;
    SetUpIgnoreList(app, options, ui);

    // A zip list of one row, the zip itself, scanned and double-clicked.
    app.zipList.SetHeadings(kZipListColumns);
    app.fileList.SetHeadings(kFileListColumns);
    std::string folder = zip.parent_path().string();
    app.zipFolder = folder.empty() ? std::string("./") : folder + "/";
    app.zipList.AddItem({"0x000000", zip.filename().string(), "", "", "", "", ""});
    app.zipCount = 1;
    ZipMatcher matcher(app);
    ScanRow(app, matcher, 0);
    app.zipList.SetSelected(0, true);
    auto game = options.values.find("--game");
    if (game != options.values.end())
        SetRowGame(app, 0, game->second);

    if (!OpenZipContents(app, matcher, ui))
        return kExitUnreadable;
    Print(app.fileList);
    return kExitOk;
}

int RunGames(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, Required(options, "--dat"), ui))
        return kExitUnreadable;
    app.datList.SetHeadings(kDatListColumns);
    FillDatView(app);
    Print(app.datList);
    return kExitOk;
}

int RunMakeDat(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    return RunMakeDatJob(app, ui, options.positional[0]) ? kExitOk : kExitUnreadable;
}

} // namespace

const char* CliHelpText() {
    return kHelp;
}

int RunCli(const std::vector<std::string>& args, const std::string& programFolder) {
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
    }
    try {
        Options options = Parse(args);
        if (options.command == "scan")
            return RunScan(options, programFolder);
        if (options.command == "contents")
            return RunContents(options, programFolder);
        if (options.command == "games")
            return RunGames(options, programFolder);
        return RunMakeDat(options, programFolder);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "quillmark-cli: %s\nTry 'quillmark-cli --help'.\n",
                     error.text.c_str());
        return kExitUsage;
    }
}

} // namespace qm
