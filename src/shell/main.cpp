#include "app/CMainApp.h"
#include "app/CommandLine.h"
#include "app/MakeDatJob.h"
#include "shell/CMainDlg.h"
#include "shell/CProgressDlg.h"
#include "shell/ProgramIcon.h"
#include "shell/QtSettingsStore.h"
#include "shell/QtUi.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The catalogue job runs without a display, before anything of Qt exists.
    if (std::optional<int> status = qm::RunJobIfRequested(argc, argv))
        return *status;

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    // Message boxes and the progress window may show before the main window.
    qm::InstallProgramIcon();

    qm::CMainApp app;
    app.programFolder = qm::ProgramFolderOfExecutable(argc > 0 ? argv[0] : "");
    qm::QtSettingsStore store;
    app.settingsStore = &store;
    qm::QtUi ui;
    qm::CProgressDlg progress;
    qm::CMainDlg window(app, ui, store, progress);
    ui.SetParent(&window);
    window.exec();
    return 0;
}
