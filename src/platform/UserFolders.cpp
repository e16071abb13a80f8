// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qm {

// Takes HOME when it is set and not empty, else the password entry's folder, else "/". The result
// always gets a trailing "/", so "/home/ann" becomes "/home/ann/" and "/" stays "/".
std::string UserHomeFolder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        home = user->pw_dir;
    else
        home.assign(1, '/');
    if (home.back() != '/')
        home += '/';
    return home;
}

std::string UserConfigFolder() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    std::string folder;
    // Without an absolute variable the folder is built as the home folder plus ".config"; the home
    // folder already ends in "/".
    if (const char* env = std::getenv("XDG_CONFIG_HOME"); env && env[0] == '/')
        folder = env;
    else
        folder = UserHomeFolder() + ".config";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace qm
