// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CMainDlg.h"

#include "app/CMainApp.h"
#include "app/Settings.h"
#include "catalogue/CatalogueCommands.h"
#include "catalogue/DatReader.h"
#include "maintenance/DeleteMoveZips.h"
#include "maintenance/DroppedFiles.h"
#include "maintenance/FixZips.h"
#include "maintenance/MergeZips.h"
#include "maintenance/RenameZips.h"
#include "maintenance/YearScan.h"
#include "maintenance/ZipEdits.h"
#include "matching/IgnoreList.h"
#include "matching/ZipMatcher.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "reports/ListingExport.h"
#include "shell/CSettingsandTools.h"
#include "shell/CVerifyResultDlg.h"
#include "shell/ColourListCtrl.h"
#include "shell/JobRunner.h"
#include "shell/ProgramIcon.h"
#include "shell/QtClipboard.h"
#include "shell/QtText.h"
#include "shell/QtTrash.h"
#include "shell/QtViewerUi.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/CollectionVerify.h"
#include "views/DatView.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <map>

namespace qm {

namespace {

// Client size of the window in dialog units.
constexpr int kWidthUnits = 608;
// The designed client height; LayOut measures vertical growth (dy) against it, so the panes
// stretch and the bottom row of controls moves down by the difference.
constexpr int kHeightUnits = 391;
// Converted through DialogUnits like the designed size and used only as the window's minimum size
// in the constructor.
constexpr int kMinWidthUnits = 340;
constexpr int kMinHeightUnits = 200;
// Width of the bar between the panes in pixels, not dialog units: it goes straight to
// setHandleWidth. With integer division kBarWidth / 2 is 2, so kFileListMinWidth below is 23
// pixels.
constexpr int kBarWidth = 5;
// Least gap between controls side by side or one above the other, in dialog units.
constexpr int kGapUnits = 2;
// How close the bar may come to the file list's right edge.
constexpr int kFileListMinWidth = 25 - kBarWidth / 2;

// The bar between the panes: a raised frame around a pale cyan strip.
class SplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // The shaded frame takes the outer pixel; the strip is inset by one more on the right and
    // bottom because drawRect with a one-pixel pen reaches a pixel past a QRect's right and bottom
    // edges, and the -2 keeps that outline inside the frame.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect r = rect();
        qDrawShadePanel(&painter, r, palette(), false, 1);
        QRect inner = r.adjusted(1, 1, -2, -2);
        painter.fillRect(inner, QColor(200, 220, 220));
        painter.setPen(QColor(200, 200, 200));
        painter.drawRect(inner);
    }
};

// A QSplitter whose every handle is a SplitterHandle; QSplitter calls createHandle once for each
// handle it makes.
class SplitterBar : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new SplitterHandle(orientation(), this); }
};

// The command id goes in twice: as the object name, like the other controls' ids, and as the
// action's data, which the list menus read back after exec to call RunCommand.
QAction* AddCommand(QMenu* menu, int id, const char* text) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::number(id));
    action->setData(id);
    return action;
}

// Names a widget by its numeric control id; nothing else about the widget changes.
void SetId(QWidget* widget, int id) {
    widget->setObjectName(QString::number(id));
}

// Each button is made with both default flags off, so Return or Enter pressed in the window
// reaches keyPressEvent instead of clicking a button.
QPushButton* MakeButton(QWidget* parent, int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    SetId(button, id);
    // Enter does nothing in this window, so no button may take it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, int id, const char* text) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    SetId(box, id);
    return box;
}

// Pixel height of the style's check mark; Place and LayOut never give a check box less height than
// this, so the mark is never cut off.
int CheckMarkHeight(QCheckBox* box) {
    return box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
}

QLabel* MakeLabel(QWidget* parent, int id, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // An id of 0 leaves the label without a name.
    if (id != 0)
        SetId(label, id);
    return label;
}

} // namespace

// The order matters: the font comes first because DialogUnits is derived from it and every size
// after it is in those units, the helper objects exist before CreateControls wires signals to
// jobs_, and StartUp runs last because it fills and places the controls.
CMainDlg::CMainDlg(CMainApp& app, Ui& ui, SettingsStore& store, Progress& progress, QWidget* parent)
    : QDialog(parent), app_(app), ui_(ui), store_(store), progress_(progress) {
    // CustomizeWindowHint shows only the hints listed, so the frame has a title, system menu,
    // minimise and close buttons but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quillmark build 35"));
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    // All layout numbers in this file are dialog units of this 8-point font; units_ turns them
    // into pixels.
    units_ = DialogUnits(font);
    resize(units_.Size(kWidthUnits, kHeightUnits));
    // Small enough to tidy up, large enough that no control covers another.
    setMinimumSize(units_.Size(kMinWidthUnits, kMinHeightUnits));
    matcher_ = std::make_unique<ZipMatcher>(app_);
    clipboard_ = std::make_unique<QtClipboard>();
    // JobRunner runs one background job at a time; its busyChanged signal drives OnJobsBusy, which
    // greys the controls while a job runs.
    jobs_ = std::make_unique<JobRunner>(ui_, progress_, this);
    trash_ = std::make_unique<QtTrash>();
    connect(jobs_.get(), &JobRunner::busyChanged, this, &CMainDlg::OnJobsBusy);
    CreateControls();
    StartUp();
}

CMainDlg::~CMainDlg() {
    // A job still running is stopped before the state it works on can go.
    jobs_.reset();
    // When reject already saved the placement, stateSaved_ is set and nothing is written twice;
    // any other way of destroying the window still saves it here.
    if (!stateSaved_)
        SaveWindowState();
    // The lists belong to the application and outlive the window.
    for (ColourListCtrl* view : {zipView_, fileView_, datView_})
        view->Detach();
}

void CMainDlg::CreateControls() {
    zipFolderLabel_ = MakeLabel(this, 1010, "Zip folder");
    browseButton_ = MakeButton(this, 1002, "Browse");
    autoScanBox_ = MakeCheckBox(this, 1005, "Auto scan zips against .dat file");
    recursiveBox_ = MakeCheckBox(this, 1006, "Recursive");
    settingsButton_ = MakeButton(this, 1062, "Settings and Tools");
    statusLabel_ = MakeLabel(this, 1008, "");

    // The horizontal splitter holds the left pane and the file list; LayOut sets its rectangle,
    // RestoreSplitter its division.
    splitter_ = new SplitterBar(Qt::Horizontal, this);
    splitter_->setHandleWidth(kBarWidth);
    // Neither pane can be dragged down to nothing; the minimum widths below set how far each may
    // shrink.
    splitter_->setChildrenCollapsible(false);
    // Like the classic bar: a mark follows the mouse, the panes move when it is let go.
    splitter_->setOpaqueResize(false);
    // The left pane stacks the zip list and the DAT list; only one shows at a time, and
    // OnToggleDatView chooses which.
    leftPane_ = new QStackedWidget(splitter_);
    zipView_ = new ColourListCtrl(leftPane_);
    SetId(zipView_, 1000);
    datView_ = new ColourListCtrl(leftPane_);
    SetId(datView_, 1003);
    leftPane_->addWidget(zipView_);
    leftPane_->addWidget(datView_);
    // One pixel is the least the left pane keeps, since collapsing is off; the bar can go nearly
    // to the window's left edge.
    leftPane_->setMinimumWidth(1);
    fileView_ = new ColourListCtrl(splitter_);
    SetId(fileView_, 1001);
    fileView_->setMinimumWidth(kFileListMinWidth);
    splitter_->addWidget(leftPane_);
    splitter_->addWidget(fileView_);
    // With these factors a change of window width goes wholly to the file list while the left pane
    // keeps its width, as LayOut's dx rule expects.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // QSplitter's handle 0 stands before the first pane and is hidden, so handle 1 is the visible
    // bar between the two panes.
    SetId(splitter_->handle(1), 1007);

    hideLabel_ = MakeLabel(this, 1061, "Hide:");
    hideMatchingBox_ = MakeCheckBox(this, 1011, "matching CRCs");
    hideMissingBox_ = MakeCheckBox(this, 1012, "missing");
    hideUnknownBox_ = MakeCheckBox(this, 1013, "unknown");
    datViewButton_ = MakeButton(this, 1102, "DAT view");
    useIgnoreBox_ = MakeCheckBox(this, 1009, "Use Ignore List");

    // Tab order follows the control order of the layout.
    QWidget* order[] = {browseButton_,   autoScanBox_,    recursiveBox_,  settingsButton_,
                        zipView_,        datView_,        fileView_,      hideMatchingBox_,
                        hideMissingBox_, hideUnknownBox_, datViewButton_, useIgnoreBox_};
    // setTabOrder chains neighbours pairwise: each control passes focus to the next one in the
    // array.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The filter lets eventFilter see key presses and releases of the lists before they do; the
    // custom policy makes right clicks emit customContextMenuRequested.
    for (ColourListCtrl* view : {zipView_, datView_, fileView_}) {
        view->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    // The signal gives the point in viewport coordinates; QMenu::exec needs screen coordinates,
    // hence mapToGlobal.
    connect(zipView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowZipListMenu(zipView_->viewport()->mapToGlobal(pos)); });
    connect(fileView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ShowFileListMenu(fileView_->viewport()->mapToGlobal(pos));
    });
    // While a job runs, a double click opens nothing: the job may be reading those lists.
    connect(zipView_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (!jobs_->Busy())
            OpenContents();
    });
    // The double click goes through RunCommand like the menu item, which checks again that no job
    // is running.
    connect(fileView_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (!jobs_->Busy())
            RunCommand(cmd::ViewFile);
    });
    connect(datView_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        if (!jobs_->Busy())
            ShowGameFiles(app_);
    });

    connect(browseButton_, &QPushButton::clicked, this, &CMainDlg::OnBrowse);
    connect(settingsButton_, &QPushButton::clicked, this, &CMainDlg::OnSettingsAndTools);
    connect(datViewButton_, &QPushButton::clicked, this, &CMainDlg::OnToggleDatView);
    // Recursive only records the choice; the next listing, from Browse or Refresh, reads it.
    connect(recursiveBox_, &QCheckBox::toggled, this,
            [this](bool on) { app_.recursiveZipScan = on; });
    connect(useIgnoreBox_, &QCheckBox::toggled, this, &CMainDlg::OnUseIgnoreList);
    // All three boxes share one slot, which reads all three states every time, so the order of
    // toggles does not matter.
    for (QCheckBox* box : {hideMatchingBox_, hideMissingBox_, hideUnknownBox_})
        connect(box, &QCheckBox::toggled, this, &CMainDlg::OnHideChanged);

    // MakeAboutBox takes its picture from this icon, so it must be set before the About box is
    // ever built.
    setWindowIcon(ProgramIcon());
}

// Places a control at its dialog-unit rectangle, widened to its text when the font needs
// more room than the layout gives, and never over the control before it on its row.
static void Place(QWidget* widget, const QRect& rect, int minimumX = 0) {
    // Example: a check box laid out 16 pixels high whose hint asks for 20 first gets max(16,
    // min(20, 22)) = 20, then the check-box rule brings it back to max(16, mark height), 16 for a
    // 13-pixel mark.
    QSize hint = widget->sizeHint();
    // minimumX is the first free pixel after the previous control on the row, so a control widened
    // to its text pushes the next one right instead of covering it.
    int x = std::max(rect.x(), minimumX);
    int width = rect.width();
    // Only check boxes and buttons widen to their text; labels keep the width the layout gives
    // them.
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QPushButton*>(widget))
        width = std::max(width, hint.width());
    // A check box keeps its designed height, which the rows below count on, as long as its
    // mark fits (it is drawn centred); other controls may grow a little towards their text.
    int height = std::max(rect.height(), std::min(hint.height(), rect.height() + 6));
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        height = std::max(rect.height(), CheckMarkHeight(box));
    widget->setGeometry(x, rect.y(), width, height);
}

void CMainDlg::LayOut() {
    const DialogUnits& u = units_;
    // Room the window has over (or under) its designed size: the file list, the Settings
    // button and the bottom row follow it; the left pane keeps its width.
    int dx = width() - u.X(kWidthUnits);
    int dy = height() - u.Y(kHeightUnits);
    // Controls side by side keep this far apart, so that none seems to touch the next.
    auto after = [&](QWidget* left) { return left->geometry().right() + 1 + u.X(kGapUnits); };

    Place(zipFolderLabel_, u.Rect(7, 2, 524, 8).adjusted(0, 0, dx, 0));
    Place(browseButton_, u.Rect(8, 12, 30, 17));
    // The two boxes beside Browse share the rows down to the status line. Their designed
    // places overlap by a unit, which a larger check mark shows; one above the other they
    // keep a gap.
    const int boxesTop = u.Y(11);
    const int boxesBottom = u.Y(30);
    // Each box gets half the band between the two rows, less one gap, but never less than its
    // mark. Example: a 31-pixel band with a 3-pixel gap gives (31 - 3) / 2 = 14 pixels each.
    const int boxHeight =
        std::max(CheckMarkHeight(autoScanBox_), (boxesBottom - boxesTop - u.Y(kGapUnits)) / 2);
    Place(autoScanBox_, u.Rect(39, 11, 110, 10), after(browseButton_));
    // Auto scan is pinned to the band's top and Recursive, below, to its bottom, so the gap
    // between them is whatever boxHeight leaves.
    autoScanBox_->setGeometry(autoScanBox_->x(), boxesTop, autoScanBox_->width(), boxHeight);
    Place(recursiveBox_, u.Rect(39, 20, 48, 10), after(browseButton_));
    recursiveBox_->setGeometry(recursiveBox_->x(), boxesBottom - boxHeight, recursiveBox_->width(),
                               boxHeight);
    Place(settingsButton_, u.Rect(533, 7, 68, 14).translated(dx, 0));
    // A Settings button widened to its text could pass the right margin of 7 units; it is then
    // moved back left so its right edge sits on that margin.
    if (settingsButton_->geometry().right() > width() - u.X(7))
        settingsButton_->move(width() - u.X(7) - settingsButton_->width(), settingsButton_->y());
    Place(statusLabel_, u.Rect(8, 30, 525, 8).adjusted(0, 0, dx, 0));

    // The panes keep their designed left and top; their bottom follows dy and their right edge
    // stays 7 units (608 - 601) from the window's right edge. QRect's right and bottom are
    // inclusive, hence the -1.
    QRect panes = u.Rect(6, 39, 595, 315);
    panes.setBottom(u.Y(354) + dy - 1);
    panes.setRight(width() - (u.X(kWidthUnits) - u.X(601)) - 1);
    splitter_->setGeometry(panes);

    // The first bottom row sits at its designed 354 units plus dy, so it follows the window's
    // lower edge.
    int bottomY = u.Y(354) + dy;
    auto bottomRect = [&](int x, int y, int w, int h) {
        return u.Rect(x, y, w, h).translated(0, dy);
    };
    Place(hideLabel_, bottomRect(8, 354, 18, 8));
    // The Hide label is sized to its own text and one row tall, so the matching-CRCs box placed
    // after it starts right after the text.
    hideLabel_->setGeometry(hideLabel_->x(), bottomY, hideLabel_->sizeHint().width(), u.Y(10));
    Place(hideMatchingBox_, bottomRect(27, 354, 64, 10), after(hideLabel_));
    Place(hideMissingBox_, bottomRect(93, 354, 39, 10), after(hideMatchingBox_));
    Place(hideUnknownBox_, bottomRect(141, 354, 45, 10), after(hideMissingBox_));
    Place(datViewButton_, bottomRect(269, 354, 50, 14), after(hideUnknownBox_));
    // Use Ignore List sits alone on the second bottom row and is not chained to any control before
    // it.
    Place(useIgnoreBox_, bottomRect(7, 364, 63, 10));
}

// Every size change, from the user or from FitToScreen, places all controls again.
void CMainDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void CMainDlg::StartUp() {
    // The About entry and the icon were set up with the controls.
    app_.catalog.loaded = false;
    app_.ignoreList.ignoreListChanged = false;
    LoadSettings(store_, app_);
    // A folder given on the command line ("Open with" of a file manager) is chosen as if
    // with Browse.
    if (!app_.startZipFolder.empty()) {
        app_.zipFolder = app_.startZipFolder;
        if (app_.zipFolder.back() != '/')
            app_.zipFolder += '/';
        // The start folder is stored, so it is also the zip folder on the next start without the
        // command line.
        StoreZipFolder(store_, app_.zipFolder);
    }
    {
        // The blocker keeps the toggled handler from running; the box only shows the value just
        // loaded.
        QSignalBlocker block(recursiveBox_);
        recursiveBox_->setChecked(app_.recursiveZipScan);
    }
    zipFolderLabel_->setText(QStringLiteral("Zip folder: ") + PathToQString(app_.zipFolder));
    ResetWorkingFolder(app_.workingFolder, ui_);
    // Placement, screen fit and layout come before RestoreSplitter because it divides the
    // splitter's width, which only LayOut sets.
    RestoreWindowPlacement();
    FitToScreen();
    LayOut();
    RestoreSplitter();

    // Headings are set before each list is attached to its view, and the default widths scaled
    // before RestoreColumnWidths applies the stored ones over them.
    SetHeadings(app_.zipList, kZipListColumns);
    zipView_->Attach(app_.zipList);
    SetHeadings(app_.fileList, kFileListColumns);
    fileView_->Attach(app_.fileList);
    SetHeadings(app_.datList, kDatListColumns);
    datView_->Attach(app_.datList);
    leftPane_->setCurrentWidget(zipView_);
    // The DAT view starts hidden and empty; ToggleDatView or FillDatView fills it when it is first
    // wanted.
    app_.datViewOn = false;
    app_.datViewFilled = false;
    RestoreColumnWidths(store_, app_);

    // At start the zips are listed directly on the window's thread, not through a job, and only
    // when a zip folder is known.
    if (!app_.zipFolder.empty())
        ListZips(app_, &ui_);
    // The zip list comes back sorted as it was left.
    if (const ListSort sort = ReadZipListSort(store_);
        sort.column >= 0 && sort.column < app_.zipList.GetColumnCount())
        app_.zipList.SortItems(sort.column, sort.ascending);
    app_.ignoreList.LoadIgnoreList(IgnoreList::PathIn(app_.programFolder), ui_);
    // The ignore list is on at every start whatever was stored; the box is set under a blocker,
    // since the flag is already set here.
    app_.ignoreList.useIgnoreList = true;
    {
        QSignalBlocker block(useIgnoreBox_);
        useIgnoreBox_->setChecked(true);
    }
    // The catalogue starts empty with no games; a .dat file is loaded at start only when the
    // setting asks for it.
    app_.catalog.Clear();
    app_.catalog.gameCount = 0;
    if (app_.reloadDatOnStartup)
        LoadDat(app_, ui_, progress_);
    // Drops are taken only once the window's state is ready; OnJobsBusy turns them off and on
    // again around each job.
    setAcceptDrops(true);
}

// Only the columns this call adds are scaled. Example: a list with no columns given three gets
// columns 0 to 2 scaled; columns it already had keep their widths.
void CMainDlg::SetHeadings(ListControl& list, std::string_view columns) {
    // The columns' default widths were chosen for the classic dialog font; scaled to this
    // font they show as many characters. Stored widths, applied later, stay as they are.
    int first = list.GetColumnCount();
    list.SetHeadings(columns);
    for (int column = first; column < list.GetColumnCount(); ++column)
        list.SetColumnWidth(column, units_.ClassicPixelsX(list.GetColumnWidth(column)));
}

void CMainDlg::RestoreWindowPlacement() {
    SavedPlacements saved = ReadSavedPlacements(store_);
    // The bar's place is kept even when no window placement was stored, so RestoreSplitter can
    // still use it.
    splitterPlacement_ = saved.splitter;
    if (!saved.mainWindow)
        return;
    const WindowPlacement& p = *saved.mainWindow;
    // Stored right and bottom are one past the window, as SaveWindowState writes left + width, so
    // the rectangle ends one pixel before them. Example: left 100 and right 700 give a width of
    // 600.
    QRect rect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1));
    // A stored rectangle with no width or height is ignored and the designed size stays.
    if (rect.width() > 0 && rect.height() > 0)
        setGeometry(rect);
}

void CMainDlg::FitToScreen() {
    // A stored or default size larger than the screen (another monitor, a larger scale)
    // would put Settings and the bottom boxes out of reach.
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    // The frame counts once the window has one (after it is shown).
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    // The available area less the frame's margins is where the client rectangle may go, so the
    // frame also stays on the screen.
    const QRect area = shown->availableGeometry().marginsRemoved(margins);
    if (area.isEmpty())
        return;
    QRect rect = client;
    // The rectangle is shrunk first and moved after. The left and top are checked last, so a
    // window still too large keeps its title bar reachable. Example: an area ending at x 1919 and
    // a client from 1500, 800 wide, ends at 2299 and is moved to start at 1120.
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    // Geometry is set only on a change, which saves a resize and another LayOut when the window
    // already fits.
    if (rect != geometry())
        setGeometry(rect);
}

void CMainDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The constructor's call had no frame to measure; the first show has one, so the fit runs once
    // more, and only once.
    if (!fittedShown_) {
        fittedShown_ = true;
        FitToScreen();
    }
}

void CMainDlg::RestoreSplitter() {
    // total is the pixels both panes share; the default bar place is 319 units from the window's
    // left, changed to the splitter's coordinates.
    int total = splitter_->width() - splitter_->handleWidth();
    int left = units_.X(319) - splitter_->x();
    // The stored bar place is in window coordinates, as SplitterLeft gives it, so the splitter's x
    // is taken off.
    if (splitterPlacement_)
        left = splitterPlacement_->left - splitter_->x();
    // The left pane keeps at least 1 pixel and the file list at least 23. Example: total 900 and a
    // stored left of 950 give 877, leaving the file list its 23.
    left = std::clamp(left, 1, std::max(1, total - kFileListMinWidth));
    splitter_->setSizes({left, total - left});
}

// The bar's left edge in window coordinates: the splitter's x plus the left pane's width, the
// inverse of RestoreSplitter.
int CMainDlg::SplitterLeft() const {
    QList<int> sizes = splitter_->sizes();
    return splitter_->x() + (sizes.isEmpty() ? 0 : sizes[0]);
}

void CMainDlg::SaveWindowState() {
    WindowPlacement window;
    // The ternary stores 2 for a minimised window, 3 for a maximised one and kShowNormal
    // otherwise.
    window.showCommand = isMinimized() ? 2 : (isMaximized() ? 3 : WindowPlacement::kShowNormal);
    window.minX = window.minY = window.maxX = window.maxY = -1;
    // normalGeometry is the restored rectangle of a minimised or maximised window; when it is not
    // valid the current geometry is stored.
    QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    window.left = normal.left();
    window.top = normal.top();
    // Right and bottom are stored one past the window, the form RestoreWindowPlacement reads back.
    window.right = normal.left() + normal.width();
    window.bottom = normal.top() + normal.height();

    // The bar's place is stored as a rectangle in window coordinates; only its left edge is read
    // back, by RestoreSplitter.
    WindowPlacement bar;
    bar.minX = bar.minY = bar.maxX = bar.maxY = -1;
    bar.left = SplitterLeft();
    bar.top = splitter_->y();
    bar.right = bar.left + splitter_->handleWidth();
    bar.bottom = splitter_->y() + splitter_->height();
    qm::SaveWindowState(store_, window, bar, app_);
    StoreZipListSort(store_, {app_.zipList.GetSortColumn(), app_.zipList.IsSortAscending()});
    // Marks the state as written so the destructor does not write it again.
    stateSaved_ = true;
}

void CMainDlg::ShowZipFolderWithCount() {
    // Shows the folder and app_.zipCount, as the last listing or zip-list change left them.
    zipFolderLabel_->setText(
        ToQString(StrFormat("Zip folder:%s,%d files", app_.zipFolder.c_str(), app_.zipCount)));
}

void CMainDlg::OnBrowse() {
    std::string folder = app_.zipFolder;
    // A cancelled folder dialog changes nothing, not even the stored folder.
    if (!ui_.BrowseForFolder("Where's your ZIP collection?", folder))
        return;
    // An empty answer becomes "/"; any other gets a trailing slash if it lacks one.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    app_.zipFolder = folder;
    StoreZipFolder(store_, app_.zipFolder);
    StartListing(autoScanBox_->isChecked());
}

void CMainDlg::StartListing(bool thenScanAll) {
    // The folder and the recursive flag are copied so the job never reads app_; the listing is
    // shared between the work, which fills it, and the end callback, which shows it once the job
    // ends.
    auto listing = std::make_shared<ZipListing>();
    const std::string folder = app_.zipFolder;
    const bool recursive = app_.recursiveZipScan;
    jobs_->Start(
        "Listing zips...",
        [listing, folder, recursive](JobRunner::Context& job) {
            *listing = ListZipFolder(folder, recursive, &job.stop);
        },
        [this, listing, thenScanAll] {
            ShowZipListing(app_, *listing, &ui_);
            ShowZipFolderWithCount();
            // A stopped listing still shows the zips found so far, then says how many were listed
            // and starts no scan, even when auto scan is on.
            if (listing->stopped) {
                app_.statusLine = StrFormat("Stopped: %d zips listed", app_.zipCount);
                statusLabel_->setText(ToQString(app_.statusLine));
                return;
            }
            if (thenScanAll)
                StartScan(true);
        });
}

void CMainDlg::StartScan(bool all) {
    // A scan of all zips first selects every row, because the inputs are taken from the selection,
    // on the window's side, before the job starts.
    if (all)
        app_.zipList.SelectAll();
    auto inputs =
        std::make_shared<ScanInputs>(SelectedScanInputs(app_, matcher_->readAheadWorkers));
    auto applier = std::make_shared<ScanApplier>(app_);
    auto end = std::make_shared<ScanEnd>();
    const DatCatalog& catalog = app_.catalog;
    const IgnoreList& ignoreList = app_.ignoreList;
    jobs_->Start(
        "Scanning files, hang on...",
        [=, &catalog, &ignoreList](JobRunner::Context& job) {
            *end = ComputeScan(*inputs, catalog, ignoreList, job.progress, &job.stop,
                               [&job, applier](ScanOutcome& outcome) {
                                   // Each finished zip's outcome is copied into a task posted to
                                   // the window, where the applier writes it into the zip list as
                                   // the scan goes.
                                   job.Post([applier, outcome] { applier->Apply(outcome); });
                               });
        },
        [this, applier, end, all] {
            applier->Finish(*end);
            // After a scan of all zips the selection goes back to the first row only and the zip
            // list takes the focus.
            if (all) {
                ListControl& list = app_.zipList;
                list.ClearSelection();
                if (list.GetItemCount() > 0)
                    list.SetSelected(0, true);
                zipView_->setFocus();
            }
            if (end->stopped)
                ShowStopped(end->done, end->total);
        });
}

void CMainDlg::SetTrash(std::unique_ptr<Trash> trash) {
    // Later deletes use this trash; a delete already running holds the old one's raw pointer, so
    // it must outlive that job.
    trash_ = std::move(trash);
}

void CMainDlg::StartDelete() {
    // The question comes first, here: the job only carries out what was answered.
    auto plan = std::make_shared<DeletePlan>(PlanDelete(SelectedZips(app_), trash_.get()));
    if (!AskDelete(*plan, ui_))
        return;
    Trash* trash = trash_.get();
    StartZipRemoval("Deleting zips...",
                    [plan, trash](const StopRequest& stop, Ui& ui, const RowGone& gone) {
                        return ComputeDelete(*plan, trash, ui, &stop, gone);
                    });
}

void CMainDlg::StartMove(const std::string& destination) {
    // The selected zips are taken now; the destination was chosen by the command before this call.
    auto batch = std::make_shared<ZipBatch>(SelectedZips(app_));
    StartZipRemoval("Moving zips...",
                    [batch, destination](const StopRequest& stop, Ui& ui, const RowGone& gone) {
                        return ComputeMove(*batch, destination, ui, &stop, gone);
                    });
}

// Runs a delete or a move: each row the work reports gone is removed from the zip list on the
// window's side as it goes, and the folder count and status are shown again at the end.
void CMainDlg::StartZipRemoval(
    const std::string& title,
    std::function<BatchEnd(const StopRequest& stop, Ui& ui, const RowGone& gone)> compute) {
    auto end = std::make_shared<BatchEnd>();
    jobs_->Start(
        title,
        [this, end, compute = std::move(compute)](JobRunner::Context& job) {
            *end = compute(job.stop, job.ui, [this, &job](RowId row) {
                job.Post([this, row] { RemoveZipRow(app_, row); });
            });
        },
        [this, end] {
            AfterZipListChange();
            if (end->stopped)
                ShowStopped(end->done, end->total);
        });
}

void CMainDlg::StartAutoRename() {
    // Only zips the inputs function takes at the minimum score app_.autoRenameMinScore are
    // renamed; the zip folder is copied so the job never reads app_.
    auto items =
        std::make_shared<std::vector<RenameItem>>(AutoRenameInputs(app_, app_.autoRenameMinScore));
    auto end = std::make_shared<RenameEnd>();
    const std::string zipFolder = app_.zipFolder;
    jobs_->Start(
        "Renaming files...",
        [this, items, end, zipFolder](JobRunner::Context& job) {
            *end = ComputeAutoRename(zipFolder, *items, job.ui, &job.progress, &job.stop,
                                     [this, &job](RenameOutcome& outcome) {
                                         job.Post([this, outcome] { ApplyRename(app_, outcome); });
                                     });
        },
        [this, end] {
            AfterZipListChange();
            if (end->stopped)
                ShowStopped(end->done, end->total);
        });
}

void CMainDlg::StartYearScan() {
    // A read-ahead count of 0 is passed here, where the scan passes the matcher's
    // readAheadWorkers.
    auto inputs = std::make_shared<ScanInputs>(SelectedScanInputs(app_, 0));
    auto end = std::make_shared<YearScanEnd>();
    jobs_->Start(
        "Looking for years...",
        [this, inputs, end](JobRunner::Context& job) {
            *end =
                ComputeYearScan(inputs->zipFolder, inputs->zips, job.ui, &job.progress, &job.stop,
                                [this, &job](YearOutcome& outcome) {
                                    job.Post([this, outcome] { ApplyYearOutcome(app_, outcome); });
                                });
        },
        [this, end] {
            if (end->stopped)
                ShowStopped(end->done, end->total);
        });
}

void CMainDlg::ShowStopped(size_t done, size_t total) {
    // The status line is kept in app_ as well as shown, so later refreshes from app_.statusLine
    // show it again.
    app_.statusLine = StoppedText(done, total);
    statusLabel_->setText(ToQString(app_.statusLine));
}

void CMainDlg::OnJobsBusy(bool busy) {
    // Scrolling, selecting, sorting and resizing go on; what reads or writes the state a
    // job works on waits for it. The menus and keys ask jobs_ themselves.
    for (QWidget* control : std::initializer_list<QWidget*>{
             browseButton_, recursiveBox_, settingsButton_, hideMatchingBox_, hideMissingBox_,
             hideUnknownBox_, datViewButton_, useIgnoreBox_})
        control->setEnabled(!busy);
    setAcceptDrops(!busy);
    // A close asked for during a job is carried out now. The call is queued, so reject runs after
    // the busyChanged handlers have returned, with the job no longer counted busy.
    if (!busy && closeWhenIdle_) {
        closeWhenIdle_ = false;
        QMetaObject::invokeMethod(this, &CMainDlg::reject, Qt::QueuedConnection);
    }
}

void CMainDlg::OnSettingsAndTools() {
    // The working folder is copied before the dialog so a change made in it can be seen
    // afterwards.
    const std::string workingFolder = app_.workingFolder;
    {
        CSettingsandTools dialog(app_, ui_, store_, progress_, this);
        // The dialog lives in its own block, so it is destroyed before the working folder and DAT
        // view are looked at.
        dialog.exec();
    }
    AppendWorkingFolderSuffix(app_.workingFolder);
    // A new working folder is made and marked now, under the rule of the start: a folder
    // of that name the program did not make is left alone, with the warning.
    if (app_.workingFolder != workingFolder)
        ResetWorkingFolder(app_.workingFolder, ui_);
    // A DAT view that is showing but was marked not filled, for example after a database change,
    // is filled again at once.
    if (app_.datViewOn && !app_.datViewFilled)
        FillDatView(app_);
}

void CMainDlg::OnToggleDatView() {
    // ToggleDatView returns the DAT row to scroll to, or a negative value when there is none.
    int row = ToggleDatView(app_);
    leftPane_->setCurrentWidget(app_.datViewOn ? datView_ : zipView_);
    datViewButton_->setText(app_.datViewOn ? QStringLiteral("Zip view")
                                           : QStringLiteral("DAT view"));
    if (row >= 0)
        app_.datList.EnsureVisible(row);
}

void CMainDlg::OnHideChanged() {
    app_.hideMatchingCrcs = hideMatchingBox_->isChecked();
    app_.hideMissing = hideMissingBox_->isChecked();
    app_.hideUnknown = hideUnknownBox_->isChecked();
    // The zip shown is shown again, whichever zip is selected now.
    ReopenExaminedZip(app_, *matcher_, ui_);
    statusLabel_->setText(ToQString(app_.statusLine));
}

void CMainDlg::OpenContents() {
    OpenZipContents(app_, *matcher_, ui_);
    statusLabel_->setText(ToQString(app_.statusLine));
}

void CMainDlg::OnUseIgnoreList() {
    // Only the flag changes; lists already shown are not matched again until the next scan or
    // opening.
    app_.ignoreList.useIgnoreList = useIgnoreBox_->isChecked();
}

// A static table built on the first call; its order is the menus' order. Each entry holds the id,
// the list it belongs to, the submenu path, the text, a key, an enabled test (none means always
// enabled), the action and, on Verify contents, a separator before it.
const std::vector<WindowCommand>& CMainDlg::Commands() {
    using W = WindowCommand;
    // The commands that use the catalogue are enabled only once a .dat file is loaded.
    auto catalogue = [](const CMainDlg& w) { return w.app_.catalog.loaded; };
    static const std::vector<WindowCommand> commands = {
        // The zip list.
        {cmd::AutoRenameSelected,
         W::ZipList,
         "Rename",
         "Auto Rename Selected",
         0,
         {},
         [](CMainDlg& w) { w.StartAutoRename(); }},
        {cmd::RenameManually,
         W::ZipList,
         "Rename",
         "Rename Manually",
         Qt::Key_F2,
         {},
         [](CMainDlg& w) {
             // F2 runs this from the key handler too, where no selection is checked, so an empty
             // selection is ignored here.
             if (w.app_.zipList.GetSelectedCount() == 0)
                 return;
             RenameManually(w.app_, *w.matcher_, w.ui_);
             w.AfterZipListChange();
         }},
        {cmd::RenameFromClipboard,
         W::ZipList,
         "Rename",
         "Rename from clipboard",
         0,
         {},
         [](CMainDlg& w) {
             RenameFromClipboard(w.app_, *w.clipboard_, w.ui_);
             w.AfterZipListChange();
         }},
        {cmd::Forget,
         W::ZipList,
         "Rename",
         "Forget",
         0,
         {},
         [](CMainDlg& w) { ForgetMatches(w.app_); }},
        {cmd::DeleteZips,
         W::ZipList,
         "",
         "Delete",
         Qt::Key_Delete,
         {},
         [](CMainDlg& w) { w.StartDelete(); }},
        {cmd::Refresh,
         W::ZipList,
         "",
         "Refresh",
         Qt::Key_F5,
         {},
         [](CMainDlg& w) { w.StartListing(false); }},
        {cmd::Scan, W::ZipList, "", "Scan", Qt::Key_S, catalogue,
         [](CMainDlg& w) { w.StartScan(false); }},
        {cmd::MergeSelected, W::ZipList, "", "Merge Selected", Qt::Key_M,
         [](const CMainDlg& w) {
             // Merge is offered for 2 to 100 selected zips; the M key uses the same test.
             const int selected = w.app_.zipList.GetSelectedCount();
             return selected >= 2 && selected <= 100;
         },
         [](CMainDlg& w) { w.MergeSelected(); }},
        {cmd::MoveBrowse,
         W::ZipList,
         "Move",
         "Browse",
         0,
         {},
         [](CMainDlg& w) {
             // An empty destination means the choice was cancelled, and nothing moves.
             const std::string destination = ChooseMoveDestination(w.ui_, w.app_.defaultMovePath);
             if (!destination.empty())
                 w.StartMove(destination);
         }},
        {cmd::MoveHome,
         W::ZipList,
         "Move",
         "Home",
         0,
         {},
         [](CMainDlg& w) {
             const std::string destination = HomeMoveDestination(w.ui_, w.app_.collectionFolder);
             if (!destination.empty())
                 w.StartMove(destination);
         }},
        {cmd::UnzipToDosbox,
         W::ZipList,
         "",
         "Unzip to DOSBox",
         0,
         {},
         [](CMainDlg& w) {
             // An empty name means there is no zip to unpack, and no job starts.
             const std::string zip = DOSBoxZip(w.app_);
             if (zip.empty())
                 return;
             // The job records whether it was stopped; the end callback reads that and shows the
             // one zip as not done.
             auto stopped = std::make_shared<bool>(false);
             w.jobs_->Start(
                 "Unzipping file...",
                 [zip, folder = w.app_.dosboxFolder, stopped](JobRunner::Context& job) {
                     UnpackForDOSBox(zip, folder, job.ui, &job.stop);
                     *stopped = job.stop.Requested();
                 },
                 [&w, stopped] {
                     if (*stopped)
                         w.ShowStopped(0, 1);
                 });
         }},
        {cmd::YearScan,
         W::ZipList,
         "",
         "Year Scan (beta!)",
         0,
         {},
         [](CMainDlg& w) { w.StartYearScan(); }},
        {cmd::FixZipfile, W::ZipList, "", "Fix Zipfile", 0, catalogue,
         [](CMainDlg& w) { w.FixSelected(); }},
        {cmd::VerifyContents,
         W::ZipList,
         "",
         "Verify contents",
         0,
         {},
         [](CMainDlg& w) { w.VerifySelectedContents(); },
         true},

        // The file list.
        {cmd::ExportClipboardNoColour,
         W::FileList,
         "Export File Listing/To Clipboard",
         "No color",
         0,
         {},
         [](CMainDlg& w) {
             w.ExportFileListing(ListingForm::Plain, ListingDestination::Clipboard);
         }},
        {cmd::ExportClipboardColour,
         W::FileList,
         "Export File Listing/To Clipboard",
         "Color",
         0,
         {},
         [](CMainDlg& w) {
             w.ExportFileListing(ListingForm::Color, ListingDestination::Clipboard);
         }},
        {cmd::ExportFileNoColour,
         W::FileList,
         "Export File Listing/To File",
         "No Color",
         0,
         {},
         [](CMainDlg& w) { w.ExportFileListing(ListingForm::Plain, ListingDestination::File); }},
        {cmd::ExportFileColour,
         W::FileList,
         "Export File Listing/To File",
         "Color",
         0,
         {},
         [](CMainDlg& w) { w.ExportFileListing(ListingForm::Color, ListingDestination::File); }},
        {cmd::AddToDatabase, W::FileList, "", "Add to database", 0, catalogue,
         [](CMainDlg& w) {
             // The game is added at once on the window's thread; only the DAT view's filled mark
             // is cleared.
             AddZipToCatalogue(w.app_.catalog, w.app_.examinedZip, w.app_.fileList);
             w.app_.datViewFilled = false; // the DAT view lists the new game when filled next
         }},
        {cmd::AddToDatFile, W::FileList, "", "Add to .dat file", 0, catalogue,
         [](CMainDlg& w) {
             // The catalogue gets the game at once; the file is rewritten by a job.
             auto addition = std::make_shared<DatFileAddition>(
                 AddZipToCatalogueForFile(w.app_.catalog, w.app_.examinedZip, w.app_.fileList));
             w.app_.datViewFilled = false;
             // No end callback is given; the job writes the file and nothing else happens on the
             // window when it ends.
             w.jobs_->Start("Saving dat file...",
                            [addition, dat = w.app_.datPath](JobRunner::Context& job) {
                                WriteToDatFile(dat, *addition, job.ui);
                            });
         }},
        {cmd::ViewFile, W::FileList, "", "View File", 0,
         [](const CMainDlg& w) { return w.app_.fileList.GetSelectedCount() <= 1; },
         [](CMainDlg& w) {
             // The viewer lives only during the command; ViewFile shows its window through it.
             QtFileViewerUi viewer(&w);
             ViewFile(w.app_, w.ui_, w.progress_, viewer);
         }},
        {cmd::Compare, W::FileList, "", "Compare", 0,
         [](const CMainDlg& w) { return w.app_.fileList.GetSelectedCount() <= 1; },
         [](CMainDlg& w) {
             QtFileViewerUi viewer(&w);
             QtCompareUi dialog(&w);
             // The file is compared with its counterpart under the collection folder, through the
             // viewer and the compare dialog made above.
             CompareFile(w.app_, w.app_.collectionFolder, w.ui_, viewer, dialog);
         }},
        {cmd::AddToIgnoreList,
         W::FileList,
         "",
         "Add to Ignore List",
         0,
         {},
         [](CMainDlg& w) {
             AddToIgnoreList(w.app_, IgnoreList::PathIn(w.app_.programFolder), w.ui_);
         }},
        {cmd::ZipDelete,
         W::FileList,
         "Zip commands",
         "Delete",
         Qt::Key_Delete,
         {},
         [](CMainDlg& w) {
             // TakeZipEditInputs fills the inputs from the examined zip and selection; false means
             // there is nothing to edit and no job starts.
             ZipEditInputs inputs;
             // Enter never deletes.
             if (TakeZipEditInputs(w.app_, w.app_.workingFolder, inputs) &&
                 AskDeleteFiles(w.app_, w.ui_))
                 w.StartZipEdit(std::move(inputs), ComputeDeleteFiles);
         }},
        {cmd::ZipRename,
         W::FileList,
         "Zip commands",
         "Rename",
         Qt::Key_F2,
         {},
         [](CMainDlg& w) {
             ZipEditInputs inputs;
             if (TakeZipEditInputs(w.app_, w.app_.workingFolder, inputs))
                 w.StartZipEdit(std::move(inputs), ComputeRenameFiles);
         }},
        {cmd::ZipMoveFilesUp, W::FileList, "Zip commands", "Move Files Up", 0,
         [](const CMainDlg& w) { return w.app_.oneFolderWarning; },
         [](CMainDlg& w) {
             ZipEditInputs inputs;
             if (TakeZipEditInputs(w.app_, w.app_.workingFolder, inputs))
                 w.StartZipEdit(std::move(inputs), ComputeMoveFilesUp);
         }},
        {cmd::ZipExtract,
         W::FileList,
         "Zip commands",
         "Extract to zip",
         0,
         {},
         [](CMainDlg& w) {
             ZipEditInputs inputs;
             // The extraction starts only when the name question ends with Done.
             if (TakeZipEditInputs(w.app_, w.app_.workingFolder, inputs) &&
                 AskExtractName(w.app_, inputs, w.ui_) == EditOutcome::Done)
                 w.StartZipEdit(std::move(inputs), ComputeExtractToZip);
         }},
        {cmd::FileInfo,
         W::FileList,
         "",
         "File Info",
         0,
         {},
         [](CMainDlg& w) {
             // The information is shown through the matcher and Ui; the status label then shows
             // whatever status line it left.
             ShowFileInfo(w.app_, *w.matcher_, w.ui_);
             w.statusLabel_->setText(ToQString(w.app_.statusLine));
         }},
    };
    return commands;
}

// Builds the context menu for one list from Commands(), making each submenu where its first item
// stands. Example: "Export File Listing/To Clipboard" makes "Export File Listing" under the menu,
// then "To Clipboard" under it; the next item with that path finds both made.
std::unique_ptr<QMenu> CMainDlg::MakeListMenu(WindowCommand::List list) {
    auto menu = std::make_unique<QMenu>(this);
    // Submenus by their path, made where their first item stands.
    std::map<std::string, QMenu*> submenus{{"", menu.get()}};
    for (const WindowCommand& command : Commands()) {
        if (command.list != list)
            continue;
        QMenu* owner = menu.get();
        std::string path;
        for (std::string_view rest = command.submenu; !rest.empty();) {
            const size_t slash = rest.find('/');
            const std::string title(rest.substr(0, slash));
            const std::string parentPath = path;
            path += (path.empty() ? "" : "/") + title;
            auto found = submenus.find(path);
            if (found == submenus.end())
                found =
                    submenus.emplace(path, submenus[parentPath]->addMenu(ToQString(title))).first;
            owner = found->second;
            // With no slash left, the last part was used and the loop ends.
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        if (command.separatorBefore)
            owner->addSeparator();
        QAction* action = AddCommand(owner, command.id, command.text);
        if (command.key != 0) {
            // Shown beside the item; the list's own key handling runs the command, so the
            // shortcut acts only inside the open menu.
            action->setShortcut(QKeySequence(command.key));
            // WidgetShortcut limits the key to the menu itself; it never fires from the window
            // while the menu is closed.
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        // While a job runs every item is greyed whatever its test; otherwise an item with a test
        // takes its result and one without stays enabled.
        if (jobs_->Busy())
            action->setEnabled(false);
        else if (command.enabled)
            action->setEnabled(command.enabled(*this));
    }
    // While a job runs the submenus are greyed as their items are.
    if (jobs_->Busy())
        for (const auto& [path, submenu] : submenus)
            if (submenu != menu.get())
                submenu->menuAction()->setEnabled(false);
    return menu;
}

std::unique_ptr<QMenu> CMainDlg::MakeZipListMenu() {
    // The zip list has no menu without a selected zip.
    if (app_.zipList.GetSelectedCount() < 1)
        return nullptr;
    return MakeListMenu(WindowCommand::ZipList);
}

std::unique_ptr<QMenu> CMainDlg::MakeFileListMenu() {
    const ListControl& list = app_.fileList;
    // The first selected row, or a negative value when none is selected.
    int first = list.GetNextSelected();
    if (list.GetItemCount() == 0 || first < 0)
        return nullptr;
    // A warning row has no file menu.
    if (const FileRow* row = FileRowAt(app_, first); row && row->kind == FileRowKind::Warning)
        return nullptr;
    return MakeListMenu(WindowCommand::FileList);
}

void CMainDlg::ShowZipListMenu(const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu = MakeZipListMenu();
    if (!menu)
        return;
    // exec returns null when the menu is dismissed; only actions made by AddCommand carry an id in
    // their data.
    if (QAction* chosen = menu->exec(globalPos); chosen && chosen->data().isValid())
        RunCommand(chosen->data().toInt());
}

void CMainDlg::ShowFileListMenu(const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu = MakeFileListMenu();
    if (!menu)
        return;
    if (QAction* chosen = menu->exec(globalPos); chosen && chosen->data().isValid())
        RunCommand(chosen->data().toInt());
}

void CMainDlg::RunCommand(int id) {
    // One job at a time; the About box is no command.
    if (jobs_->Busy() && id != cmd::About)
        return;
    if (id == cmd::About) {
        // The About box is made fresh on each request and destroyed when exec returns.
        std::unique_ptr<QDialog> box = MakeAboutBox();
        box->exec();
        return;
    }
    for (const WindowCommand& command : Commands()) {
        if (command.id == id) {
            command.run(*this);
            return;
        }
    }
}

void CMainDlg::VerifySelectedContents() {
    // The inputs are taken from the selection now; total is set before the job, so the end can
    // tell a stopped run by the count.
    auto inputs = std::make_shared<VerifyInputs>(SelectedVerifyInputs(app_, DefaultVerifyJobs()));
    auto report = std::make_shared<VerifyReport>();
    report->total = inputs->zips.size();
    jobs_->Start(
        "Verifying zip contents...",
        [inputs, report](JobRunner::Context& job) {
            ComputeVerify(*inputs, job.progress, &job.stop,
                          [&job, report](const ScanItem& zip, ZipVerifyResult& result) {
                              // Counted here, read by the window only once the job ended.
                              job.Post([report, zip, result] { report->Add(zip, result); });
                          });
        },
        [this, report] {
            // report->zips counts the results Add received. Example: 10 selected zips and a stop
            // after 6 results give stopped, shown as 6 of 10.
            report->stopped = report->zips < report->total;
            // The damaged zips are selected in the list, so later commands can act on just them.
            SelectDamagedRows(app_, *report);
            if (report->stopped)
                ShowStopped(report->zips, report->total);
            // Without any report line the summary alone is shown in a message box, and no result
            // dialog opens.
            if (report->lines.empty()) {
                ui_.ShowMessage(MessageIcon::Information, report->Summary() + ".");
                return;
            }
            CVerifyResultDlg dialog(*report, this);
            dialog.exec();
        });
}

void CMainDlg::FixSelected() {
    // A refused or cancelled question about the update pack folder starts no fix.
    if (!AskUpdatePackFolder(app_.updatePackFolder, ui_))
        return;
    auto inputs =
        std::make_shared<FixInputs>(SelectedFixInputs(app_, app_.updatePackFolder, false));
    auto applier = std::make_shared<FixApplier>(app_);
    auto end = std::make_shared<FixEnd>();
    // As in StartScan, the catalogue and ignore list go to the job by reference while the controls
    // that change them are greyed.
    const DatCatalog& catalog = app_.catalog;
    const IgnoreList& ignoreList = app_.ignoreList;
    jobs_->Start(
        "Fixing file...",
        [=, &catalog, &ignoreList](JobRunner::Context& job) {
            *end = ComputeFix(*inputs, catalog, ignoreList, job.ui, job.progress, &job.stop,
                              [&job, applier](FixStep& step) {
                                  job.Post([applier, step] { applier->Apply(step); });
                              });
        },
        [this, applier, end] {
            applier->Finish(*end);
            AfterZipListChange();
            if (end->stopped)
                ShowStopped(end->done, end->total);
        });
}

void CMainDlg::StartZipEdit(ZipEditInputs inputs, ZipEditCompute compute) {
    // The inputs are shared by the work and the end callback, which applies the edit to the lists
    // once the job ends.
    auto shared = std::make_shared<ZipEditInputs>(std::move(inputs));
    auto end = std::make_shared<ZipEditEnd>();
    jobs_->Start(
        "Unzipping file...",
        [shared, end, compute](JobRunner::Context& job) {
            *end = compute(*shared, job.ui, job.progress, &job.stop);
        },
        [this, shared, end] {
            // The edit's result is applied whatever the outcome; a stopped edit also shows as one
            // item not done.
            ApplyZipEdit(app_, *matcher_, ui_, *shared, *end);
            AfterZipListChange();
            if (end->outcome == EditOutcome::Stopped)
                ShowStopped(0, 1);
        });
}

void CMainDlg::MergeSelected() {
    // The inputs are taken from the selected zips now, with the working folder for the merge's
    // files.
    auto inputs = std::make_shared<MergeInputs>(SelectedMergeInputs(app_, app_.workingFolder));
    auto end = std::make_shared<MergeEnd>();
    jobs_->Start(
        "Merging zips...",
        [inputs, end](JobRunner::Context& job) {
            *end = ComputeMerge(*inputs, job.ui, job.progress, &job.stop);
        },
        [this, end] {
            // The merge's result is applied even when stopped; the status line then says nothing
            // was merged.
            ApplyMerge(app_, *end);
            AfterZipListChange();
            if (end->stopped) {
                app_.statusLine = "Stopped: nothing merged";
                statusLabel_->setText(ToQString(app_.statusLine));
            }
        });
}

void CMainDlg::ExportFileListing(ListingForm form, ListingDestination destination) {
    // To File writes kListingFileName in the user's home folder; To Clipboard goes through the
    // same clipboard as Rename from clipboard.
    ExportListing(app_, form, destination, UserHomeFolder() + kListingFileName, *clipboard_, ui_);
}

void CMainDlg::AfterZipListChange() {
    // Commands may add, remove or rename rows and reopen the shown zip.
    ShowZipFolderWithCount();
    // The status label shows app_.statusLine, which the command may have set.
    statusLabel_->setText(ToQString(app_.statusLine));
}

// Built on request and shown modally by RunCommand; the OK button has id 1 and closes the box
// through accept.
std::unique_ptr<QDialog> CMainDlg::MakeAboutBox() {
    auto box = std::make_unique<QDialog>(this);
    box->setWindowTitle(QStringLiteral("About Quillmark"));
    box->setModal(true);
    auto* layout = new QVBoxLayout(box.get());
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(box.get());
    icon->setPixmap(windowIcon().pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel(QStringLiteral("Quillmark Version 1.0"), box.get()));
    row->addStretch();
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box.get());
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    SetId(ok, 1);
    connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    layout->addWidget(buttons);
    return box;
}

bool CMainDlg::OnListKey(WindowCommand::List list, QKeyEvent* event) {
    // Ctrl+A selects every row of the zip or file list; A without Ctrl returns false and goes on
    // to the list.
    if (event->key() == Qt::Key_A) {
        if (!(event->modifiers() & Qt::ControlModifier))
            return false;
        (list == WindowCommand::ZipList ? app_.zipList : app_.fileList).SelectAll();
        return true;
    }
    // Only the plain key acts (a keypad's Delete is one), and only when its menu item would
    // be enabled: Ctrl+S is no scan, M with one zip no merge. A held key repeats, which
    // must not start its command again; nor does a key while a job runs.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    for (const WindowCommand& command : Commands()) {
        if (command.list == list && command.key != 0 && command.key == event->key()) {
            // Under X the first repeats of a held key may come unmarked while the window
            // is busy starting the command; the release and press of a repeat share the
            // server's timestamp, which a person's second press never does.
            const bool repeat =
                event->isAutoRepeat() || (event->key() == releasedKey_ && event->timestamp() != 0 &&
                                          event->timestamp() == releasedAt_);
            // A matching key is consumed even when it does not run, so the list does not act on
            // it. Example: M with one zip selected fails Merge's test and does nothing.
            if (!repeat && !jobs_->Busy() && (!command.enabled || command.enabled(*this)))
                command.run(*this);
            return true;
        }
    }
    return false;
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
    // Releases are noted only for the zip and file lists, the two lists whose keys run commands,
    // so a repeat can be told by its timestamp.
    if (event->type() == QEvent::KeyRelease && (watched == zipView_ || watched == fileView_)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        releasedKey_ = key->key();
        releasedAt_ = key->timestamp();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == zipView_ && OnListKey(WindowCommand::ZipList, key))
            return true;
        if (watched == fileView_ && OnListKey(WindowCommand::FileList, key))
            return true;
    }
    // Other events, and keys the lists' commands did not take, go on as usual.
    return QDialog::eventFilter(watched, event);
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter does nothing; Escape closes through reject(), but while a job runs it stops
    // the job, as in the progress window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && jobs_->Busy()) {
        event->accept();
        // Escape while a job runs only asks it to stop; the window stays open.
        jobs_->RequestStop();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The About entry that a system menu would carry, on the window's own context menu.
    QMenu menu(this);
    menu.addSeparator();
    AddCommand(&menu, cmd::About, "&About Quillmark...");
    // The menu's only item is About, so any chosen action opens it.
    if (QAction* chosen = menu.exec(event->globalPos()); chosen)
        RunCommand(cmd::About);
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted here; which of them are local files is settled on the
    // drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainDlg::dropEvent(QDropEvent* event) {
    // Drops are turned off while busy; this check also covers one that was already under way.
    if (jobs_->Busy())
        return;
    event->acceptProposedAction();
    // Local files only, in the order given; links stay links (the rebuild adds none).
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    auto inputs = std::make_shared<DropInputs>();
    // TakeDrop fills the inputs from the paths and the examined zip; false means nothing is added
    // and no job starts.
    if (!TakeDrop(app_, app_.workingFolder, paths, ui_, *inputs))
        return;
    auto end = std::make_shared<ZipEditEnd>();
    jobs_->Start(
        "Adding files to the zip...",
        [inputs, end](JobRunner::Context& job) { *end = ComputeDrop(*inputs, job.ui, &job.stop); },
        [this, end] {
            // The examined zip is opened again only when the edit says so, so its file list shows
            // the added files.
            if (end->reopen)
                OpenZipContents(app_, *matcher_, ui_);
            AfterZipListChange();
            if (end->outcome == EditOutcome::Stopped)
                ShowStopped(0, 1);
        });
}

void CMainDlg::reject() {
    // The close box while a job runs: the job stops first, then the window closes.
    if (jobs_->Busy()) {
        closeWhenIdle_ = true;
        jobs_->RequestStop();
        return;
    }
    // Settings and window state are written before the window closes, which also sets stateSaved_
    // for the destructor.
    SaveSettings(store_, app_);
    SaveWindowState();
    QDialog::reject();
}

} // namespace qm
