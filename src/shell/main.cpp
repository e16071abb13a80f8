// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CMainApp.h"
#include "app/CommandLine.h"
#include "app/MakeDatJob.h"
#include "matching/IgnoreList.h"
#include "shell/CMainDlg.h"
#include "shell/CProgressDlg.h"
#include "shell/ProgramIcon.h"
#include "shell/QtSettingsStore.h"
#include "shell/QtUi.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>

namespace {

int RunWindowProgram(int argc, char** argv) {
    // The catalogue job runs without a display, before anything of Qt exists.
    if (std::optional<int> status = qm::RunJobIfRequested(argc, argv))
        return *status;

    // A current folder that is gone leaves only absolute folders usable.
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    qm::WindowCommandLine commandLine =
        qm::ReadWindowCommandLine(qm::CommandLineParameters(argc, argv), cwd);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "quillmark: %s\nTry 'quillmark --help'.\n", commandLine.error.c_str());
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(qm::WindowHelpText().c_str(), stdout);
        return 0;
    }
    if (commandLine.showVersion) {
        std::printf("quillmark %s\n", qm::ProgramVersion());
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    // Message boxes and the progress window may show before the main window.
    qm::InstallProgramIcon();

    // While the application lives, an escaped error is shown in a message box as well.
    return qm::RunCatchingEscapes(
        "quillmark",
        [&] {
            qm::CMainApp app;
            app.programFolder = qm::ProgramFolderOfExecutable(argc > 0 ? argv[0] : "");
            // An installed program gives the user a copy of the ignore list to edit; when
            // that fails, loading the list says so.
            qm::IgnoreList::ProvideIgnoreFile(app.programFolder);
            app.startZipFolder = commandLine.zipFolder;
            qm::QtSettingsStore store;
            app.settingsStore = &store;
            qm::QtUi ui;
            qm::CProgressDlg progress;
            qm::CMainDlg window(app, ui, store, progress);
            ui.SetParent(&window);
            window.exec();
            return 0;
        },
        [](const std::string& text) {
            qm::QtUi ui;
            ui.ShowWarning(text);
        });
}

} // namespace

int main(int argc, char** argv) {
    return qm::RunCatchingEscapes("quillmark", [&] { return RunWindowProgram(argc, argv); });
}
