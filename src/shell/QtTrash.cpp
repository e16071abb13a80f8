// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtTrash.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Whether entries can be made in `folder`, made first if need be, on `device`: the folder
// (or, when it does not exist yet, its nearest existing parent) is a writable folder there.
bool CanMakeIn(const std::string& folder, dev_t device) {
    std::string path = folder;
    for (;;) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && st.st_dev == device &&
                   ::access(path.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT)
            return false;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return false;
        path.resize(slash == 0 ? 1 : slash);
    }
}

// A trash folder takes files when both its parts can be written on the file's device.
bool TrashUsable(const std::string& trash, dev_t device) {
    return CanMakeIn(trash + "/files", device) && CanMakeIn(trash + "/info", device);
}

// The volume's own trash, where Qt puts a file of that volume: a shared .Trash that is a
// real folder with the sticky bit (then its $uid folder), or the user's .Trash-$uid.
bool VolumeTrashUsable(const std::string& top, dev_t device) {
    const std::string uid = std::to_string(::getuid());
    struct stat st;
    const std::string shared = top + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        TrashUsable(shared + "/" + uid, device))
        return true;
    const std::string own = top + "/.Trash-" + uid;
    if (::lstat(own.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && TrashUsable(own, device);
    return CanMakeIn(top, device);
}

} // namespace

bool QtTrash::CanTake(const std::string& path) {
    struct stat file;
    if (::lstat(path.c_str(), &file) != 0)
        return false;
    const QString name = QString::fromStdString(path);
    const QStorageInfo volume(QFileInfo(name).absolutePath());
    const QStorageInfo home(QDir::home());
    // The same order of choice as QFile::moveToTrash, so that the answer is the trash it
    // will use; a trash on another device would need a copy, which it never makes.
    if (volume != home && volume.isValid() &&
        VolumeTrashUsable(volume.rootPath().toStdString(), file.st_dev))
        return true;
    const std::string homeTrash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
        "/Trash";
    return TrashUsable(homeTrash, file.st_dev);
}

Status QtTrash::Take(const std::string& path) {
    errno = 0;
    if (QFile::moveToTrash(QString::fromStdString(path)))
        return Status::Ok();
    return Status(StatusCode::RenameFailed, path, errno);
}

} // namespace qm
