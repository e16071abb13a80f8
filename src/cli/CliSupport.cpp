// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliSupport.h"

#include "app/CMainApp.h"
#include "cli/CliStop.h"
#include "cli/ListPrinter.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "platform/TerminalProgress.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"
#include "views/ZipContents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

// This is a linear search over the flags, so their order and any duplicates make no difference.
bool HasFlag(const Options& options, const std::string& flag) {
    for (const auto& f : options.flags)
        if (f == flag)
            return true;
    return false;
}

// The reference points into options, so it stays valid only as long as options does.
const std::string& Required(const Options& options, const std::string& name) {
    auto it = options.values.find(name);
    if (it == options.values.end())
        throw UsageError(options.command + " needs " + name);
    return it->second;
}

// The folder is returned as a copy because a "/" may be appended to it.
std::string RequiredFolder(const Options& options, const std::string& name) {
    std::string folder = Required(options, name);
    // A link loop, an overlong path or a parent that cannot be entered is said, not thrown.
    struct stat info {};
    // stat follows symbolic links, so a link that leads to a folder is accepted as a folder.
    if (::stat(folder.c_str(), &info) != 0) {
        // ENOENT and ENOTDIR mean the path does not exist and give "no such folder". Other errors,
        // such as ELOOP, ENAMETOOLONG or EACCES, are reported with the system's own text.
        if (errno != ENOENT && errno != ENOTDIR)
            throw UsageError("cannot use folder " + folder + ": " + std::strerror(errno));
        throw UsageError("no such folder: " + folder);
    }
    if (!S_ISDIR(info.st_mode))
        throw UsageError("no such folder: " + folder);
    // An empty value has already failed stat with ENOENT, so back() always has a character to read
    // here.
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool LoadCatalogue(CMainApp& app, const std::string& datPath, Ui& ui) {
    app.datPath = datPath;
    // The catalogue load shows no progress.
    NullProgress progress;
    return LoadDat(app, ui, progress).ok();
}

// The order of precedence is --no-ignore, then --ignore FILE, then the list beside the program.
// app.programFolder must already be set, and both callers set it before calling this.
void SetUpIgnoreList(CMainApp& app, const Options& options, Ui& ui) {
    if (HasFlag(options, "--no-ignore")) {
        app.ignoreList.useIgnoreList = false;
        return;
    }
    auto file = options.values.find("--ignore");
    if (file != options.values.end()) {
        app.ignoreList.LoadIgnoreList(file->second, ui);
        return;
    }
    // The window's list, made from the installed default at the first start.
    IgnoreList::ProvideIgnoreFile(app.programFolder);
    app.ignoreList.LoadIgnoreList(IgnoreList::PathIn(app.programFolder), ui);
}

bool ScanCollection(CMainApp& app, const Options& options, const std::string& programFolder,
                    Ui& ui) {
    const std::string& dat = Required(options, "--dat");
    const std::string folder = RequiredFolder(options, "--zips");
    app.programFolder = programFolder;
    app.zipList.SetHeadings(kZipListColumns);
    app.zipFolder = folder;
    app.recursiveZipScan = HasFlag(options, "--recursive");
    // A long scan shows how far it got on a terminal; redirected output never sees it. The
    // count is known when the scan begins, after the listing.
    class CountedProgress : public Progress {
    public:
        explicit CountedProgress(const int& count) : count_(count) {}
        void Show(const std::string& line1, const std::string& line2) override {
            terminal_.SetTotal(static_cast<size_t>(count_));
            terminal_.Show(line1, line2);
        }
        void SetText(const std::string& line1, const std::string& line2) override {
            terminal_.SetText(line1, line2);
        }
        void Close() override { terminal_.Close(); }

    private:
        // This is a reference, not a copy, so that later changes to the count are seen.
        const int& count_;
        TerminalProgress terminal_;
    } progress(app.zipCount);
    // Ctrl+C ends the listing and the scan after the zip they are in.
    CatchStopSignals();
    // The catalogue loads while the folder is listed and the first directories are read.
    return ListAndScanAll(app, ZipMatcher::kDefaultReadAheadWorkers, progress, ui, &CliStop(), [&] {
        if (!LoadCatalogue(app, dat, ui))
            return false;
        SetUpIgnoreList(app, options, ui);
        return true;
    });
}

// total counts every record and done counts only those marked scanned. For example, a stop after 3
// of 10 zips gives done 3 and total 10.
ScanStop ScanCollectionStop(const CMainApp& app) {
    ScanStop stop;
    stop.stopped = CliStop().Requested();
    stop.total = app.zipRecords.size();
    app.zipRecords.ForEach(
        [&stop](RowId, const ZipRecord& record) { stop.done += record.scanned ? 1 : 0; });
    return stop;
}

void PrintScannedRows(const CMainApp& app) {
    // printed.rows is indexed by list row number, so each row that is kept is the collected row of
    // the same number. The rows are moved out rather than copied.
    PrintedList printed = CollectRows(app.zipList);
    std::vector<std::vector<std::string>> scanned;
    for (int row = 0; row < app.zipList.GetItemCount(); ++row) {
        const ZipRecord* record = app.zipRecords.Find(app.zipList.GetItemId(row));
        if (record && record->scanned)
            scanned.push_back(std::move(printed.rows[static_cast<size_t>(row)]));
    }
    printed.rows = std::move(scanned);
    // On a terminal the output is aligned. When output is redirected, it is tab-separated.
    if (isatty(fileno(stdout)))
        PrintAligned(stdout, printed);
    else
        PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
}

bool OpenContents(CMainApp& app, const Options& options, const std::string& programFolder, Ui& ui) {
    const std::string& dat = Required(options, "--dat");
    const std::filesystem::path zip = Required(options, "--zip");
    auto hide = options.values.find("--hide");
    if (hide != options.values.end()) {
        // A trailing comma is added so the last kind is found by the same loop. For example, "crc,
        // missing" yields "crc" and "missing" after Trim, and the empty item in "crc,,missing" is
        // skipped.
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
    if (!LoadCatalogue(app, dat, ui))
        return false;
    SetUpIgnoreList(app, options, ui);

    // A zip list of one row, the zip itself, scanned and double-clicked.
    app.zipList.SetHeadings(kZipListColumns);
    app.fileList.SetHeadings(kFileListColumns);
    std::string folder = zip.parent_path().string();
    // A bare "game.zip" has no parent path, so the folder becomes "./".
    app.zipFolder = folder.empty() ? std::string("./") : folder + "/";
    app.zipList.AddItem({"0x000000", zip.filename().string(), "", "", "", "", ""});
    // The row holds the zip's file name in the second cell and leaves the other cells blank.
    app.zipCount = 1;
    ZipMatcher matcher(app);
    // Row 0 is scanned and then selected, as a double-click would do. Any --game is applied after
    // that and before the contents are opened, so they are matched against that game.
    ScanRow(app, matcher, 0);
    app.zipList.SetSelected(0, true);
    auto game = options.values.find("--game");
    if (game != options.values.end())
        SetRowGame(app, 0, game->second);

    return OpenZipContents(app, matcher, ui).ok();
}

void Print(const ListControl& list) {
    // On a terminal the rows are collected into a copy so they can be aligned. Otherwise they are
    // printed straight from the list.
    if (isatty(fileno(stdout)))
        PrintAligned(stdout, CollectRows(list));
    else
        PrintTabSeparated(stdout, list); // straight from the rows, without a copy of them
    std::fflush(stdout);
}

} // namespace qm
