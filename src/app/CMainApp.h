#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide state of one run: the settings, the session (catalogue, ignore list,
// current zip) and the state of the three lists. Commands below the application take the
// part they work on; CMainApp is all of them together, so each field keeps its one name.
#include "platform/SettingsStore.h"
#include "views/Workspace.h"

#include <string>

namespace qm {

// The settings of the run: read when the main window opens, written when it closes (see
// app/Settings.h), besides the session's datPath and the view's zipFolder and
// recursiveZipScan, which are stored too.
struct AppSettings {
    std::string programFolder;    // folder of the executable, no trailing separator
    std::string startZipFolder;   // the zip folder given on the command line, if any
    std::string collectionFolder; // the master collection ("Home path")
    std::string workingFolder;    // the user's working folder + "/Quillmark"
    std::string dosboxFolder;
    bool reloadDatOnStartup = false;

    std::string defaultMovePath; // last destination chosen for moving zips
    std::string fxpLogin;        // login name written into the download queue
    std::string fxpDownloadPath; // local download folder of the queue, ends in a separator
    int autoRenameMinScore = 0;
    bool detailedReport = false;
    // Where settings go; commands that store a value at once use it. Not owned.
    SettingsStore* settingsStore = nullptr;

    // Options of the Settings and Tools dialog kept only for the run, off at every start.
    bool includePerfectList = false;
    bool createFtpQueue = false;
};

class CMainApp : public AppSettings, public Workspace {};

} // namespace qm
