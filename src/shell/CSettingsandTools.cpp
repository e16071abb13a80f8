// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CSettingsandTools.h"

#include "app/CMainApp.h"
#include "app/Settings.h"
#include "catalogue/CatalogueCommands.h"
#include "catalogue/DatReader.h"
#include "matching/IgnoreList.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "reports/HaveMissReport.h"
#include "shell/CDATFileInfoDlg.h"
#include "shell/CScoringSetupDlg.h"
#include "shell/DialogControls.h"
#include "shell/JobRunner.h"
#include "shell/QtText.h"
#include "util/StringUtil.h"
#include "views/DatView.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <qdrawutil.h>

namespace qm {

namespace {

// The dialog's fixed size, in dialog units of the parent's font.
constexpr int kWidthUnits = 321;
constexpr int kHeightUnits = 346;

// A group frame as the classic dialogs draw it: an etched line through the middle of the
// title. The controls were placed for that look; a style that starts the frame below the
// title runs its line through their first row.
class EtchedGroupBox : public QGroupBox {
public:
    // The contents margins are set at once and again whenever the font or style changes, since
    // they follow the font height.
    EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
        UpdateMargins();
    }

protected:
    void changeEvent(QEvent* event) override {
        QGroupBox::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            UpdateMargins();
    }

    // The frame starts half a font height down, so with a 16-pixel font the etched line runs at y
    // 8, through the title's middle. The title's box sits one average character in, padded 2
    // pixels each side, and is filled with the background to hide the line under the text.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFontMetrics metrics(font());
        qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true);
        const int pad = 2;
        QRect label(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()) + 2 * pad,
                    metrics.height());
        painter.fillRect(label, palette().brush(backgroundRole()));
        style()->drawItemText(&painter, label, Qt::AlignCenter | Qt::TextSingleLine, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }

private:
    // What lies inside is what the frame encloses below the title.
    void UpdateMargins() {
        const int line = 2;
        // The top margin is a full font height, so anything laid out in the box starts below the
        // title.
        setContentsMargins(line, QFontMetrics(font()).height(), line, line);
    }
};

// Groups get no layout; their geometry comes from the caller in pixels already converted from
// dialog units.
QGroupBox* MakeGroup(QWidget* parent, const char* title, const QRect& rect) {
    auto* group = new EtchedGroupBox(QString::fromUtf8(title), parent);
    group->setGeometry(rect);
    return group;
}

// Adds a slash when one is missing: "/data/dos" becomes "/data/dos/", "/data/dos/" stays, and an
// empty folder becomes "/".
std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// The style draws the button with its text cleared. The caption is then drawn word-wrapped in the
// contents rectangle, moved one pixel right and down while pressed, in the button-text colour of
// the enabled or disabled group.
void MultiLineButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (isDown())
        area.translate(1, 1);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

// Each control is named by its id. The checkbox and browse handlers write app_ at once, while
// accept writes the remaining fields; Cancel does not undo what the handlers already wrote.
CSettingsandTools::CSettingsandTools(CMainApp& app, Ui& ui, SettingsStore& store,
                                     Progress& progress, QWidget* parent)
    : QDialog(parent), app_(app), ui_(ui), store_(store), progress_(progress),
      jobs_(std::make_unique<JobRunner>(ui, progress)) {
    setWindowTitle(QStringLiteral("Settings and Tools"));
    setModal(true);
    QFont font = parent ? parent->font() : QApplication::font();
    setFont(font);
    units_ = DialogUnits(font);
    const DialogUnits& u = units_;
    setFixedSize(u.Size(kWidthUnits, kHeightUnits));

    // Group boxes first, so that the controls lie above them.
    MakeGroup(this, ".DAT file stuff", u.Rect(7, 7, 245, 72));
    MakeGroup(this, "Paths", u.Rect(7, 84, 299, 105));
    MakeGroup(this, "Ignore files", u.Rect(7, 193, 299, 37));
    MakeGroup(this, "Reports and scripts", u.Rect(7, 236, 307, 103));

    QPushButton* ok = MakeButton(this, 1, "OK", u.Rect(264, 7, 50, 14));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QPushButton* cancel = MakeButton(this, 2, "Cancel", u.Rect(264, 24, 50, 14));

    QPushButton* loadDat = MakeButton(this, 1004, "Load .DAT", u.Rect(11, 19, 50, 14));
    datInfoButton_ = MakeButton(this, 1094, ".DAT info", u.Rect(71, 19, 38, 14));
    reloadBox_ = MakeCheckBox(this, 1006, "Re-load on startup", u.Rect(11, 34, 76, 10));
    datPathLabel_ = MakeLabel(this, 1095, "", u.Rect(12, 47, 213, 8));
    QPushButton* makeDat = MakeButton(this, 1063, "Make a .dat file", u.Rect(95, 60, 60, 14));

    MakeLabel(this, 0, "DOS Collection path (aka Home path)", u.Rect(13, 95, 120, 8));
    QPushButton* collection = MakeButton(this, 1066, "Browse", u.Rect(13, 106, 50, 14));
    collectionLabel_ = MakeLabel(this, 1067, "Path", u.Rect(65, 110, 209, 8));
    MakeLabel(this, 0, "Set DOSBox folder - where zip files can be unzipped to for testing",
              u.Rect(13, 126, 210, 8));
    QPushButton* dosbox = MakeButton(this, 1091, "Browse", u.Rect(13, 137, 50, 14));
    dosboxLabel_ = MakeLabel(this, 1092, "Path", u.Rect(65, 141, 208, 8));
    MakeLabel(this, 0, "Temporary scratch pad", u.Rect(13, 158, 75, 8));
    QPushButton* working = MakeButton(this, 1064, "Browse", u.Rect(13, 170, 50, 14));
    workingLabel_ = MakeLabel(this, 1065, "Path", u.Rect(65, 172, 209, 8));

    QPushButton* ignore =
        MakeButton(this, 1082, "Ignore files configuration", u.Rect(13, 205, 89, 14));
    QLabel* scoreLabel =
        MakeLabel(this, 0, "Minimum Score for auto zip file rename", u.Rect(112, 204, 66, 17));
    scoreLabel->setWordWrap(true);
    scoreLabel->setGeometry(u.Rect(112, 204, 66, 17));
    scoreEdit_ = MakeEdit(this, 1088, u.Rect(183, 206, 23, 14));

    // A MultiLineButton, so its caption wraps onto two lines in its 80 by 23 rectangle. With
    // autoDefault off, Enter stays with OK.
    auto* report = new MultiLineButton(QStringLiteral("Generate have/miss report"), this);
    report->setObjectName(QStringLiteral("1093"));
    report->setAutoDefault(false);
    report->setGeometry(u.Rect(14, 248, 80, 23));
    detailedBox_ = MakeCheckBox(this, 1009, "Detailed file reporting", u.Rect(100, 249, 85, 10));
    perfectBox_ =
        MakeCheckBox(this, 1089, "Include list of perfect files", u.Rect(109, 260, 99, 10));
    ftpBox_ = MakeCheckBox(this, 1103, "Create Flash FXP script for missing/updated files",
                           u.Rect(16, 304, 170, 10));
    MakeLabel(this, 0, "Flash FXP Sites.dat login name:", u.Rect(9, 321, 101, 8));
    loginEdit_ = MakeEdit(this, 1096, u.Rect(112, 318, 114, 14));
    downloadButton_ = MakeButton(this, 1104, "Download path", u.Rect(242, 318, 55, 14));

    connect(ok, &QPushButton::clicked, this, &CSettingsandTools::accept);
    connect(cancel, &QPushButton::clicked, this, &CSettingsandTools::reject);
    connect(loadDat, &QPushButton::clicked, this, &CSettingsandTools::OnLoadDat);
    connect(datInfoButton_, &QPushButton::clicked, this, &CSettingsandTools::OnDatInfo);
    connect(makeDat, &QPushButton::clicked, this, &CSettingsandTools::OnMakeDat);
    connect(ignore, &QPushButton::clicked, this, &CSettingsandTools::OnIgnoreConfiguration);
    connect(report, &QPushButton::clicked, this, &CSettingsandTools::OnGenerateReport);
    // The three browse buttons write straight into the app's folder settings and refresh their own
    // labels.
    connect(collection, &QPushButton::clicked, this, [this] {
        BrowseInto("Where's the master DOS collection?", app_.collectionFolder, collectionLabel_);
    });
    connect(dosbox, &QPushButton::clicked, this,
            [this] { BrowseInto("Where is DOSBox?", app_.dosboxFolder, dosboxLabel_); });
    connect(working, &QPushButton::clicked, this, [this] {
        BrowseInto("Set temporary working folder.", app_.workingFolder, workingLabel_);
    });
    connect(downloadButton_, &QPushButton::clicked, this, &CSettingsandTools::OnDownloadPath);
    connect(detailedBox_, &QCheckBox::clicked, this, &CSettingsandTools::OnDetailedReport);
    connect(perfectBox_, &QCheckBox::clicked, this, &CSettingsandTools::OnIncludePerfect);
    connect(ftpBox_, &QCheckBox::clicked, this, &CSettingsandTools::OnCreateFtpQueue);

    // Opening steps.
    reloadBox_->setChecked(app_.reloadDatOnStartup);
    RemoveWorkingFolderSuffix(app_.workingFolder);
    workingLabel_->setText(PathToQString(app_.workingFolder));
    collectionLabel_->setText(PathToQString(app_.collectionFolder));
    dosboxLabel_->setText(PathToQString(app_.dosboxFolder));
    // Without a loaded catalogue there is nothing to describe, so .DAT info starts greyed until
    // OnLoadDat enables it.
    if (app_.catalog.loaded) {
        datPathLabel_->setText(PathToQString(app_.datPath));
    } else {
        datPathLabel_->setText(QStringLiteral("no .dat file loaded"));
        datInfoButton_->setEnabled(false);
    }
    scoreEdit_->setText(QString::number(app_.autoRenameMinScore));
    detailedBox_->setChecked(app_.detailedReport);
    perfectBox_->setChecked(app_.includePerfectList);
    ftpBox_->setChecked(app_.createFtpQueue);
    // The handlers run once to set the dependent controls: the perfect-files box follows the
    // detailed box, and the login and download path follow the FTP box.
    OnDetailedReport();
    OnCreateFtpQueue();
    loginEdit_->setText(ToQString(app_.fxpLogin));
}

// The chooser opens on the current folder. Cancel leaves the setting as it was, and a null label
// means there is nothing on screen to refresh.
void CSettingsandTools::BrowseInto(const char* title, std::string& setting, QLabel* label) {
    std::string folder = setting;
    if (!ui_.BrowseForFolder(title, folder))
        return;
    setting = WithTrailingSeparator(folder);
    if (label)
        label->setText(PathToQString(setting));
}

void CSettingsandTools::OnDownloadPath() {
    BrowseInto("Download files to here.", app_.fxpDownloadPath, nullptr);
}

CSettingsandTools::~CSettingsandTools() = default;

// The chosen path is stored in app_ and in the settings store before LoadDat runs. The .DAT info
// button and the path label are refreshed after LoadDat returns.
void CSettingsandTools::OnLoadDat() {
    std::string path = app_.datPath;
    if (!ui_.ChooseOpenFile(path, DatFileFilter(), "Gimme a dat file please...", "dat"))
        return;
    app_.datPath = path;
    StoreDatPath(store_, app_.datPath);
    LoadDat(app_, ui_, progress_);
    datInfoButton_->setEnabled(true);
    datPathLabel_->setText(PathToQString(app_.datPath));
}

void CSettingsandTools::OnDetailedReport() {
    // Unticking detailed reporting unticks and greys the perfect-files box but leaves
    // app_.includePerfectList alone, so ticking detailed again brings back the earlier choice:
    // true stays true across an off-on.
    perfectBox_->setEnabled(false);
    perfectBox_->setChecked(false);
    if (detailedBox_->isChecked()) {
        app_.detailedReport = true;
        perfectBox_->setEnabled(true);
        perfectBox_->setChecked(app_.includePerfectList);
    } else {
        app_.detailedReport = false;
    }
}

void CSettingsandTools::OnIncludePerfect() {
    app_.includePerfectList = perfectBox_->isChecked();
}

void CSettingsandTools::OnCreateFtpQueue() {
    // The login edit and the download button are usable only while the FTP script is asked for.
    app_.createFtpQueue = ftpBox_->isChecked();
    loginEdit_->setEnabled(app_.createFtpQueue);
    downloadButton_->setEnabled(app_.createFtpQueue);
}

void CSettingsandTools::OnDatInfo() {
    CDATFileInfoDlg dialog(CDATFileInfoDlg::Mode::Information, this);
    // The info dialog is filled from the loaded catalogue's header and contents; the button stays
    // greyed while no catalogue is loaded.
    dialog.info = DatInfoOfHeader(app_.catalog.header);
    dialog.contentsLine = DatContentsLine(app_.catalog);
    dialog.DoModal();
}

void CSettingsandTools::OnMakeDat() {
    QtDatInfoDialog dialog(this);
    MakeDat(app_.datPath, app_.collectionFolder, &store_, ui_, progress_, dialog);
    // The folder is asked for when there was none.
    collectionLabel_->setText(PathToQString(app_.collectionFolder));
}

void CSettingsandTools::OnIgnoreConfiguration() {
    // The editor lives in its own scope, so it is destroyed and its view detached before the list
    // is reloaded from the file it may have rewritten. With no change, nothing is reloaded.
    const std::string path = IgnoreList::PathIn(app_.programFolder);
    {
        CScoringSetupDlg editor(app_.ignoreList, path, ui_, this);
        editor.exec();
    }
    if (app_.ignoreList.ignoreListChanged)
        app_.ignoreList.LoadIgnoreList(path, ui_);
}

void CSettingsandTools::OnGenerateReport() {
    // The login is read from the edit now, because the report uses it before accept would store
    // it.
    app_.fxpLogin = ToStdString(loginEdit_->text());
    HaveMissOptions options;
    options.detailedReport = app_.detailedReport;
    options.includePerfectList = app_.includePerfectList;
    options.createFtpQueue = app_.createFtpQueue;
    options.fxpLogin = app_.fxpLogin;
    options.fxpDownloadPath = app_.fxpDownloadPath;
    const std::string home = UserHomeFolder();
    // Made on a worker from what the lists hold now; the dialog waits, alive, meanwhile.
    const ScanResultLines results = ReportScanResults(app_);
    const DatCatalog& catalog = app_.catalog;
    // The job's lambda copies everything it needs, including the time, which is taken once before
    // the job starts. Only the catalogue is shared by reference, so app_.catalog must stay as it
    // is until the job ends.
    const std::time_t now = std::time(nullptr);
    // The dialog is disabled until WaitUntilIdle returns, so no control can start a second job or
    // change the settings the job reads; job.stop lets the report end early.
    setEnabled(false);
    jobs_->Start("Generating report...", [=, &catalog](JobRunner::Context& job) {
        const HaveMissTexts texts = BuildHaveMissReport(catalog, results, options, now, &job.stop);
        WriteHaveMissReport(texts, options, home + kReportFileName, home + kQueueFileName, job.ui);
    });
    jobs_->WaitUntilIdle();
    setEnabled(true);
}

void CSettingsandTools::reject() {
    // While a job runs, Escape, the close box and Cancel are ignored.
    if (jobs_->Busy())
        return;
    QDialog::reject();
}

void CSettingsandTools::accept() {
    // As in reject, OK does nothing while a job runs.
    if (jobs_->Busy())
        return;
    // The reload flag, score and login are written only here, when OK is pressed.
    app_.reloadDatOnStartup = reloadBox_->isChecked();
    // Text that does not start with a number keeps the previous score.
    ScanInt(ToStdString(scoreEdit_->text()), app_.autoRenameMinScore);
    app_.fxpLogin = ToStdString(loginEdit_->text());
    QDialog::accept();
}

} // namespace qm
