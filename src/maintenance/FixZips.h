#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Fix Zipfile": rebuilds a zip that nearly matches a catalogue game into an exact copy of
// it. Every file the game lists is taken by its CRC-32 from the zip itself, then from the
// update pack, and a missing FILE_ID.DIZ is generated; the new zip holds exactly those
// files, in the catalogue's order, under its names and dates (the catalogue's folders as
// folder entries), and takes the catalogue's name. A file of the zip whose content the new
// zip will not hold goes only after a question that names it.
//
// Nothing is unpacked to disk: small files are held in memory, larger ones are copied
// straight from the zip they were found in when the new zip is written, so two files of one
// bare name (README and DOCS\README) cannot overwrite each other, no catalogue name ever
// becomes a path, and memory stays bounded whatever the entries' sizes. The new zip goes
// through ZipRebuild: it replaces the old one only when it was written and read back whole,
// holds every file of the old one that was not given up, and the old zip is still the file
// that was read; otherwise the old zip stays byte for byte and the user reads "Error
// writing zip file! " with its path and why.
#include "util/Status.h"
#include "views/CollectionScan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

struct Workspace;
class DatCatalog;
class IgnoreList;
class Progress;
class StopRequest;
class Ui;

// The update pack, inside the folder the user chose.
inline constexpr const char* kUpdatePackName = "DIRE6duveruDavu.zar";
inline constexpr const char* kUpdatePackQuestion = "Where's your update packs?";
// The question before files of the zip are dropped: this text's first line, the zip's path,
// the files (at most kUnknownFilesNamed of them, then how many more), and the rest.
std::string UnknownFilesQuestion(const std::string& zipPath, const std::vector<std::string>& files);
inline constexpr size_t kUnknownFilesNamed = 20;
inline constexpr const char* kUnzipErrorText =
    "Ack.  An unzip error occurred. This zip file might be old and compressed with Shrink "
    "based compression. \t\t\t\t\r\nYou should try to refresh/recompress this zip file with "
    "winRAR or similar and try again.";
// A catalogue file whose name would leave the zip (a ".." part, an absolute name, a
// drive): the fix of that zip stops, followed by the name.
inline constexpr const char* kUnsafeDatNameText = "Error, unsafe file name in dat file! ";

// What became of one zip.
enum class FixResult {
    Fixed,       // rebuilt (or, in a dry run, every file was found)
    LowScore,    // the match scored 30 or less: left alone
    UnknownKept, // the unknown-files question was answered No
    FileMissing, // a file is neither in the zip nor in the update pack: left alone
    Failed,      // a message said why; the zip is as it was
    Stopped,     // the user stopped the run while this zip was rebuilt: it is as it was
};

struct FixOutcome {
    int row = -1;
    std::string filename; // the Filename before the fix
    std::string gameName; // the best candidate, empty when nothing matched
    FixResult result = FixResult::Failed;
    bool renamed = false; // the zip took the game's name (would take it, in a dry run)
    std::string message;  // Failed: the first message shown about this zip
};

// Files up to this size are held in memory between finding and writing, as long as all
// held together stay within kFixHoldTotal; larger ones are read again from their zip.
inline constexpr uint64_t kFixHoldSize = 16u << 20;
inline constexpr uint64_t kFixHoldTotal = 64u << 20;

// One file the rebuilt zip must hold.
struct WantedFile {
    std::string name; // from the catalogue, "\\" between folders; a folder ends in one
    uint32_t crc = 0;
    uint64_t size = 0;
    uint32_t dosDateTime = 0;
    bool found = false;
    bool held = false; // `data` holds the file (or it was generated)
    std::string data;
    // Where it was found when it is not held: the zip and the entry's place in its
    // directory (counted from 0).
    std::string sourceZip;
    size_t sourceIndex = 0;
    bool utf8Name = false; // the entry found has this very name, flagged as UTF-8
};

// Finds every wanted file not yet found, and not a folder, in the first entry of the zip
// (in directory order) that holds data with its CRC-32 and size; names are not compared.
// One walk over the zip; each entry that serves is read once, CRC-checked, and held when
// `hold` and it fits (kFixHoldSize, within kFixHoldTotal with `heldSoFar`). An entry that
// cannot be read shows kUnzipErrorText and finds nothing. A zip that cannot be opened finds
// nothing. Returns how many files were found.
// Once `stop` (may be null) is requested the walk ends within a piece of the entry it reads.
int FetchFileByCrc(const std::string& zipPath, std::vector<WantedFile>& wanted, Ui& ui,
                   bool hold = true, uint64_t* heldSoFar = nullptr,
                   const StopRequest* stop = nullptr);

// The files of the zip whose content (CRC-32 and size) none of the found wanted files has:
// what a fix would drop, as the lists name them.
std::vector<std::string> FilesAFixDrops(const std::string& zipPath,
                                        const std::vector<WantedFile>& wanted);

// Rebuilds zipFolder + zipName as game `gameIndex` of the catalogue, which it only reads.
// When every file is found and the zip holds files the rebuilt zip will not, the
// unknown-files question names them first. With `dryRun` every file is looked for, but
// nothing is written. `message` receives the first message shown when the result is
// Failed. Once `stop` is requested the fix ends within a piece of a long entry (Stopped):
// the zip byte for byte as it was, no work file, no message.
FixResult FixZip(const DatCatalog& catalog, const std::string& zipFolder, int gameIndex,
                 const std::string& zipName, const std::string& updatePack, Ui& ui,
                 bool dryRun = false, std::string* message = nullptr,
                 const StopRequest* stop = nullptr);

// The command in two steps, so that the work may run on a worker thread: ComputeFix takes
// the zips, only reads the catalogue and the ignore list and changes the files; FixApplier
// writes each zip's new name and scan into its row on the window's thread.
struct FixInputs {
    std::string zipFolder;
    std::vector<ScanItem> zips; // in row order
    std::string updatePack;     // the update pack's full path
    bool dryRun = false;
};
// What became of one zip, for its row.
struct FixStep {
    RowId row = kNoRow;
    FixOutcome outcome;
    ZipMatcher::ScanResult firstScan; // what the scan before the fix leaves on the game
    bool rescanned = false;
    ScanOutcome scan; // the scan after the fix, under the new name
};
struct FixEnd {
    size_t done = 0; // zips taken up to the end; a zip stopped inside is not done
    size_t total = 0;
    bool stopped = false;
    ZipEntryTable lastEntries; // of the zip scanned last
    std::string lastZipName;
};

// The selected rows, in row order, and the update pack in `updatePackFolder`.
FixInputs SelectedFixInputs(Workspace& app, const std::string& updatePackFolder, bool dryRun);

// For every zip, in order: scans it, fixes it when it scores above 30, renames it to its
// game's name when that name is free, scans it again, and hands the step to `done`. Ends
// before the next zip, or inside a rebuild, once `stop` is requested.
FixEnd ComputeFix(const FixInputs& inputs, const DatCatalog& catalog, const IgnoreList& ignoreList,
                  Ui& ui, Progress& progress, const StopRequest* stop,
                  const std::function<void(FixStep& step)>& done);

class FixApplier {
public:
    explicit FixApplier(Workspace& app);
    // A row gone meanwhile is left out.
    void Apply(const FixStep& step);
    // The zip scanned last becomes the current zip.
    void Finish(FixEnd& end);

private:
    Workspace& app_;
    ScanApplier scans_;
};

// Asks for the update pack folder when `updatePackFolder` is empty (kept for the rest of
// the run); false when the user cancels.
bool AskUpdatePackFolder(std::string& updatePackFolder, Ui& ui);

// The command on the calling thread: the folder question, then ComputeFix over the
// selected zip-list rows and their apply steps. Returns the rows it took up, in row order.
std::vector<FixOutcome> FixSelectedZips(Workspace& app, std::string& updatePackFolder, Ui& ui,
                                        Progress& progress, bool dryRun = false,
                                        const StopRequest* stop = nullptr);

} // namespace qm
