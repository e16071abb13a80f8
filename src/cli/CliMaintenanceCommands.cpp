// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that change the collection: each takes --dry-run, which prints what would be
// done and changes nothing, and answers the window's questions "No" unless --yes is given.
#include "cli/CliStop.h"
#include "cli/CliSupport.h"

#include "app/CMainApp.h"
#include "app/Settings.h"
#include "cli/ListPrinter.h"
#include "maintenance/FixZips.h"
#include "maintenance/MergeZips.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/RenameZips.h"
#include "maintenance/YearScan.h"
#include "maintenance/ZipEdits.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "platform/TerminalProgress.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

// The folder `path` names, links followed, as far as it exists (the rest as written); the
// reason when it cannot be resolved.
std::string ResolvedFolder(const std::string& path, std::string& reason) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        reason = error.message();
        return "";
    }
    return resolved.string();
}

// The zips named on the command line must lie inside --zips (`folder`, ending in "/"): a
// relative path without ".." parts, in a folder that is --zips or lies below it once links
// are followed. Refused with a usage error before anything is read or changed. The zip
// itself is not followed: what becomes of a zip that is a link is the command's concern.
void CheckZipNames(const std::vector<std::string>& zips, const std::string& folder,
                   const std::string& command) {
    std::string reason;
    const std::string root = ResolvedFolder(folder, reason);
    if (root.empty())
        throw UsageError("cannot use folder " + folder + ": " + reason);
    for (const std::string& zip : zips) {
        bool inside = !zip.empty() && zip.front() != '/' && zip.back() != '/';
        for (size_t start = 0; inside && start <= zip.size();) {
            size_t slash = zip.find('/', start);
            if (slash == std::string::npos)
                slash = zip.size();
            inside = zip.compare(start, slash - start, "..") != 0;
            start = slash + 1;
        }
        if (inside) {
            const size_t slash = zip.rfind('/');
            const std::string parent = ResolvedFolder(
                folder + (slash == std::string::npos ? "" : zip.substr(0, slash)), reason);
            if (parent.empty())
                throw UsageError("cannot use zip " + zip + ": " + reason);
            inside = parent == root ||
                     (parent.size() > root.size() && parent.compare(0, root.size(), root) == 0 &&
                      (root.back() == '/' || parent[root.size()] == '/'));
        }
        if (!inside)
            throw UsageError(command + " takes zips inside --zips, not " + zip);
    }
}

// rename: the window's "Auto Rename Selected" over every zip of the folder.
int RunRename(const Options& options, const std::string& programFolder) {
    int minScore = 100; // what the window takes when the setting is empty
    if (auto score = options.values.find("--min-score"); score != options.values.end()) {
        const std::string& text = score->second;
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, minScore);
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            throw UsageError("--min-score takes a whole number, not " + text);
    }
    CMainApp app;
    ConsoleUi ui;
    if (!ScanCollection(app, options, programFolder, ui))
        return kExitFailed;
    // Stopped while scanning: nothing is renamed.
    if (const ScanStop stop = ScanCollectionStop(app); stop.stopped) {
        SayStopped(stop.done, stop.total);
        return StopExitStatus(kExitFailed);
    }
    app.zipList.SelectAll();
    const size_t columns = 3;
    std::fputs(TabSeparatedLine({"Filename", "New Filename", "Result"}, columns).c_str(), stdout);
    std::fflush(stdout);
    bool failed = false;
    auto print = [&](const RenameOutcome& outcome) {
        std::string result;
        switch (outcome.kind) {
        case RenameOutcome::Kind::Renamed:
            result = "renamed";
            break;
        case RenameOutcome::Kind::WouldRename:
            result = "would rename";
            break;
        case RenameOutcome::Kind::Failed:
            result = outcome.status.Reason();
            failed = true;
            break;
        }
        std::fputs(
            TabSeparatedLine({outcome.filename, outcome.newFilename, result}, columns).c_str(),
            stdout);
        std::fflush(stdout);
    };
    if (HasFlag(options, "--dry-run")) {
        // The preview does not look for a stop: Ctrl+C ends it at once again.
        ReleaseStopSignals();
        for (const RenameOutcome& outcome : PreviewAutoRename(app, minScore))
            print(outcome);
        return failed ? kExitFailed : kExitOk;
    }
    // Stopped between zips: each zip has its old name or its new one, and each rename is
    // printed once it is done.
    const std::vector<RenameItem> items = AutoRenameInputs(app, minScore);
    TerminalProgress progress;
    progress.SetTotal(items.size());
    const RenameEnd end = ComputeAutoRename(app.zipFolder, items, ui, &progress, &CliStop(),
                                            [&](RenameOutcome& outcome) {
                                                progress.Close();
                                                print(outcome);
                                            });
    if (end.stopped) {
        SayStopped(end.done, end.total);
        return StopExitStatus(kExitFailed);
    }
    return failed ? kExitFailed : kExitOk;
}

// A private folder for one run, since the command line has no settings: the working
// folder is its "Quillmark", made with the program's mark as the window makes its own.
// Inside a folder only this process may enter, no one can put a link in its place.
// Empty when none could be made.
std::string MakeTemporaryFolder(Ui& ui) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && *tmp ? tmp : "/tmp";
    // Left-overs of killed runs go first.
    const std::string folder = MakeRunFolder(parent);
    if (folder.empty()) {
        ui.ShowWarning("Warning, unable to create a temporary working folder:\r\n" + parent + "/" +
                       kRunFolderPrefix + "XXXXXX");
        return "";
    }
    if (!ResetWorkingFolder(folder + kWorkingFolderSuffix, ui)) {
        DeleteFolderTree(folder);
        return "";
    }
    return folder;
}

// merge: the window's "Merge Selected" over the zips named, in the order given.
int RunMerge(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--zips");
    const std::vector<std::string>& zips = options.positional;
    CheckZipNames(zips, folder, "merge");
    ConsoleUi ui;
    ui.yesAnswer = HasFlag(options, "--yes");
    PrintedList printed;
    printed.headings = {"Filename"};

    if (HasFlag(options, "--dry-run")) {
        const MergePlan plan = PlanMerge(folder, zips);
        bool stops = !plan.unreadable.empty() || plan.nameTaken;
        if (plan.nameTaken)
            ui.ShowWarning(NameTakenText(folder + plan.name));
        for (const std::string& collision : plan.collisions) {
            ui.ShowWarning(CollisionQuestion(collision));
            std::fputs("(not asked: dry run)\n", stderr);
            stops |= !ui.yesAnswer;
        }
        for (size_t i = 0; i < plan.unreadable.size(); ++i)
            ui.ShowWarning(UnreadableText(plan.unreadable[i], plan.unreadableWhy[i]));
        printed.rows.push_back({plan.name});
        PrintTabSeparated(stdout, printed);
        std::fflush(stdout);
        return stops ? kExitFailed : kExitOk;
    }

    Workspace app;
    app.zipList.SetHeadings(kZipListColumns);
    app.zipFolder = folder;
    for (const std::string& zip : zips)
        app.zipList.AddItem({"0x000000", zip, "", "", "", "", ""});
    app.zipList.SelectAll();
    app.zipCount = app.zipList.GetItemCount();
    const std::string temporary = MakeTemporaryFolder(ui);
    if (temporary.empty())
        return kExitFailed;
    // Ctrl+C ends the merge with nothing written, within a piece of a long entry.
    CatchStopSignals();
    TerminalProgress progress;
    const bool merged =
        MergeSelectedZips(app, ui, progress, temporary + kWorkingFolderSuffix, &CliStop());
    if (!DeleteFolderTree(temporary))
        ui.ShowWarning("Warning, unable to clean up Quillmark temporary working folder.\r\n" +
                       temporary);
    if (merged)
        printed.rows.push_back(
            {app.zipList.GetItemText(app.zipList.GetItemCount() - 1, kZipFilename)});
    PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
    // A signal that came once the merge was written still ends the run as a stop.
    if (CliStop().Requested()) {
        if (!merged)
            std::fputs("Stopped: nothing merged\n", stderr);
        return StopExitStatus(kExitFailed);
    }
    return merged ? kExitOk : kExitFailed;
}

// The Ui of unbury: the console's, remembering the first message, which names what went
// wrong with a zip.
class UnburyUi : public ConsoleUi {
public:
    void ShowMessage(MessageIcon icon, const std::string& text) override {
        if (first.empty())
            first = ReplaceAll(text, "\r\n", " ");
        ConsoleUi::ShowMessage(icon, text);
    }
    std::string first;
};

// What MoveFilesUp would do with a zip, without a change: a buried zip that cannot be read,
// holds a damaged entry or a name that would leave the folder fails the unpacking; one that
// cannot be replaced (a link, a read-only zip or folder) fails the writing. Said as the run
// says it.
std::string ForeseeUnbury(const std::string& path, const std::string& zip, Ui& ui) {
    ZipReader reader;
    Status readable = reader.Open(path);
    if (readable && FindBuriedFolder(path).empty())
        return "not buried";
    if (readable)
        readable = reader.VerifyAllEntries();
    for (bool more = readable && reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!reader.GetEntryInfo(info))
            readable = Status(StatusCode::Damaged, path);
        else
            readable = CheckExtractableName(info.name);
        if (!readable)
            break;
    }
    std::string text;
    if (!readable)
        text = "Error unzipping file! " + zip + "\r\n" + FailureReason(readable);
    else if (FindBuriedFolder(path).empty())
        return "not buried";
    else if (Status replaceable = CheckReplaceable(path); !replaceable)
        text = WriteErrorMessage(path, replaceable);
    else
        return "would move up";
    ui.ShowWarning(text);
    return ReplaceAll(text, "\r\n", " ");
}

// unbury: the window's "Move Files Up" for each zip named.
int RunUnbury(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--zips");
    const std::vector<std::string>& zips = options.positional;
    CheckZipNames(zips, folder, "unbury");
    UnburyUi ui;
    PrintedList printed;
    printed.headings = {"Filename", "Result"};
    bool failed = false;

    if (HasFlag(options, "--dry-run")) {
        for (const std::string& zip : zips) {
            const std::string result = ForeseeUnbury(folder + zip, zip, ui);
            failed |= result != "not buried" && result != "would move up";
            printed.rows.push_back({zip, result});
        }
    } else {
        const std::string temporary = MakeTemporaryFolder(ui);
        if (temporary.empty())
            return kExitFailed;
        CMainApp app;
        app.zipList.SetHeadings(kZipListColumns);
        app.fileList.SetHeadings(kFileListColumns);
        app.zipFolder = folder;
        ZipMatcher matcher(app);
        // Ctrl+C ends the run after the zip it is in, or inside a rebuild with the zip whole.
        CatchStopSignals();
        TerminalProgress progress;
        bool stopped = false;
        for (const std::string& zip : zips) {
            if (CliStop().Requested()) {
                stopped = true;
                break;
            }
            app.zipList.DeleteAllItems();
            app.zipRecords.clear();
            const int row = app.zipList.AddItem({"0x000000", zip, "", "", "", "", ""});
            app.zipList.SetSelected(row, true);
            // The zip the command acts on, as the file list shows it after a double click.
            app.examinedZip = zip;
            app.examinedZipRow = app.zipList.GetItemId(row);
            ui.first.clear();
            std::string result;
            switch (MoveFilesUp(app, matcher, temporary + kWorkingFolderSuffix, ui, progress,
                                &CliStop())) {
            case EditOutcome::Stopped:
                stopped = true;
                break;
            case EditOutcome::Done:
                result = "moved up";
                break;
            case EditOutcome::NotBuried:
                result = "not buried";
                break;
            case EditOutcome::NothingDone:
            case EditOutcome::Failed:
                result = ui.first;
                failed = true;
                break;
            }
            if (stopped)
                break;
            printed.rows.push_back({zip, result});
        }
        if (!DeleteFolderTree(temporary))
            ui.ShowWarning("Warning, unable to clean up Quillmark temporary working folder.\r\n" +
                           temporary);
        if (stopped || CliStop().Requested()) {
            PrintTabSeparated(stdout, printed);
            std::fflush(stdout);
            SayStopped(printed.rows.size(), zips.size());
            return StopExitStatus(kExitFailed);
        }
    }
    PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
    return failed ? kExitFailed : kExitOk;
}

// The progress line of fix: one step a zip ("Scanning file... 3 of 10: c.zip"), the
// fixing and the scan after it shown without counting.
class FixProgress : public Progress {
public:
    explicit FixProgress(size_t zips) { line_.SetTotal(zips); }
    void Show(const std::string& line1, const std::string& line2) override {
        line_.Show(line1, line2);
    }
    void SetText(const std::string& line1, const std::string& line2) override {
        if (line1 == "Scanning file...")
            line_.SetText(line1, line2);
    }
    void Close() override { line_.Close(); }

private:
    TerminalProgress line_;
};

// fix: the window's "Fix Zipfile" over the zips named, or over every zip of the folder.
int RunFix(const Options& options, const std::string& programFolder) {
    const std::string& dat = Required(options, "--dat");
    const std::string folder = RequiredFolder(options, "--zips");
    std::string updates = RequiredFolder(options, "--updates");
    const std::vector<std::string>& zips = options.positional;
    CheckZipNames(zips, folder, "fix");
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    ui.yesAnswer = HasFlag(options, "--yes");
    if (!LoadCatalogue(app, dat, ui))
        return kExitFailed;
    SetUpIgnoreList(app, options, ui);

    app.zipList.SetHeadings(kZipListColumns);
    app.zipFolder = folder;
    app.recursiveZipScan = HasFlag(options, "--recursive");
    if (zips.empty()) {
        ListZips(app, &ui);
    } else {
        for (const std::string& zip : zips)
            app.zipList.AddItem({"0x000000", zip, "", "", "", "", ""});
        app.zipCount = app.zipList.GetItemCount();
    }
    app.zipList.SelectAll();
    const bool dryRun = HasFlag(options, "--dry-run");
    // Ctrl+C ends the run after the zip it is in, or inside a rebuild with the zip whole.
    CatchStopSignals();
    FixProgress progress(static_cast<size_t>(app.zipList.GetItemCount()));
    const std::vector<FixOutcome> outcomes =
        FixSelectedZips(app, updates, ui, progress, dryRun, &CliStop());

    PrintedList printed;
    printed.headings = {"Filename", "Game", "Result"};
    bool failed = false;
    for (const FixOutcome& outcome : outcomes) {
        std::string result;
        struct stat st;
        if (::stat((folder + outcome.filename).c_str(), &st) != 0 && !outcome.renamed) {
            result = "skipped: no such zip";
            failed = true;
        } else {
            switch (outcome.result) {
            case FixResult::Fixed:
                result = std::string(dryRun ? "would fix" : "fixed") +
                         (outcome.renamed ? " and rename" + std::string(dryRun ? "" : "d") : "");
                break;
            case FixResult::LowScore:
                result = "skipped: score 30 or less";
                break;
            case FixResult::UnknownKept:
                result = "skipped: unknown files kept";
                break;
            case FixResult::FileMissing:
                result = "skipped: file missing";
                break;
            case FixResult::Failed:
                result = "skipped: " + ReplaceAll(outcome.message, "\r\n", " ");
                failed = true;
                break;
            case FixResult::Stopped: // never among the rows done
                break;
            }
        }
        printed.rows.push_back({outcome.filename, outcome.gameName, result});
    }
    PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
    if (CliStop().Requested()) {
        SayStopped(outcomes.size(), static_cast<size_t>(app.zipList.GetItemCount()));
        return StopExitStatus(kExitFailed);
    }
    return failed ? kExitFailed : kExitOk;
}

// yearscan: the window's "Year Scan (beta!)" over the zips named.
int RunYearScan(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--zips");
    const std::vector<std::string>& zips = options.positional;
    CheckZipNames(zips, folder, "yearscan");
    ConsoleUi ui;
    ZipRowList items;
    for (const std::string& zip : zips)
        items.Add(static_cast<RowId>(items.size()), zip);
    const size_t columns = 2;
    std::fputs(TabSeparatedLine({"Filename", "New Filename"}, columns).c_str(), stdout);
    std::fflush(stdout);
    CatchStopSignals();
    // Each row is printed once its zip is read, so a stop leaves the rows done printed.
    TerminalProgress progress;
    progress.SetTotal(items.size());
    const YearScanEnd end =
        ComputeYearScan(folder, items, ui, &progress, &CliStop(), [&](YearOutcome& outcome) {
            progress.Close();
            std::fputs(TabSeparatedLine({outcome.filename, outcome.proposal}, columns).c_str(),
                       stdout);
            std::fflush(stdout);
        });
    if (end.stopped) {
        SayStopped(end.done, end.total);
        return StopExitStatus(kExitFailed);
    }
    // After a failure the zips not read are listed without a proposal.
    for (size_t n = end.done; n < items.size(); ++n)
        std::fputs(TabSeparatedLine({std::string(items[n].path), ""}, columns).c_str(), stdout);
    std::fflush(stdout);
    return end.failed ? kExitFailed : kExitOk;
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
      Filename, New Filename (the new path) and what happened: renamed (also a zip
      that has that name already), would rename (--dry-run), or why it failed. A zip
      is never renamed over another file.
)",
         RunRename},
        {"merge",
         {{"--zips", true}, {"--yes", false}, {"--dry-run", false}},
         1,
         -1,
         "merge takes the zips to merge",
         R"(  merge --zips FOLDER [--yes] [--dry-run] ZIP...
      Merges the ZIPs (paths inside FOLDER), in the order given, into one new zip
      beside the first, as the window's "Merge Selected" does: named after the first
      and the last ZIP, "_merged.zip" at the end; the entries sorted by name, a file
      in several ZIPs taken from the last of them. A file met again with another
      CRC-32 asks "Filename/crc collision in zip files!", answered "No" (nothing is
      written) unless --yes. Prints Filename, the new zip's path inside FOLDER. The
      sources stay; the new zip is written whole or not at all and never replaces a
      file. --dry-run prints the name and, on standard error, the questions it would
      ask and the failures it foresees; it changes nothing.
)",
         RunMerge},
        {"unbury",
         {{"--zips", true}, {"--dry-run", false}},
         1,
         -1,
         "unbury takes the zips to move up",
         R"(  unbury --zips FOLDER [--dry-run] ZIP...
      For each ZIP (a path inside FOLDER) whose files all lie in one top folder,
      rebuilds it without that folder, as the window's "Move Files Up" does; folder
      entries are dropped and the files keep the rest of their paths. Prints
      Filename and what happened: moved up, not buried, would move up (--dry-run),
      or the message that says why it failed. The zip is replaced only by a new one
      that was written and read back whole; otherwise it stays as it was.
      --dry-run reads the zips and changes nothing.
)",
         RunUnbury},
        {"fix",
         {{"--dat", true},
          {"--zips", true},
          {"--updates", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false},
          {"--yes", false},
          {"--dry-run", false}},
         0,
         -1,
         nullptr,
         R"(  fix --dat FILE --zips FOLDER --updates FOLDER [--recursive]
      [--ignore FILE | --no-ignore] [--yes] [--dry-run] [ZIP...]
      The window's "Fix Zipfile" over the ZIPs named (paths inside --zips), or over
      every zip of FOLDER: each zip scoring above 30 is rebuilt as its game, every
      file taken by its CRC-32 from the zip or from the update pack
      DIRE6duveruDavu.zar in --updates, FILE_ID.DIZ generated when nobody has it,
      in the catalogue's order, names and dates; then it takes the game's name
      unless a file has it. Files the catalogue does not list are dropped only
      with --yes (the question is answered "No" otherwise). Prints Filename, Game
      and what happened: fixed, fixed and renamed, or skipped with the reason
      (score 30 or less, unknown files kept, file missing, or the error). The zip
      is replaced only by a new one that was written and read back whole.
      --dry-run looks for every file and changes nothing.
)",
         RunFix},
        {"yearscan",
         {{"--zips", true}},
         1,
         -1,
         "yearscan takes the zips to scan",
         R"(  yearscan --zips FOLDER ZIP...
      The window's Year Scan (beta!): reads every file of each ZIP (a path inside
      FOLDER) for the latest year from 1980 to 1999 and prints Filename and the New
      Filename it proposes (the zip's name lower-cased, _(year) put before ".zip": a
      name in the zip's own folder), empty when no year was found. Changes nothing.
)",
         RunYearScan},
    };
    return commands;
}

} // namespace qm
