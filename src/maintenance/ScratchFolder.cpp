// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ScratchFolder.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <sys/stat.h>

namespace qm {

namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

ScratchFolder::ScratchFolder(std::string workingFolder, Ui& ui)
    : workingFolder_(std::move(workingFolder)), path_(workingFolder_ + "/QuillmarkUz"), ui_(ui) {}

Status ScratchFolder::Claim() {
    if (lock_.held())
        return Status::Ok();
    Status locked = lock_.Acquire(workingFolder_);
    if (!locked)
        return locked;
    // No live operation uses it now: what is there, a killed one left.
    if (Exists(path_))
        DeleteFolderTree(path_);
    return Status::Ok();
}

bool ScratchFolder::Unpack(const std::string& zipPath, const std::string& nameInMessage,
                           Progress* progress, const StopRequest* stop) {
    // Only a folder the program made may be filled and emptied.
    if (!IsFile(workingFolder_ + "/" + kWorkingFolderMark)) {
        ui_.ShowWarning("Warning, the temporary working folder was not made by Quillmark and is "
                        "left as it is:\r\n" +
                        workingFolder_ +
                        "\r\nChoose another temporary scratch pad in Settings and Tools.");
        return false;
    }
    Status status = Claim();
    if (!status) {
        // Another process works there: its files are none of this operation's to remove.
        ui_.ShowWarning("Error unzipping file! " + nameInMessage + "\r\n" + FailureReason(status));
        return false;
    }
    ::mkdir(path_.c_str(), 0777);
    status = ZipReader::UnzipToFolder(zipPath, path_, false, stop);
    if (status)
        return true;
    if (status.code() == StatusCode::Stopped) {
        // A stop is no failure: nothing to tell, only the half-unpacked files to remove.
        CleanUpAfterError();
        return false;
    }
    ui_.ShowWarning("Error unzipping file! " + nameInMessage + "\r\n" + FailureReason(status));
    if (progress)
        progress->SetText("Cleaning up...", "");
    CleanUpAfterError();
    return false;
}

void ScratchFolder::CleanUp() {
    if (!DeleteFolderTree(path_))
        ui_.ShowWarning("Warning, unable to clean up Quillmark temporary working folder.\r\n" +
                        workingFolder_);
}

void ScratchFolder::CleanUpAfterError() {
    if (!DeleteFolderTree(path_))
        ui_.ShowWarning("Warning, unable to clean up temporary working folder.\r\n" +
                        workingFolder_);
}

std::string ScratchFolder::PathOf(const std::string& name) const {
    std::string relative = name;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    return path_ + "/" + relative;
}

bool ScratchFolder::HoldsFile(const std::string& name) const {
    if (!IsSafeEntryName(name))
        return false;
    // No link on the way may lead the rebuild outside the folder.
    std::string path = path_;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        path += "/" + name.substr(start, end - start);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        if (end == name.size())
            return S_ISREG(st.st_mode);
        if (!S_ISDIR(st.st_mode))
            return false;
        start = end + 1;
    }
    return false;
}

} // namespace qm
