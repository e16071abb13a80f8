// The commands that change the collection: each takes --dry-run, which prints what would be
// done and changes nothing, and answers the window's questions "No" unless --yes is given.
#include "cli/CliSupport.h"

#include "app/CMainApp.h"
#include "cli/ListPrinter.h"
#include "maintenance/RenameZips.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "views/CollectionScan.h"

#include <charconv>
#include <cstdio>

namespace qm {

namespace {

// rename: the window's "Auto Rename Selected" over every zip of the folder.
int RunRename(const Options& options, const std::string& programFolder) {
    const std::string& dat = Required(options, "--dat");
    const std::string folder = RequiredFolder(options, "--zips");
    int minScore = 100; // what the window takes when the setting is empty
    if (auto score = options.values.find("--min-score"); score != options.values.end()) {
        const std::string& text = score->second;
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, minScore);
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            throw UsageError("--min-score takes a whole number, not " + text);
    }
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
    app.zipList.SelectAll();
    const std::vector<RenameOutcome> outcomes = HasFlag(options, "--dry-run")
                                                    ? PreviewAutoRename(app, minScore)
                                                    : AutoRenameSelected(app, minScore, ui);

    PrintedList printed;
    printed.headings = {"Filename", "New Filename", "Result"};
    bool failed = false;
    for (const RenameOutcome& outcome : outcomes) {
        std::string result;
        switch (outcome.kind) {
        case RenameOutcome::Kind::Renamed:
            result = "renamed";
            break;
        case RenameOutcome::Kind::Kept:
            result = "kept";
            break;
        case RenameOutcome::Kind::WouldRename:
            result = "would rename";
            break;
        case RenameOutcome::Kind::Failed:
            result = outcome.status.Reason();
            failed = true;
            break;
        }
        printed.rows.push_back({outcome.filename, outcome.newFilename, result});
    }
    PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
    return failed ? kExitFailed : kExitOk;
}

} // namespace

const std::vector<CliCommand>& MaintenanceCommands() {
    static const std::vector<CliCommand> commands = {
        {"rename",
         {{"--dat", true},
          {"--zips", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false},
          {"--min-score", true},
          {"--dry-run", false}},
         0,
         0,
         nullptr,
         R"(  rename --dat FILE --zips FOLDER [--recursive] [--ignore FILE | --no-ignore]
         [--min-score N] [--dry-run]
      Lists and scans the zips of FOLDER as scan does, then renames each zip whose
      score reaches N (default 100) to the name of its game, in the zip's own
      sub-folder: the window's "Auto Rename Selected" with every row selected. Prints
      Filename, New Filename (the new path) and what happened: renamed, kept (the
      zip has that name already), would rename (--dry-run), or why it failed. A zip
      is never renamed over another file.
)",
         RunRename},
    };
    return commands;
}

} // namespace qm
