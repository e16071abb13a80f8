#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The "Settings and Tools" dialog: paths and options, the catalogue load and the tools.
// Browse buttons and check boxes take effect at once; "Re-load on startup", the minimum
// score and the login name only on OK. While it is open app.workingFolder holds the user's
// working folder without the program's own sub-folder; the caller appends it again.
#include "shell/DialogUnits.h"

#include <QDialog>
#include <QPushButton>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qm {

class CMainApp;
class JobRunner;
class Progress;
class SettingsStore;
class Ui;

// A push button whose caption wraps onto a second line when it does not fit on one.
class MultiLineButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CSettingsandTools : public QDialog {
    Q_OBJECT
public:
    // Runs the opening steps.
    CSettingsandTools(CMainApp& app, Ui& ui, SettingsStore& store, Progress& progress,
                      QWidget* parent = nullptr);
    ~CSettingsandTools() override;

    void accept() override;
    // Neither closes the dialog while the report is being made.
    void reject() override;

private:
    void OnLoadDat();
    void OnDetailedReport();
    void OnIncludePerfect();
    void OnCreateFtpQueue();
    void OnDatInfo();
    void OnMakeDat();
    void OnIgnoreConfiguration();
    void OnGenerateReport();
    void OnDownloadPath();
    void BrowseInto(const char* title, std::string& setting, QLabel* label);

    CMainApp& app_;
    Ui& ui_;
    SettingsStore& store_;
    Progress& progress_;
    DialogUnits units_;
    // Makes the report on a worker, with STOP in the progress window.
    std::unique_ptr<JobRunner> jobs_;

    QPushButton* datInfoButton_ = nullptr;  // 1094
    QCheckBox* reloadBox_ = nullptr;        // 1006
    QLabel* datPathLabel_ = nullptr;        // 1095
    QLabel* collectionLabel_ = nullptr;     // 1067
    QLabel* dosboxLabel_ = nullptr;         // 1092
    QLabel* workingLabel_ = nullptr;        // 1065
    QLineEdit* scoreEdit_ = nullptr;        // 1088
    QCheckBox* detailedBox_ = nullptr;      // 1009
    QCheckBox* perfectBox_ = nullptr;       // 1089
    QCheckBox* ftpBox_ = nullptr;           // 1103
    QLineEdit* loginEdit_ = nullptr;        // 1096
    QPushButton* downloadButton_ = nullptr; // 1104
};

} // namespace qm
