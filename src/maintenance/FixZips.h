#pragma once
// "Fix Zipfile": rebuilds a zip that nearly matches a catalogue game into an exact copy of
// it. Every file the game lists is taken by its CRC-32 from the zip itself, then from the
// update pack, and a missing FILE_ID.DIZ is generated; the new zip holds exactly those
// files, in the catalogue's order, under its names and dates, and takes the catalogue's
// name. Files the catalogue does not list are dropped (after a question).
//
// Nothing is unpacked to disk: each file is read into memory and written into the new zip
// from there, so two files of one bare name (README and DOCS\README) cannot overwrite each
// other and no catalogue name ever becomes a path. The new zip goes through ZipRebuild:
// it replaces the old one only when it was written and read back whole; otherwise the old
// zip stays byte for byte and the user reads "Error writing zip file! " with its path.
#include "util/Status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct Workspace;
class Progress;
class Ui;
class ZipMatcher;

// The update pack, inside the folder the user chose.
inline constexpr const char* kUpdatePackName = "DIRE6duveruDavu.zar";
inline constexpr const char* kUpdatePackQuestion = "Where's your update packs?";
inline constexpr const char* kUnknownFilesQuestion =
    "Warning, there are unknown files in this zip.\r\nThis operation will delete those files "
    "out of your target zip, and you will lose them.  Are you ok with that?";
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
};

struct FixOutcome {
    int row = -1;
    std::string filename; // the Filename before the fix
    std::string gameName; // the best candidate, empty when nothing matched
    FixResult result = FixResult::Failed;
    bool renamed = false; // the zip took the game's name (would take it, in a dry run)
    std::string message;  // Failed: the first message shown about this zip
};

// One file the rebuilt zip must hold.
struct WantedFile {
    std::string name; // from the catalogue, "\\" between folders; a folder ends in one
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t dosDateTime = 0;
    bool found = false;
    std::string data;
};

// Fills the data of every wanted file not yet found, and not a folder, from the first
// entry of the zip (in directory order) that is no folder and has its CRC-32 and size;
// names are not compared. One walk over the zip, each entry read at most once. An entry
// that cannot be read shows kUnzipErrorText and finds nothing. A zip that cannot be opened
// finds nothing. Returns how many files were found.
int FetchFileByCrc(const std::string& zipPath, std::vector<WantedFile>& wanted, Ui& ui);

// Rebuilds zipFolder + zipName as game `gameIndex` of the catalogue. `entryCount` is the
// zip's directory size as the scan counted it: when the game lists fewer files, the
// unknown-files question comes first. With `dryRun` every file is looked for, but nothing
// is written. `message` receives the first message shown when the result is Failed.
FixResult FixZip(Workspace& app, int gameIndex, const std::string& zipName, int entryCount,
                 const std::string& updatePack, Ui& ui, bool dryRun = false,
                 std::string* message = nullptr);

// The command: asks for the update pack folder when `updatePackFolder` is empty (once per
// run; cancel ends the command), then for every selected zip-list row, in row order,
// scans it, fixes it when it scores above 30, renames it to its game's name when that
// name is free, and scans the row again. Returns the rows it took up, in row order.
std::vector<FixOutcome> FixSelectedZips(Workspace& app, ZipMatcher& matcher,
                                        std::string& updatePackFolder, Ui& ui, Progress& progress,
                                        bool dryRun = false);

} // namespace qm
