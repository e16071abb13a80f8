#pragma once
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
#include <functional>
#include <string>

namespace qm {

struct ViewState;
struct Workspace;
class Progress;
class Ui;
class ZipMatcher;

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

// The record of a zip-list row, made from its Filename when the row has none yet.
struct ZipRecord;
ZipRecord& ZipRecordOf(Workspace& app, int row);
// Writes a row's cells from its record.
void WriteZipRow(Workspace& app, int row);
// The New Filename a record shows: "", "no good matches", "perfect!" or the game's name.
std::string NewFilenameText(const ZipRecord& record);
// Makes a row name another game ("Switch to this zip?"), in its record and its New Filename.
void SetRowGame(Workspace& app, int row, const std::string& gameName);
// The name of the game a row's zip is measured against in the contents view (the part
// after any separator); empty when it has none.
std::string ContentsGameName(const ZipRecord& record);

// Scans one row: runs ScanZip on its Filename and writes the New Filename, the counts and
// the colour into the row. With a progress window its lines show what is being scanned.
void ScanRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress = nullptr);

// Scans every selected row, in row order, under the progress window. The zips' directories
// are read ahead on matcher.readAheadWorkers threads; everything else happens here.
void ScanSelected(Workspace& app, ZipMatcher& matcher, Progress& progress);

// Selects every row, scans them all, and leaves only the first row selected; the window then
// gives the zip list the keyboard focus.
void ScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress);

// ListZips and then ScanAll, with `prepare` (loading the catalogue and the ignore list) run
// on a thread of its own meanwhile: listing the folder and reading the zips' directories
// need neither. `prepare` touches nothing of the zip list. Its messages come first, then
// the listing's, as when one followed the other; when it returns false nothing is scanned,
// the listing says nothing, and false is returned.
bool ListAndScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress, Ui& ui,
                    const std::function<bool()>& prepare);

} // namespace qm
