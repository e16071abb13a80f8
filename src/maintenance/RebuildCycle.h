#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle every command that changes what a zip holds goes through: Claim the zip (a zip
// that is a link is not rebuilt; its folder is locked against other Quillmark processes),
// Unpack it into the scratch folder, Build the new zip from a list of files there, Replace
// the old zip with it, Clean up. The new zip always goes through ZipRebuild, so it takes
// the old one's place only when it was written, read back, held against the old zip and
// found whole, and the old zip is still the file that was read; otherwise the old zip stays
// byte for byte and the user is told why.
#include "maintenance/ScratchFolder.h"
#include "util/Status.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm {

class Progress;
class StopRequest;
class Ui;

// An entry of the zip that was unpacked.
struct UnpackedEntry {
    ZipEntryInfo info; // as the lists name it: "\\" between folders
    std::string name;  // as stored, in its canonical form: what a rebuild writes
};

// One file the new zip is to hold.
struct RebuildItem {
    enum class Kind {
        Entry,   // a file unpacked from the old zip: it must go in, with its old data
        Folder,  // a folder entry of the old zip: adds nothing, its files keep their paths
        Outside, // a file from elsewhere (a dropped file): goes in when it is a regular
                 // file that can be opened; a folder or a link adds nothing
    };
    Kind kind = Kind::Entry;
    // The name in the new zip (canonical, "/" between folders).
    std::string name;
    // The file on disk: Entry, where it was unpacked below the scratch folder ("/" between
    // folders); Outside, its full path.
    std::string file;
    // Entry: the old entry's (canonical) name, and its date and UTF-8 flag, which it keeps.
    std::string oldName;
    ZipEntryMeta meta;
};

// The files of the new zip in the order they were added; adding a name that is present
// already adds nothing new.
class KeepList {
public:
    // An entry of the old zip under the name `name` in the new zip (its own when empty),
    // unpacked at `file` below the scratch folder (where it was unpacked when empty).
    void AddEntry(const UnpackedEntry& entry, const std::string& name = "",
                  const std::string& file = "");
    // A file from outside the old zip, by its full path; it goes in under `name`.
    void AddOutside(const std::string& path, const std::string& name);

    bool Contains(const std::string& name) const;
    const std::vector<RebuildItem>& Items() const { return items_; }

private:
    std::vector<RebuildItem> items_;
    std::map<std::string, size_t> index_;
};

// Where the new zip goes and how it is shown.
struct RebuildTarget {
    RebuildTarget(std::string path, std::string shownName)
        : path(std::move(path)), shownName(std::move(shownName)) {}

    std::string path;      // the zip replaced or created, full path
    std::string shownName; // what follows "Creating new zip:" on the progress line
    ZipRebuild::Mode mode = ZipRebuild::Mode::Replace;
    // The zip the items came from, which the new zip is held against: the target itself
    // when empty.
    std::string oldZip;
};

// "Error writing zip file! ": what the user reads when a new zip could not be written and
// the old one was kept; the line after it says why.
inline constexpr const char* kWriteErrorText = "Error writing zip file! ";
// A new zip never replaces a file of its name.
inline constexpr const char* kFileExistsText = "Error, file already exists! ";
inline constexpr const char* kUnzipErrorLine = "Error unzipping file! ";

// "Error writing zip file! " + path, and why on the next line.
std::string WriteErrorMessage(const std::string& path, const Status& why);

class RebuildCycle {
public:
    // `workingFolder` is the program's working folder; `progress` is null for commands
    // that show no progress window.
    RebuildCycle(const std::string& workingFolder, Ui& ui, Progress* progress = nullptr);

    ScratchFolder& scratch() { return scratch_; }

    // Unpack and Build end within a piece of a long entry once `stop` (may be null) is
    // requested: the scratch folder is removed, the old zip stays byte for byte, no work
    // file is left and no message is shown; Stopped() then says so.
    void SetStop(const StopRequest* stop) { stop_ = stop; }
    bool Stopped() const;

    // Claim, before the zip that is to be replaced is read: a zip that is a symbolic link
    // is refused, its folder is locked, and the zip is remembered as it is now (Build
    // replaces nothing if another program changes it meanwhile). On failure shows "Error
    // writing zip file! " + the path and why, and returns false.
    bool Claim(const std::string& zipPath);

    // Unpack: unpacks the zip into the scratch folder and reads its directory into
    // `entries`, in stored order. On failure shows "Error unzipping file! " +
    // `nameInMessage` and why; with `cleaningUpLine` sets the progress line to "Cleaning
    // up...", removes the scratch folder (with its warning) and returns false.
    bool Unpack(const std::string& zipPath, const std::string& nameInMessage,
                std::vector<UnpackedEntry>& entries, bool cleaningUpLine);

    // Build and Replace: with a progress window its line reads "Creating new zip:" and
    // the name, then "Cleaning up...". The new zip holds the items in their order; before
    // it takes the target's place it is read back against them and held against the old
    // zip: every entry of the old zip that holds data is in it, under the name its item
    // gives it, unless `removed` names it. On failure the target is as it was, no work
    // file is left, and the user reads "Error writing zip file! " with the target's path
    // and why ("Error, file already exists! " when a new zip's name is taken).
    Status Build(const RebuildTarget& target, const std::vector<RebuildItem>& items,
                 const std::set<std::string>& removed = {});

    // Clean up: removes the scratch folder; when that fails, the warning.
    void CleanUp() { scratch_.CleanUp(); }

private:
    Status AddItem(ZipRebuild& rebuild, const RebuildItem& item);
    void FailUnpack(const std::string& nameInMessage, const Status& why, bool cleaningUpLine);

    ScratchFolder scratch_;
    Ui& ui_;
    Progress* progress_;
    FolderLock zipFolderLock_;
    std::string claimed_; // the zip Claim took, and as it was then
    FileIdentity identity_;
    const StopRequest* stop_ = nullptr;
};

} // namespace qm
