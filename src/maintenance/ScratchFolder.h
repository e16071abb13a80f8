#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The scratch folder of one maintenance operation: the working folder's "QuillmarkUz",
// where zips are unpacked, changed and rebuilt from. Made for one operation, removed by it.
// While an operation uses it, the working folder is locked, so that another Quillmark
// process neither works in it at the same time nor empties it at its start.
#include <string>

#include "util/Status.h"
#include "zip/WorkFile.h"

namespace qm {

class Progress;
class StopRequest;
class Ui;

class ScratchFolder {
public:
    // `workingFolder` is the program's working folder (the user's + "/Quillmark").
    ScratchFolder(std::string workingFolder, Ui& ui);

    // workingFolder + "/QuillmarkUz".
    const std::string& path() const { return path_; }

    // Creates the folder (one level) and unpacks the zip into it, folders kept. The first
    // unpacking of an operation locks the working folder and removes what a killed
    // operation left in the scratch folder. On failure shows "Error unzipping file! " +
    // `nameInMessage`, and why on the next line; then, with a progress window, sets its line
    // to "Cleaning up..."; removes the folder (on failure "Warning, unable to clean up
    // temporary working folder.\r\n" + workingFolder) and returns false. A working folder
    // the program did not make is never used: its warning, and false. Once `stop` (may be
    // null) is requested the unpacking ends within a piece: the folder is removed, no
    // message, false.
    bool Unpack(const std::string& zipPath, const std::string& nameInMessage,
                Progress* progress = nullptr, const StopRequest* stop = nullptr);

    // Removes the folder at the end of an operation; on failure warns "Warning, unable to
    // clean up Quillmark temporary working folder.\r\n" + workingFolder.
    void CleanUp();
    // Removes it after a failure; on failure warns "Warning, unable to clean up temporary
    // working folder.\r\n" + workingFolder.
    void CleanUpAfterError();

    // Whether `name` (folders separated by "\\" or "/") is a regular file below the folder,
    // never through a link: what a rebuild may add.
    bool HoldsFile(const std::string& name) const;
    // The path of `name` below the folder, "\\" turned into "/".
    std::string PathOf(const std::string& name) const;

private:
    // The working folder is the program's, and this operation's alone.
    Status Claim();

    std::string workingFolder_;
    std::string path_;
    Ui& ui_;
    FolderLock lock_;
};

} // namespace qm
