#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the zip list (or the DAT view) on the left, the file list on the right,
// the tool buttons and check boxes, both context menus and the keys. It owns widgets only;
// every command works on core state in CMainApp and talks to the user through Ui.
#include "app/Settings.h"
#include "platform/ListControl.h"
#include "reports/ListingExport.h"
#include "shell/DialogUnits.h"

#include <QDialog>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace qm {

class CMainApp;
class Clipboard;
class JobRunner;
class ColourListCtrl;
class ListControl;
class Progress;
class SettingsStore;
class StopRequest;
class Trash;
class Ui;
class ZipMatcher;
struct BatchEnd;
struct ZipEditEnd;
struct ZipEditInputs;

// Command ids of the window's menus; each action carries its id as its object name.
namespace cmd {
inline constexpr int About = 16;
// zip-list menu
inline constexpr int AutoRenameSelected = 32789;
inline constexpr int RenameManually = 32790;
inline constexpr int RenameFromClipboard = 32772;
inline constexpr int Forget = 32812;
inline constexpr int DeleteZips = 32773;
inline constexpr int Refresh = 32802;
inline constexpr int Scan = 32774;
inline constexpr int MergeSelected = 32775;
inline constexpr int MoveBrowse = 32793;
inline constexpr int MoveHome = 32794;
inline constexpr int UnzipToDosbox = 32795;
inline constexpr int YearScan = 32801;
inline constexpr int FixZipfile = 32814;
inline constexpr int VerifyContents = 32816; // after a separator, the last item
// file-list menu
inline constexpr int ExportClipboardNoColour = 32806;
inline constexpr int ExportClipboardColour = 32807;
inline constexpr int ExportFileNoColour = 32810;
inline constexpr int ExportFileColour = 32809;
inline constexpr int AddToDatabase = 32778;
inline constexpr int AddToDatFile = 32780;
inline constexpr int ViewFile = 32781;
inline constexpr int Compare = 32782;
inline constexpr int AddToIgnoreList = 32791;
inline constexpr int ZipDelete = 32799;
inline constexpr int ZipRename = 32800;
inline constexpr int ZipMoveFilesUp = 32813;
inline constexpr int ZipExtract = 32815;
inline constexpr int FileInfo = 32804;
} // namespace cmd

class CMainDlg;

// One command of the window, everything about it in one place: the list whose context menu
// carries it, where its item stands, its key on that list, when its item is enabled and
// what it runs. The menus, the keys and the dispatch are all made from the table.
struct WindowCommand {
    enum List { ZipList, FileList };
    int id;
    List list;
    const char* submenu; // "" at the top; "A/B" for submenu B of submenu A
    const char* text;
    int key;                                      // a Qt::Key on that list; 0 for none
    std::function<bool(const CMainDlg&)> enabled; // empty: always
    std::function<void(CMainDlg&)> run;
    bool separatorBefore = false;
};

class CMainDlg : public QDialog {
    Q_OBJECT
public:
    // Runs the start-up sequence: settings, working folder, window state, lists, ignore list
    // and, when asked for, the catalogue.
    CMainDlg(CMainApp& app, Ui& ui, SettingsStore& store, Progress& progress,
             QWidget* parent = nullptr);
    ~CMainDlg() override;

    // The zip-list and file-list context menus as they would be shown now; nullptr when
    // the rules say no menu is shown.
    std::unique_ptr<QMenu> MakeZipListMenu();
    std::unique_ptr<QMenu> MakeFileListMenu();

    // Carries out a menu command by its id.
    void RunCommand(int id);

    // Every command of both context menus, in menu order.
    static const std::vector<WindowCommand>& Commands();

    // The About box, not yet shown.
    std::unique_ptr<QDialog> MakeAboutBox();

    // Saves the settings, then closes (Escape, the close box).
    void reject() override;

    // The runner of the window's long commands; tests wait on it.
    JobRunner& jobs() { return *jobs_; }
    // Where Delete puts zips (the desktop's trash); tests give their own.
    void SetTrash(std::unique_ptr<Trash> trash);
    ZipMatcher& matcher() { return *matcher_; }

    ColourListCtrl* zipListView() const { return zipView_; }
    ColourListCtrl* fileListView() const { return fileView_; }
    ColourListCtrl* datListView() const { return datView_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void LayOut();
    void StartUp();
    void SetHeadings(ListControl& list, std::string_view columns);
    void SaveWindowState();
    void RestoreWindowPlacement();
    // Keeps the window within the screen's available area.
    void FitToScreen();
    bool fittedShown_ = false;
    void RestoreSplitter();

    void OnBrowse();
    void OnSettingsAndTools();
    void OnToggleDatView();
    void OnHideChanged();
    void OnUseIgnoreList();
    void ShowZipListMenu(const QPoint& globalPos);
    void ShowFileListMenu(const QPoint& globalPos);
    std::unique_ptr<QMenu> MakeListMenu(WindowCommand::List list);
    bool OnListKey(WindowCommand::List list, QKeyEvent* event);
    void AfterZipListChange();
    void ExportFileListing(ListingForm form, ListingDestination destination);
    // Verifies the selected zips' contents, shows what was found and selects the damaged.
    void VerifySelectedContents();
    // Fix Zipfile and Merge Selected as jobs: the zips from the selection, the work on a
    // worker, each zip's row written here.
    void FixSelected();
    void MergeSelected();
    // A file-list edit of the examined zip as a job: `compute` on a worker, then the zip
    // shown again.
    using ZipEditCompute = ZipEditEnd (*)(const ZipEditInputs&, Ui&, Progress&, const StopRequest*);
    void StartZipEdit(ZipEditInputs inputs, ZipEditCompute compute);
    // Lists the zip folder on a worker, then (with `thenScanAll`) scans every zip.
    void StartListing(bool thenScanAll);
    // Scans the selected rows on a worker; `all` selects them all first and leaves the
    // first one selected afterwards, as after Browse.
    void StartScan(bool all);
    // Delete, Move, Auto Rename Selected and Year Scan of the selected rows, on a worker;
    // each row done is updated as the job goes.
    void StartDelete();
    void StartMove(const std::string& destination);
    // A job whose zips leave the list one by one (Delete, Move): `compute` hears of each
    // zip gone, whose row then goes on the window's thread.
    using RowGone = std::function<void(RowId row)>;
    void StartZipRemoval(
        const std::string& title,
        std::function<BatchEnd(const StopRequest& stop, Ui& ui, const RowGone& gone)> compute);
    void StartAutoRename();
    void StartYearScan();
    // What a running job leaves usable: nothing that reads or writes what it works on.
    void OnJobsBusy(bool busy);
    // The status line after a job that was stopped: how far it got.
    void ShowStopped(size_t done, size_t total);
    void ShowZipFolderWithCount();
    void OpenContents();
    int SplitterLeft() const;

    CMainApp& app_;
    Ui& ui_;
    SettingsStore& store_;
    Progress& progress_;
    DialogUnits units_;
    std::unique_ptr<ZipMatcher> matcher_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<JobRunner> jobs_;
    std::unique_ptr<Trash> trash_;
    bool closeWhenIdle_ = false; // closed while a job ran: closes once it stopped
    // The last key released on a list, and when: tells a held key's repeats.
    int releasedKey_ = 0;
    quint64 releasedAt_ = 0;
    std::optional<WindowPlacement> splitterPlacement_;
    bool stateSaved_ = false;

    QLabel* zipFolderLabel_ = nullptr;      // 1010
    QPushButton* browseButton_ = nullptr;   // 1002
    QCheckBox* autoScanBox_ = nullptr;      // 1005
    QCheckBox* recursiveBox_ = nullptr;     // 1006
    QPushButton* settingsButton_ = nullptr; // 1062
    QLabel* statusLabel_ = nullptr;         // 1008
    QSplitter* splitter_ = nullptr;         // the bar sits over place holder 1007
    QStackedWidget* leftPane_ = nullptr;
    ColourListCtrl* zipView_ = nullptr;    // 1000
    ColourListCtrl* datView_ = nullptr;    // 1003
    ColourListCtrl* fileView_ = nullptr;   // 1001
    QLabel* hideLabel_ = nullptr;          // 1061
    QCheckBox* hideMatchingBox_ = nullptr; // 1011
    QCheckBox* hideMissingBox_ = nullptr;  // 1012
    QCheckBox* hideUnknownBox_ = nullptr;  // 1013
    QPushButton* datViewButton_ = nullptr; // 1102
    QCheckBox* useIgnoreBox_ = nullptr;    // 1009
};

} // namespace qm
