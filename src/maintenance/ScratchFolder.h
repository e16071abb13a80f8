#pragma once
// The scratch folder of one maintenance operation: the working folder's "QuillmarkUz",
// where zips are unpacked, changed and rebuilt from. Made for one operation, removed by it.
#include <string>

namespace qm {

class Progress;
class Ui;

class ScratchFolder {
public:
    // `workingFolder` is the program's working folder (the user's + "/Quillmark").
    ScratchFolder(std::string workingFolder, Ui& ui);

    // workingFolder + "/QuillmarkUz".
    const std::string& path() const { return path_; }

    // Creates the folder (one level; an existing one is used as it is) and unpacks the zip
    // into it, folders kept. On failure shows "Error unzipping file! " + `nameInMessage`;
    // then, with a progress window, sets its line to "Cleaning up..."; removes the folder
    // (on failure "Warning, unable to clean up temporary working folder.\r\n" +
    // workingFolder) and returns false. A working folder the program did not make is never
    // used: its warning, and false.
    bool Unpack(const std::string& zipPath, const std::string& nameInMessage,
                Progress* progress = nullptr);

    // Removes the folder at the end of an operation; on failure warns "Warning, unable to
    // clean up Quillmark temporary working folder.\r\n" + workingFolder.
    void CleanUp();
    // Removes it after a failure; on failure warns "Warning, unable to clean up temporary
    // working folder.\r\n" + workingFolder.
    void CleanUpAfterError();

    // Whether `name` (folders separated by "\\") is a regular file below the folder, never
    // through a link: what a rebuild may add.
    bool HoldsFile(const std::string& name) const;
    // The path of `name` below the folder, "\\" turned into "/".
    std::string PathOf(const std::string& name) const;

private:
    std::string workingFolder_;
    std::string path_;
    Ui& ui_;
};

} // namespace qm
