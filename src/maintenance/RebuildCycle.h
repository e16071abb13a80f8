#pragma once
// The cycle every command that changes what a zip holds goes through: Unpack the zip into
// the scratch folder, Build the new zip from a list of files there, Replace the old zip
// with it, Clean up. The new zip always goes through ZipRebuild, so it takes the old one's
// place only when it was written, read back and found whole; otherwise the old zip stays
// byte for byte and the user is told.
#include "maintenance/ScratchFolder.h"
#include "util/Status.h"
#include "zip/ZipRebuild.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qm {

class Progress;
class Ui;
struct ZipEntryInfo;

// One file the new zip is to hold.
struct RebuildItem {
    enum class Kind {
        Entry,   // a file unpacked from the old zip: it must go in, with its old data
        Folder,  // a folder entry of the old zip: adds nothing, its files keep their paths
        Outside, // a file from elsewhere (a dropped file): goes in when it is a regular
                 // file that can be opened; a folder or a link adds nothing
    };
    Kind kind = Kind::Entry;
    // Entry and Folder: the name below the scratch folder, "\\" between folders.
    // Outside: the file's full path.
    std::string name;
    // Entry: the CRC-32 and size of every old entry the file stands for. The file added
    // must hold exactly that data, or the new zip would lose an entry (two entries of one
    // name unpack to one file).
    std::vector<std::pair<uint32_t, uint64_t>> data;
};

// The files of the new zip, ordered by a key in ascending byte order (each byte unsigned);
// adding a key that is present already adds nothing new.
class KeepList {
public:
    // An entry of the old zip, under `key`, unpacked at `name` (the entry's own name when
    // empty).
    void AddEntry(const std::string& key, const ZipEntryInfo& entry, const std::string& name = "");
    // A file from outside the old zip, by its full path (also its key).
    void AddOutside(const std::string& path);

    bool Contains(const std::string& key) const { return items_.count(key) != 0; }
    // The items in key order.
    std::vector<RebuildItem> Items() const;

private:
    std::map<std::string, RebuildItem> items_;
};

// Where the new zip goes and how it is shown.
struct RebuildTarget {
    RebuildTarget(std::string path, std::string shownName)
        : path(std::move(path)), shownName(std::move(shownName)) {}

    std::string path;      // the zip replaced or created, full path
    std::string shownName; // what follows "Creating new zip:" on the progress line
    ZipRebuild::Mode mode = ZipRebuild::Mode::Replace;
    // The folder below the scratch folder whose contents become the zip's top level ("\\"
    // between folders, ending in one); empty for the scratch folder itself.
    std::string baseFolder;
    bool ignorePath = false; // every file under its file name alone: a flat zip
};

// "Error writing zip file! ": what the user reads when a new zip could not be written and
// the old one was kept.
inline constexpr const char* kWriteErrorText = "Error writing zip file! ";
// A new zip never replaces a file of its name.
inline constexpr const char* kFileExistsText = "Error, file already exists! ";

class RebuildCycle {
public:
    // `workingFolder` is the program's working folder; `progress` is null for commands
    // that show no progress window.
    RebuildCycle(const std::string& workingFolder, Ui& ui, Progress* progress = nullptr);

    ScratchFolder& scratch() { return scratch_; }

    // Unpack: unpacks the zip into the scratch folder and reads its directory into
    // `entries`, in stored order. On failure shows "Error unzipping file! " +
    // `nameInMessage`, with `cleaningUpLine` sets the progress line to "Cleaning up...",
    // removes the scratch folder (with its warning) and returns false.
    bool Unpack(const std::string& zipPath, const std::string& nameInMessage,
                std::vector<ZipEntryInfo>& entries, bool cleaningUpLine);

    // Build and Replace: with a progress window its line reads "Creating new zip:" and
    // the name, then "Cleaning up...". The new zip holds the items in their order; it is
    // read back against them before it takes the target's place. On failure the target is
    // as it was, no work file is left, and the user reads "Error writing zip file! " with
    // the target's path ("Error, file already exists! " when a new zip's name is taken).
    Status Build(const RebuildTarget& target, const std::vector<RebuildItem>& items);

    // Clean up: removes the scratch folder; when that fails, the warning.
    void CleanUp() { scratch_.CleanUp(); }

private:
    Status AddItem(ZipRebuild& rebuild, const RebuildItem& item, bool ignorePath);
    void FailUnpack(const std::string& nameInMessage, bool cleaningUpLine);

    ScratchFolder scratch_;
    Ui& ui_;
    Progress* progress_;
};

} // namespace qm
