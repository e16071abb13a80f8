#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The zip list: one row per zip of the zip folder, filled from the disk and scanned against
// the catalogue. The rows are the store of scan results that later commands read.
//
// Columns (kZipListColumns): 0 colour, 1 Filename (path relative to zipFolder), 2 New
// Filename ("perfect!", "no good matches" or the best game's name), 3 Score, 4 == matched,
// 5 xx missing, 6 ?? extra. A listed, unscanned row is black with columns 2 to 6 empty.
//
// The commands work on app.zipList and its records (zipRecords, one per row by row id: the
// zip's path, the scan's game, score, counts and colour), and on zipFolder, zipCount and
// recursiveZipScan; the window mirrors its "Recursive" check box into recursiveZipScan.
// Scanning runs the window's matcher (ZipMatcher), whose candidate table and counters keep
// the last row's results.
#include "matching/ZipEntryMatch.h"
#include "matching/ZipMatcher.h"
#include "platform/ListControl.h"
#include "util/IndexIterator.h"
#include "util/PathList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

struct ViewState;
struct Workspace;
class DatCatalog;
class IgnoreList;
class Progress;
class StopRequest;
class Ui;

enum ZipListColumn {
    kZipColour = 0,
    kZipFilename = 1,
    kZipNewFilename = 2,
    kZipScore = 3,
    kZipMatched = 4,
    kZipMissing = 5,
    kZipExtra = 6,
};

inline constexpr const char* kPerfectText = "perfect!";
inline constexpr const char* kNoGoodMatchesText = "no good matches";

// Empties the zip list and lists the zips of zipFolder again (its sub-folders too when
// app.recursiveZipScan), sorted by full path without regard to case; sets zipCount. Never scans.
// A folder whose subfolders lie too deep to be listed is named through `ui`
// (TooDeepMessage), when one is given.
void ListZips(Workspace& app, Ui* ui = nullptr);

// Listing in two steps, so that the walk over the disk may run on a worker thread: the
// zips of a folder (relative paths, in list order) and the folders not descended into.
struct ZipListing {
    PathList paths;
    std::vector<std::string> notDescended;
    bool stopped = false; // the walk was stopped: the paths are those found until then
};
// Walks `zipFolder` (ending in a separator; empty lists nothing); any thread.
ZipListing ListZipFolder(const std::string& zipFolder, bool recursive,
                         const StopRequest* stop = nullptr);
// Fills the zip list with a listing of zipFolder, as ListZips does; the window's thread.
void ShowZipListing(Workspace& app, const ZipListing& listing, Ui* ui = nullptr);

// The record of a zip-list row, made from its Filename when the row has none yet: for the
// commands that write into it.
struct ZipRecord;
ZipRecord& ZipRecordOf(Workspace& app, int row);
// The record of a row, or null when it has none yet (a row added by hand): for readers,
// which change nothing.
const ZipRecord* FindZipRecord(const Workspace& app, int row);
// A row's zip, relative to the zip folder: its Filename.
std::string ZipPathAt(const Workspace& app, int row);
// Writes a row's cells from its record and the name of the game it names (used when
// record.named).
void WriteZipRow(Workspace& app, int row, std::string_view gameName);
// The New Filename a row shows: "", "no good matches", "perfect!" or the game's name.
std::string NewFilenameText(const Workspace& app, int row);
// The game a row names; empty when it names none (not scanned, or no good matches).
std::string RowGameName(const Workspace& app, int row);
// Makes a row name another game ("Switch to this zip?"), in its record and its New Filename.
void SetRowGame(Workspace& app, int row, const std::string& gameName);
// The name of the game a row's zip is measured against in the contents view (the part
// after any separator); empty when it has none.
std::string ContentsGameName(const Workspace& app, int row);

// Scans one row: runs ScanZip on its Filename and writes the New Filename, the counts and
// the colour into the row. With a progress window its lines show what is being scanned.
void ScanRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress = nullptr);

// Scans every selected row, in row order, under the progress window. The zips' directories
// are read ahead on matcher.readAheadWorkers threads; everything else happens here. When
// `stop` is requested the scan ends after the zip it is in; the rows done keep their results.
void ScanSelected(Workspace& app, ZipMatcher& matcher, Progress& progress,
                  const StopRequest* stop = nullptr);

// A scan in two steps: ComputeScan reads and matches the zips and only reads the catalogue
// and the ignore list, so it may run on a worker thread; ScanApplier writes each outcome
// into its row, record and game on the window's thread.
struct ScanItem {
    RowId row = kNoRow;
    std::string path; // relative to the zip folder
};
// A zip of a ZipRowList: its row and its path, which the list holds.
struct ZipRowRef {
    RowId row = kNoRow;
    std::string_view path; // relative to the zip folder
};
// Zips in the order to work on them, their paths in one block: a scan of 100,000 zips holds
// their names once more, not a string each.
class ZipRowList {
public:
    void Add(RowId row, std::string_view path) {
        paths_.Add(path);
        rows_.push_back(row);
    }
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    ZipRowRef operator[](size_t index) const { return {rows_[index], paths_[index]}; }
    const PathList& paths() const { return paths_; }
    void Reserve(size_t zips, size_t pathBytes) {
        rows_.reserve(zips);
        paths_.Reserve(zips, pathBytes);
    }

    using const_iterator = IndexIterator<ZipRowList>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::vector<RowId> rows_;
    PathList paths_;
};
struct ScanInputs {
    std::string zipFolder;
    ZipRowList zips; // in the order to scan
    int readAheadWorkers = 2;
};
struct ScanOutcome {
    RowId row = kNoRow;
    std::string path;
    ZipScore score;
    int gameIndex = -1; // the best candidate, when the score is above 10
    std::string gameName;
    ZipMatcher::ScanResult result; // what to leave on the game
    Status readStatus;             // why the zip could not be read, if it could not
};
// How far a scan got, and the entries of the zip it scanned last (the current zip).
struct ScanEnd {
    size_t done = 0;
    size_t total = 0;
    bool stopped = false;
    ZipEntryTable lastEntries;
    std::string lastZipName;
};

// The selected rows, in row order, as a scan's inputs.
ScanInputs SelectedScanInputs(const Workspace& app, int readAheadWorkers);

// Scans the zips in order under the progress window ("Scanning files, hang on...", then
// "Scanning files..." and each zip) and hands each outcome to `done`. Stops before the next
// zip when `stop` is requested.
ScanEnd ComputeScan(const ScanInputs& inputs, const DatCatalog& catalog,
                    const IgnoreList& ignoreList, Progress& progress, const StopRequest* stop,
                    const std::function<void(ScanOutcome& outcome)>& done);

// Scans one zip with `matcher` (one that may only read the catalogue) into an outcome for
// ScanApplier; any thread.
ScanOutcome ScanOneZip(ZipMatcher& matcher, RowId row, const std::string& path);

// Writes outcomes into the zip list: the row found by its id (a row gone meanwhile is left
// out), its record, and the result code on its game.
class ScanApplier {
public:
    explicit ScanApplier(Workspace& app);
    ~ScanApplier();
    void Apply(const ScanOutcome& outcome);
    // The last zip scanned becomes the current zip.
    void Finish(ScanEnd& end);

private:
    class Marks;
    Workspace& app_;
    std::unique_ptr<Marks> marks_;
};

// "Stopped: 120 of 20000 zips done"
std::string StoppedText(size_t done, size_t total);

// Selects every row, scans them all, and leaves only the first row selected; the window then
// gives the zip list the keyboard focus.
void ScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress,
             const StopRequest* stop = nullptr);

// ListZips and then ScanAll, with `prepare` (loading the catalogue and the ignore list) run
// on a thread of its own meanwhile: listing the folder and reading the zips' directories
// need neither. `prepare` must touch nothing of the zip list. Its messages come first, then
// the listing's, as when one followed the other; when it returns false nothing is scanned,
// the listing says nothing, and false is returned. What `prepare` throws is thrown here.
bool ListAndScanAll(Workspace& app, int readAheadWorkers, Progress& progress, Ui& ui,
                    const StopRequest* stop, const std::function<bool()>& prepare);

} // namespace qm
