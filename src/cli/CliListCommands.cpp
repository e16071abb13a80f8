// The commands that print the window's lists, and the catalogue job.
#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "cli/CliSupport.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"
#include "views/ZipContents.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qm {

namespace {

int RunScan(const Options& options, const std::string& programFolder) {
    // The process ends once the list is printed (main ends with _Exit): the rows and the
    // catalogue go back to the system with it, at once, instead of being freed one by one.
    CMainApp& app = *new CMainApp;
    ConsoleUi ui;
    if (!ScanCollection(app, options, programFolder, ui))
        return kExitFailed;
    Print(app.zipList);
    return kExitOk;
}

int RunContents(const Options& options, const std::string& programFolder) {
    CMainApp app;
    ConsoleUi ui;
    if (!OpenContents(app, options, programFolder, ui))
        return kExitFailed;
    Print(app.fileList);
    return kExitOk;
}

int RunGames(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, Required(options, "--dat"), ui))
        return kExitFailed;
    app.datList.SetHeadings(kDatListColumns);
    FillDatView(app);
    Print(app.datList);
    return kExitOk;
}

int RunMakeDat(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    return RunMakeDatJob(app, ui, options.positional[0]) ? kExitOk : kExitFailed;
}

} // namespace

const std::vector<CliCommand>& ListCommands() {
    static const std::vector<CliCommand> commands = {
        {"scan",
         {{"--dat", true},
          {"--zips", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false}},
         0,
         0,
         nullptr,
         R"(  scan --dat FILE --zips FOLDER [--recursive] [--ignore FILE | --no-ignore]
      Lists the zips of FOLDER (with --recursive those of its sub-folders too), scans
      every one against the catalogue FILE and prints the zip list in list order:
      Color, Filename, New Filename, Score, == (matched), xx (missing), ?? (extra).
)",
         RunScan},
        {"contents",
         {{"--dat", true},
          {"--zip", true},
          {"--game", true},
          {"--hide", true},
          {"--ignore", true},
          {"--no-ignore", false}},
         0,
         0,
         nullptr,
         R"(  contents --dat FILE --zip ZIP [--game NAME] [--hide crc,missing,unknown]
           [--ignore FILE | --no-ignore]
      Scans ZIP and prints its files with their verdicts, as the window's file list
      shows them after a double click on the zip: Color, name, type, size, date, crc.
      --game NAME    measures the zip against the game NAME instead of the best match
                     (what "Switch to this zip?" does in the window).
      --hide KINDS   leaves out rows, as the window's "Hide:" boxes do; a comma list of
                     crc (matching CRCs), missing and unknown.
)",
         RunContents},
        {"games",
         {{"--dat", true}},
         0,
         0,
         nullptr,
         R"(  games --dat FILE
      Prints the catalogue's games sorted by name: Color, name, count.
)",
         RunGames},
        {"makedat",
         {},
         1,
         1,
         "makedat takes one job file",
         R"(  makedat JOB
      Runs the catalogue job file JOB, as "quillmark -makedat JOB" does; unlike there,
      a relative JOB is taken from the current folder, as usual on a command line.
      The new DAT replaces the target only when it was written whole.
)",
         RunMakeDat},
    };
    return commands;
}

} // namespace qm
