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
    const std::string& dat = Required(options, "--dat");
    const std::string folder = RequiredFolder(options, "--zips");
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, dat, ui))
        return kExitFailed;
    SetUpIgnoreList(app, options, ui);

    app.zipList.SetHeadings(kZipListColumns);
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
        return kExitFailed;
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
