#include "views/CollectionScan.h"

#include "catalogue/FolderLister.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/Workspace.h"
#include "zip/ZipDirectoryReadAhead.h"

#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace qm {

namespace {

// The part of a zip-list Filename after its last separator (all of it without one).
std::string FileNamePart(const std::string& filename) {
    size_t slash = filename.find_last_of('/');
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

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
    bool IsMarked(const ZipMatcher& matcher, const std::string& name) const {
        const DatGame* game = nullptr;
        if (!indexed_) {
            const int index = matcher.FindGameByName(name);
            game = index == -1 ? nullptr : &catalog_.games.at(index);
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

void ScanOneRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress,
                const MarkLookup& marks, ZipDirectoryReadAhead* readAhead = nullptr);

} // namespace

namespace {

// Fills the zip list from the folder; the folders too deep to be listed.
std::vector<std::string> FillZipList(Workspace& app) {
    app.zipList.DeleteAllItems();
    app.zipRecords.clear();
    app.zipCount = 0;
    if (app.zipFolder.empty())
        return {};

    FolderLister lister;
    lister.ClearFolders();
    lister.ClearFiles();
    lister.List(app.zipFolder, app.recursiveZipScan);
    lister.FindFilePaths("*.zip");
    std::vector<FileListItem> items = lister.TakeItems();
    app.zipRecords.reserve(items.size());
    const std::string unknown = ColourText(RowColour::Unknown);
    for (FileListItem& item : items) {
        // Only the leading folder goes: the folder's text may occur again deeper down.
        ZipRecord record;
        record.path = RelativeToFolder(item.path, app.zipFolder);
        std::string().swap(item.path); // its room serves the rows to come
        const int row = app.zipList.AddItem({unknown, record.path, "", "", "", "", ""});
        app.zipRecords.emplace(app.zipList.GetItemId(row), std::move(record));
        ++app.zipCount;
    }
    return lister.notDescended();
}

void WarnTooDeep(const std::vector<std::string>& folders, Ui* ui) {
    if (ui)
        for (const std::string& folder : folders)
            ui->ShowWarning(TooDeepMessage + folder);
}

// The directories of `rows` read ahead: the names are the records' paths, which a scan
// leaves where they are.
std::unique_ptr<ZipDirectoryReadAhead> ReadAhead(Workspace& app, const ZipFolder& folder,
                                                 const std::vector<int>& rows, int workers) {
    std::vector<std::string_view> names;
    names.reserve(rows.size());
    for (int row : rows)
        names.push_back(ZipRecordOf(app, row).path);
    return std::make_unique<ZipDirectoryReadAhead>(folder, std::move(names), workers);
}

void ScanRows(Workspace& app, ZipMatcher& matcher, Progress& progress, const std::vector<int>& rows,
              ZipDirectoryReadAhead& readAhead) {
    const MarkLookup marks(app.catalog, true);
    for (int row : rows)
        ScanOneRow(app, matcher, row, &progress, marks, &readAhead);
}

void SelectFirstRowOnly(ListControl& list) {
    list.ClearSelection();
    if (list.GetItemCount() > 0)
        list.SetSelected(0, true);
}

} // namespace

void ListZips(Workspace& app, Ui* ui) {
    WarnTooDeep(FillZipList(app), ui);
}

void ScanRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress) {
    ScanOneRow(app, matcher, row, progress, MarkLookup(app.catalog, false));
}

namespace {

void ScanOneRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress,
                const MarkLookup& marks, ZipDirectoryReadAhead* readAhead) {
    ZipRecord& record = ZipRecordOf(app, row);
    if (progress)
        progress->SetText("Scanning files...", record.path);

    ZipScore result;
    if (readAhead) {
        Status status;
        const ZipDirectory& directory = readAhead->Next(status);
        result = matcher.ScanZip(record.path, directory, status);
    } else {
        result = matcher.ScanZip(record.path);
    }
    // Everything but the path starts afresh. Moved there and back, the path's text ends where
    // it was, where the read-ahead has names of rows still to come.
    ZipRecord scanned;
    scanned.path = std::move(record.path);
    record = std::move(scanned);
    record.scanned = true;
    record.score = result;
    record.readStatus = matcher.lastReadStatus();
    if (result.score <= 10) {
        record.colour = RowColour::Unknown;
    } else {
        const MatchCandidate& best = matcher.BestCandidate();
        record.gameIndex = best.gameIndex;
        record.gameName = best.gameName;
        if (auto game = app.catalog.games.find(best.gameIndex); game != app.catalog.games.end())
            record.resultCode = ScanResultOf(game->second);
        const bool clean = result.missing == 0 && result.extra == 0;
        record.colour = RowColour::None;
        if (clean && result.score < 100 && record.path != record.gameName)
            record.colour = RowColour::Differs;
        else if (result.missing > 0 && result.extra == 0)
            record.colour = RowColour::Missing;
        else if (result.missing == 0 && result.extra > 0)
            record.colour = RowColour::Extra;
        else if (result.missing > 0 && result.extra > 0)
            record.colour = RowColour::Both;
        else if (clean && result.score == 100) {
            record.perfect = FileNamePart(record.path) == record.gameName;
            record.colour = record.perfect ? RowColour::Perfect : RowColour::Rename;
        }
        record.marked = marks.IsMarked(matcher, record.gameName);
    }
    WriteZipRow(app, row);
}

} // namespace

ZipRecord& ZipRecordOf(Workspace& app, int row) {
    const RowId id = app.zipList.GetItemId(row);
    auto found = app.zipRecords.find(id);
    if (found == app.zipRecords.end()) {
        // A row added by hand (one zip named on the command line) is a listed zip too.
        ZipRecord record;
        record.path = app.zipList.GetItemText(row, kZipFilename);
        found = app.zipRecords.emplace(id, std::move(record)).first;
    }
    return found->second;
}

std::string NewFilenameText(const ZipRecord& record) {
    if (!record.scanned)
        return "";
    if (record.perfect)
        return kPerfectText;
    return record.gameName.empty() ? kNoGoodMatchesText : record.gameName;
}

void WriteZipRow(Workspace& app, int row) {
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
    list.SetItemTexts(row, {{kZipScore, StrFormat("%d", record.score.score)},
                            {kZipMatched, StrFormat("%d", record.score.matched)},
                            {kZipMissing, StrFormat("%d", record.score.missing)},
                            {kZipExtra, StrFormat("%d", record.score.extra)},
                            {kZipNewFilename, NewFilenameText(record)},
                            {kZipColour, colour}});
}

void SetRowGame(Workspace& app, int row, const std::string& gameName) {
    ZipRecord& record = ZipRecordOf(app, row);
    record.scanned = true;
    record.gameName = gameName;
    record.perfect = false;
    app.zipList.SetItemText(row, kZipNewFilename, gameName);
}

std::string ContentsGameName(const ZipRecord& record) {
    if (!record.scanned || record.gameName.empty())
        return "";
    size_t separator = record.gameName.find_last_of("/\\");
    return separator == std::string::npos ? record.gameName : record.gameName.substr(separator + 1);
}

void ScanSelected(Workspace& app, ZipMatcher& matcher, Progress& progress) {
    progress.Show("Scanning files, hang on...", "");
    const std::vector<int> rows = app.zipList.GetSelectedRows();
    // The zips' directories are read on workers ahead of the rows, which are matched here in
    // list order, so results and messages come as they always did. The folder is held open
    // for this scan only: opened again, a folder replaced meanwhile is the one read.
    const ZipFolder folder(matcher.zipFolder());
    ScanRows(app, matcher, progress, rows, *ReadAhead(app, folder, rows, matcher.readAheadWorkers));
    progress.Close();
}

void ScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress) {
    ListControl& list = app.zipList;
    list.SelectAll();
    ScanSelected(app, matcher, progress);
    SelectFirstRowOnly(list);
}

bool ListAndScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress, Ui& ui,
                    const std::function<bool()>& prepare) {
    bool prepared = false;
    std::thread preparing;
    try {
        preparing = std::thread([&prepared, &prepare] { prepared = prepare(); });
    } catch (const std::system_error&) {
        prepared = prepare(); // no thread to spare: one after the other
    }
    const std::vector<std::string> tooDeep = FillZipList(app);
    ListControl& list = app.zipList;
    list.SelectAll();
    const std::vector<int> rows = list.GetSelectedRows();
    const ZipFolder folder(matcher.zipFolder());
    std::unique_ptr<ZipDirectoryReadAhead> readAhead =
        ReadAhead(app, folder, rows, matcher.readAheadWorkers);
    if (preparing.joinable())
        preparing.join();
    if (!prepared)
        return false;
    WarnTooDeep(tooDeep, &ui);
    progress.Show("Scanning files, hang on...", "");
    ScanRows(app, matcher, progress, rows, *readAhead);
    progress.Close();
    readAhead.reset();
    SelectFirstRowOnly(list);
    return true;
}

} // namespace qm
