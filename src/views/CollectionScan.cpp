// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CollectionScan.h"

#include "catalogue/FolderLister.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/Processors.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/Workspace.h"
#include "zip/ZipDirectoryReadAhead.h"

#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace qm {

namespace {

// Whether the first game of that name carries the mark. A scan of many rows asks once per
// row, so it looks names up in a table made once instead of walking the catalogue. Only a
// name that some marked game has can be marked: the table holds the first game of each
// such name, and is empty in a catalogue without marks.
class MarkLookup {
public:
    explicit MarkLookup(const DatCatalog& catalog, bool indexed)
        : catalog_(catalog), indexed_(indexed) {
        if (!indexed)
            return;
        std::unordered_set<std::string_view> markedNames;
        for (const auto& [index, game] : catalog.games)
            if (game.flags & DatGameMarked)
                markedNames.insert(game.name);
        if (markedNames.empty())
            return;
        for (const auto& [index, game] : catalog.games)
            if (markedNames.count(game.name))
                firstByName_.emplace(game.name, &game); // keeps the first of equal names
    }
    bool IsMarked(const std::string& name) const {
        const DatGame* game = nullptr;
        if (!indexed_) {
            for (const auto& [index, candidate] : catalog_.games)
                if (candidate.name == name) {
                    game = &candidate;
                    break;
                }
        } else if (auto found = firstByName_.find(name); found != firstByName_.end()) {
            game = found->second;
        }
        return game && (game->flags & DatGameMarked);
    }

private:
    const DatCatalog& catalog_;
    const bool indexed_;
    std::unordered_map<std::string_view, const DatGame*> firstByName_;
};

// The outcome of one zip scanned by `matcher`.
void TakeOutcome(const ZipMatcher& matcher, RowId row, const std::string& path,
                 const ZipScore& score, ScanOutcome& outcome) {
    outcome.row = row;
    outcome.path = path;
    outcome.score = score;
    outcome.result = matcher.LastResult();
    outcome.readStatus = matcher.lastReadStatus();
    outcome.gameIndex = -1;
    outcome.gameName.clear();
    if (score.score > 10) {
        outcome.gameIndex = matcher.BestCandidate().gameIndex;
        outcome.gameName = matcher.BestCandidate().gameName;
    }
}

// Writes one outcome into its row's record and cells.
void WriteOutcome(Workspace& app, int row, const ScanOutcome& outcome, const MarkLookup& marks,
                  const ZipMatcher* matcher);

} // namespace

ZipListing ListZipFolder(const std::string& zipFolder, bool recursive, const StopRequest* stop) {
    ZipListing listing;
    if (zipFolder.empty())
        return listing;
    FolderLister lister;
    lister.ClearFolders();
    lister.ClearFiles();
    lister.SetStop(stop);
    lister.List(zipFolder, recursive);
    listing.paths = lister.RelativeFilePaths("*.zip", zipFolder);
    listing.stopped = StopRequested(stop);
    listing.notDescended = lister.notDescended();
    return listing;
}

void ShowZipListing(Workspace& app, const ZipListing& listing, Ui* ui) {
    app.zipList.DeleteAllItems();
    app.zipRecords.clear();
    app.zipCount = 0;
    if (ui)
        for (const std::string& folder : listing.notDescended)
            ui->ShowWarning(TooDeepMessage + folder);
    app.zipList.Reserve(static_cast<int>(listing.paths.size()));
    for (const std::string_view path : listing.paths) {
        const int row =
            app.zipList.AddItem({ColourText(RowColour::Unknown), path, "", "", "", "", ""});
        app.zipRecords.Make(app.zipList.GetItemId(row));
        ++app.zipCount;
    }
}

void ListZips(Workspace& app, Ui* ui) {
    ShowZipListing(app, ListZipFolder(app.zipFolder, app.recursiveZipScan), ui);
}

void ScanRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress) {
    const std::string path = ZipPathAt(app, row);
    if (progress)
        progress->SetText("Scanning files...", path);
    const ZipScore score = matcher.ScanZip(path);
    ScanOutcome outcome;
    TakeOutcome(matcher, app.zipList.GetItemId(row), path, score, outcome);
    WriteOutcome(app, row, outcome, MarkLookup(app.catalog, false), &matcher);
}

namespace {

void WriteOutcome(Workspace& app, int row, const ScanOutcome& outcome, const MarkLookup& marks,
                  const ZipMatcher* matcher) {
    ZipRecord& record = ZipRecordOf(app, row);
    const ZipScore& result = outcome.score;
    record = ZipRecord();
    record.scanned = true;
    record.score = result;
    app.zipRecords.SetReadStatus(app.zipList.GetItemId(row), outcome.readStatus);
    if (outcome.result.decided && !matcher) {
        // A matcher on another thread left the code for this thread to put on the game.
        if (auto game = app.catalog.games.find(outcome.result.gameIndex);
            game != app.catalog.games.end())
            SetScanResult(game->second, outcome.result.code);
    }
    if (result.score <= 10) {
        record.colour = RowColour::Unknown;
    } else {
        record.gameIndex = outcome.gameIndex;
        record.named = !outcome.gameName.empty();
        if (auto game = app.catalog.games.find(record.gameIndex); game != app.catalog.games.end())
            record.resultCode = ScanResultOf(game->second);
        const bool clean = result.missing == 0 && result.extra == 0;
        const std::string_view path = app.zipList.ItemText(row, kZipFilename);
        record.colour = RowColour::None;
        if (clean && result.score < 100 && path != outcome.gameName)
            record.colour = RowColour::Differs;
        else if (result.missing > 0 && result.extra == 0)
            record.colour = RowColour::Missing;
        else if (result.missing == 0 && result.extra > 0)
            record.colour = RowColour::Extra;
        else if (result.missing > 0 && result.extra > 0)
            record.colour = RowColour::Both;
        else if (clean && result.score == 100) {
            record.perfect = FileNamePart(path) == outcome.gameName;
            record.colour = record.perfect ? RowColour::Perfect : RowColour::Rename;
        }
        record.marked = marks.IsMarked(outcome.gameName);
    }
    WriteZipRow(app, row, outcome.gameName);
}

} // namespace

ZipRecord& ZipRecordOf(Workspace& app, int row) {
    const RowId id = app.zipList.GetItemId(row);
    // A row added by hand (one zip named on the command line) is a listed zip too.
    return app.zipRecords.Make(id);
}

const ZipRecord* FindZipRecord(const Workspace& app, int row) {
    return app.zipRecords.Find(app.zipList.GetItemId(row));
}

std::string ZipPathAt(const Workspace& app, int row) {
    return app.zipList.GetItemText(row, kZipFilename);
}

std::string NewFilenameText(const Workspace& app, int row) {
    return app.zipList.GetItemText(row, kZipNewFilename);
}

std::string RowGameName(const Workspace& app, int row) {
    const ZipRecord* record = FindZipRecord(app, row);
    if (!record || !record->scanned || !record->named)
        return "";
    if (record->perfect)
        return std::string(FileNamePart(app.zipList.ItemText(row, kZipFilename)));
    return app.zipList.GetItemText(row, kZipNewFilename);
}

void WriteZipRow(Workspace& app, int row, std::string_view gameName) {
    const ZipRecord& record = ZipRecordOf(app, row);
    ListControl& list = app.zipList;
    if (!record.scanned) {
        list.SetItemTexts(row, {{kZipNewFilename, ""},
                                {kZipScore, ""},
                                {kZipMatched, ""},
                                {kZipMissing, ""},
                                {kZipExtra, ""},
                                {kZipColour, ColourText(RowColour::Unknown)}});
        return;
    }
    std::string colour = ColourText(record.colour);
    if (record.marked)
        colour = FormatColourText(ParseColourText(colour) | kMarkedTint);
    // One rewrite of the row for all its cells.
    list.SetItemTexts(row,
                      {{kZipScore, StrFormat("%d", record.score.score)},
                       {kZipMatched, StrFormat("%d", record.score.matched)},
                       {kZipMissing, StrFormat("%d", record.score.missing)},
                       {kZipExtra, StrFormat("%d", record.score.extra)},
                       {kZipNewFilename, record.perfect ? std::string_view(kPerfectText)
                                         : record.named ? gameName
                                                        : std::string_view(kNoGoodMatchesText)},
                       {kZipColour, colour}});
}

void SetRowGame(Workspace& app, int row, const std::string& gameName) {
    ZipRecord& record = ZipRecordOf(app, row);
    record.scanned = true;
    record.named = !gameName.empty();
    record.perfect = false;
    app.zipList.SetItemText(row, kZipNewFilename, gameName);
}

std::string ContentsGameName(const Workspace& app, int row) {
    const std::string gameName = RowGameName(app, row);
    size_t separator = gameName.find_last_of("/\\");
    return separator == std::string::npos ? gameName : gameName.substr(separator + 1);
}

ScanInputs SelectedScanInputs(const Workspace& app, int readAheadWorkers) {
    ScanInputs inputs;
    inputs.zipFolder = app.zipFolder;
    inputs.readAheadWorkers = readAheadWorkers;
    // Sized first: 100,000 paths grown step by step would be copied and held twice over.
    size_t zips = 0;
    size_t bytes = 0;
    for (int row = app.zipList.GetNextSelected(); row >= 0;
         row = app.zipList.GetNextSelected(row)) {
        ++zips;
        bytes += app.zipList.ItemText(row, kZipFilename).size();
    }
    inputs.zips.Reserve(zips, bytes);
    for (int row = app.zipList.GetNextSelected(); row >= 0; row = app.zipList.GetNextSelected(row))
        inputs.zips.Add(app.zipList.GetItemId(row), app.zipList.ItemText(row, kZipFilename));
    return inputs;
}

namespace {

bool OneProcessor() {
    return UsableProcessors() < 2;
}

// The zips' directories are read on workers ahead of the zip being matched, which are
// matched in list order, so results and messages come as they always did. On one processor
// workers would only take turns with the matching, each turn a switch: the directories are
// then read as they are asked for, many at a time where the system can.
std::unique_ptr<ZipDirectoryReadAhead>
StartReadAhead(const ScanInputs& inputs, const ZipFolder& folder, size_t earlyBytes = 0) {
    // The inputs' paths outlive the read-ahead.
    return std::make_unique<ZipDirectoryReadAhead>(
        folder, inputs.zips.paths(), OneProcessor() ? 0 : inputs.readAheadWorkers,
        ZipDirectoryReadAhead::kDefaultDepth, earlyBytes);
}

// While the catalogue still loads, the directories are read on and kept in about this much:
// the records of some 50,000 zips of twenty files each. Only where a second processor can
// do it: on one, the reading would only take turns with the loading, and keeping the
// directories costs more than it saves.
size_t EarlyDirectoryBytes() {
    return OneProcessor() ? 0 : size_t{64} << 20;
}

ScanEnd ScanReadAhead(const ScanInputs& inputs, const DatCatalog& catalog,
                      const IgnoreList& ignoreList, Progress& progress, const StopRequest* stop,
                      const std::function<void(ScanOutcome& outcome)>& done,
                      ZipDirectoryReadAhead& readAhead) {
    ScanEnd end;
    end.total = inputs.zips.size();
    ZipMatcher matcher(catalog, ignoreList, end.lastEntries, end.lastZipName, inputs.zipFolder);
    progress.Show("Scanning files, hang on...", "");
    ScanOutcome outcome;
    std::string path;
    for (const ZipRowRef item : inputs.zips) {
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        path.assign(item.path);
        progress.SetText("Scanning files...", path);
        Status status;
        const ZipDirectory& directory = readAhead.Next(status);
        const ZipScore score = matcher.ScanZip(path, directory, status);
        TakeOutcome(matcher, item.row, path, score, outcome);
        done(outcome);
        ++end.done;
    }
    progress.Close();
    return end;
}

} // namespace

ScanEnd ComputeScan(const ScanInputs& inputs, const DatCatalog& catalog,
                    const IgnoreList& ignoreList, Progress& progress, const StopRequest* stop,
                    const std::function<void(ScanOutcome& outcome)>& done) {
    // The folder is held open for this scan only: opened again, a folder replaced meanwhile
    // is the one read.
    const ZipFolder folder(inputs.zipFolder);
    return ScanReadAhead(inputs, catalog, ignoreList, progress, stop, done,
                         *StartReadAhead(inputs, folder));
}

ScanOutcome ScanOneZip(ZipMatcher& matcher, RowId row, const std::string& path) {
    ScanOutcome outcome;
    const ZipScore score = matcher.ScanZip(path);
    TakeOutcome(matcher, row, path, score, outcome);
    return outcome;
}

class ScanApplier::Marks : public MarkLookup {
public:
    using MarkLookup::MarkLookup;
};

ScanApplier::ScanApplier(Workspace& app)
    : app_(app), marks_(std::make_unique<Marks>(app.catalog, true)) {}

ScanApplier::~ScanApplier() = default;

void ScanApplier::Apply(const ScanOutcome& outcome) {
    const int row = app_.zipList.FindItem(outcome.row);
    if (row < 0)
        return;
    WriteOutcome(app_, row, outcome, *marks_, nullptr);
}

void ScanApplier::Finish(ScanEnd& end) {
    if (end.done == 0)
        return;
    app_.zipEntries = std::move(end.lastEntries);
    app_.currentZipName = std::move(end.lastZipName);
}

std::string StoppedText(size_t done, size_t total) {
    return StrFormat("Stopped: %zu of %zu zips done", done, total);
}

void ScanSelected(Workspace& app, ZipMatcher& matcher, Progress& progress,
                  const StopRequest* stop) {
    ScanInputs inputs = SelectedScanInputs(app, matcher.readAheadWorkers);
    ScanApplier applier(app);
    ScanEnd end = ComputeScan(inputs, app.catalog, app.ignoreList, progress, stop,
                              [&](ScanOutcome& outcome) { applier.Apply(outcome); });
    applier.Finish(end);
}

namespace {

void SelectFirstRowOnly(ListControl& list) {
    list.ClearSelection();
    if (list.GetItemCount() > 0)
        list.SetSelected(0, true);
}

} // namespace

void ScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress, const StopRequest* stop) {
    app.zipList.SelectAll();
    ScanSelected(app, matcher, progress, stop);
    SelectFirstRowOnly(app.zipList);
}

bool ListAndScanAll(Workspace& app, int readAheadWorkers, Progress& progress, Ui& ui,
                    const StopRequest* stop, const std::function<bool()>& prepare) {
    bool prepared = false;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            prepared = prepare();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    std::thread preparing;
    try {
        preparing = std::thread(run);
    } catch (const std::system_error&) {
        run(); // no thread to spare: one after the other
    }
    // Joined however the listing ends, so that nothing it uses goes away under it.
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable())
                thread.join();
        }
    } join{preparing};

    const ZipListing listing = ListZipFolder(app.zipFolder, app.recursiveZipScan, stop);
    ShowZipListing(app, listing, nullptr);
    app.zipList.SelectAll();
    const ScanInputs inputs = SelectedScanInputs(app, readAheadWorkers);
    const ZipFolder folder(inputs.zipFolder);
    const std::unique_ptr<ZipDirectoryReadAhead> readAhead =
        StartReadAhead(inputs, folder, EarlyDirectoryBytes());

    if (preparing.joinable())
        preparing.join();
    if (failure)
        std::rethrow_exception(failure);
    if (!prepared)
        return false;
    for (const std::string& tooDeep : listing.notDescended)
        ui.ShowWarning(TooDeepMessage + tooDeep);
    ScanApplier applier(app);
    ScanEnd end = ScanReadAhead(
        inputs, app.catalog, app.ignoreList, progress, stop,
        [&](ScanOutcome& outcome) { applier.Apply(outcome); }, *readAhead);
    applier.Finish(end);
    SelectFirstRowOnly(app.zipList);
    return true;
}

} // namespace qm
