// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ColourListCtrl.h"

#include "platform/ListText.h"
#include "shell/QtText.h"
#include "shell/SortHeaderCtrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>

namespace qm {

namespace {

// Past this many single removals between two flushes a reset is cheaper than telling the
// view about each row.
constexpr int kRemovalsBeforeReset = 64;

// Sets the flag for its scope and then restores the value it had before, not false. A guard nested
// inside another guarded call therefore leaves the outer scope still flagged.
class SyncGuard {
public:
    explicit SyncGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~SyncGuard() { flag_ = old_; }

private:
    bool& flag_;
    bool old_;
};

} // namespace

// The rows and columns the view has been told about; the cells come from the store.
class ColourListModel : public QAbstractTableModel {
public:
    // rows_ and columns_ are what the view has been told, which can lag behind the store until a
    // flush. Cells are read from the store by the same row and column numbers.
    explicit ColourListModel(QObject* parent) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns_;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!list_ || !index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return ToQString(list_->GetItemText(index.row(), index.column()));
        case Qt::ForegroundRole: {
            // The colour comes from the row alone, so every column of a row is drawn in the same
            // colour.
            Rgb rgb = ColourToRgb(list_->GetItemColour(index.row()));
            return QBrush(QColor(rgb.red, rgb.green, rgb.blue));
        }
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (!list_ || orientation != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole)
            return ToQString(list_->GetColumnName(section));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

    // With a null list the model becomes 0 rows by 0 columns. Otherwise it takes the store's
    // counts as they are at that moment.
    void Reset(ListControl* list) {
        beginResetModel();
        list_ = list;
        rows_ = list ? list->GetItemCount() : 0;
        columns_ = list ? list->GetColumnCount() : 0;
        endResetModel();
    }

    // count must be at least 1. For example, rows_ 10 and count 3 announce rows 10 to 12.
    void AppendRows(int count) {
        beginInsertRows({}, rows_, rows_ + count - 1);
        rows_ += count;
        endInsertRows();
    }

    void RemoveRow(int row) {
        beginRemoveRows({}, row, row);
        --rows_;
        endRemoveRows();
    }

    // Covers every column of rows first to last. With no columns there is no valid last index, so
    // nothing is emitted.
    void RowsChanged(int first, int last) {
        if (columns_ > 0)
            emit dataChanged(index(first, 0), index(last, columns_ - 1));
    }

private:
    ListControl* list_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
};

ColourListCtrl::ColourListCtrl(QWidget* parent)
    : QTreeView(parent), header_(new SortHeaderCtrl(this)), model_(new ColourListModel(this)) {
    setHeader(header_);
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the store sorts; the header only reports the click
    header_->setSectionsClickable(true);
    header_->setStretchLastSection(false);
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ApplyListPalette();

    // A single-shot timer with interval 0 fires on the next turn of the event loop. Every store
    // change made before then shares one Flush.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &ColourListCtrl::Flush);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ColourListCtrl::OnViewSelectionChanged);
    connect(header_, &QHeaderView::sectionResized, this, &ColourListCtrl::OnSectionResized);
    connect(header_, &QHeaderView::sectionClicked, this, &ColourListCtrl::OnSectionClicked);
}

// Unhooks from the store so that it no longer calls into a destroyed view.
ColourListCtrl::~ColourListCtrl() {
    if (list_)
        list_->SetObserver(nullptr);
}

// applyingPalette_ keeps a call made while the palette is being set from running again.
void ColourListCtrl::ApplyListPalette() {
    if (applyingPalette_)
        return;
    applyingPalette_ = true;
    QPalette colours = QApplication::palette(this);
    // Lightness runs from 0 to 255, so below 128 means the desktop's base colour is dark.
    if (colours.color(QPalette::Active, QPalette::Base).lightness() < 128) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Base, Qt::white);
            colours.setColor(group, QPalette::AlternateBase, QColor(0xf0, 0xf0, 0xf0));
            colours.setColor(group, QPalette::Text, Qt::black);
        }
    }
    // The selection stays visible when another list has the focus.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setBrush(QPalette::Inactive, role, colours.brush(QPalette::Active, role));
    setPalette(colours);
    applyingPalette_ = false;
}

bool ColourListCtrl::event(QEvent* event) {
    // The list's own palette hides the desktop's changes; follow them here.
    if (event->type() == QEvent::ApplicationPaletteChange)
        ApplyListPalette();
    return QTreeView::event(event);
}

// Detaches first so the previous store stops notifying this view, then rebuilds the model from the
// new store.
void ColourListCtrl::Attach(ListControl& list) {
    Detach();
    list_ = &list;
    list_->SetObserver(this);
    ResetAll();
}

void ColourListCtrl::Detach() {
    if (!list_)
        return;
    list_->SetObserver(nullptr);
    list_ = nullptr;
    ResetAll();
}

// Starting an active timer would restart it, so only the first change in a burst starts it.
void ColourListCtrl::Schedule() {
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

// After the model reset the model matches the store exactly. All pending bookkeeping is cleared,
// and headings and selection are taken again from the store.
void ColourListCtrl::ResetAll() {
    {
        SyncGuard guard(syncing_);
        model_->Reset(list_);
    }
    pendingRows_ = 0;
    removedSinceFlush_ = 0;
    resetPending_ = false;
    dirtyFirst_ = dirtyLast_ = -1;
    ApplyHeadings();
    ApplySelection();
}

// Order: a pending reset or a changed column count wins outright. Otherwise pending rows are
// appended, changed rows are repainted, and then the selection is copied.
void ColourListCtrl::Flush() {
    flushTimer_.stop();
    if (resetPending_ || (list_ && model_->columnCount() != list_->GetColumnCount())) {
        ResetAll();
        return;
    }
    if (pendingRows_ > 0) {
        SyncGuard guard(syncing_);
        if (model_->rowCount() == 0)
            model_->Reset(list_); // the cheapest way to show a freshly filled list
        else
            model_->AppendRows(pendingRows_);
        pendingRows_ = 0;
    }
    removedSinceFlush_ = 0;
    if (dirtyFirst_ >= 0) {
        // Changed rows are clipped to the rows the model has. For example, dirty rows 5 to 9 with
        // 8 model rows repaint rows 5 to 7.
        int last = std::min(dirtyLast_, model_->rowCount() - 1);
        if (dirtyFirst_ <= last)
            model_->RowsChanged(dirtyFirst_, last);
        dirtyFirst_ = dirtyLast_ = -1;
    }
    if (selectionDirty_)
        ApplySelection();
}

// Column 0 stays hidden and the others take the store's widths. A sort column the store reports
// past the last column shows no mark (-1).
void ColourListCtrl::ApplyHeadings() {
    if (!list_)
        return;
    SyncGuard guard(syncing_);
    int columns = list_->GetColumnCount();
    for (int column = 0; column < columns; ++column) {
        setColumnHidden(column, column == 0);
        if (column > 0)
            header_->resizeSection(column, list_->GetColumnWidth(column));
    }
    int sortColumn = list_->GetSortColumn();
    header_->SetSortMark(sortColumn < columns ? sortColumn : -1, list_->IsSortAscending());
}

// Copies the store's selection as runs of consecutive rows. For example, store rows 2, 3, 4 and 7
// become the ranges 2–4 and 7–7. Store rows at or past the model's row count are left out.
// ClearAndSelect replaces whatever the view had selected.
void ColourListCtrl::ApplySelection() {
    selectionDirty_ = false;
    SyncGuard guard(syncing_);
    QItemSelection selection;
    int rows = model_->rowCount();
    int columns = model_->columnCount();
    if (list_ && columns > 0) {
        for (int row = list_->GetNextSelected(); row >= 0 && row < rows;) {
            int last = row;
            while (last + 1 < rows && list_->IsSelected(last + 1))
                ++last;
            selection.select(model_->index(row, 0), model_->index(last, columns - 1));
            row = list_->GetNextSelected(last);
        }
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// A change in the number of columns needs a model reset, which waits for the flush. Otherwise the
// headings are applied at once.
void ColourListCtrl::HeadingsChanged() {
    if (model_->columnCount() != list_->GetColumnCount()) {
        resetPending_ = true;
        Schedule();
        return;
    }
    ApplyHeadings();
}

// Column 0 is hidden and takes no width. Columns the model does not yet have are ignored.
void ColourListCtrl::ColumnWidthChanged(int column) {
    if (column <= 0 || column >= model_->columnCount())
        return;
    SyncGuard guard(syncing_);
    header_->resizeSection(column, list_->GetColumnWidth(column));
}

// The reset is shown at once rather than at the next turn of the loop.
void ColourListCtrl::RowsReset() {
    // Emptied or reordered: the rows the view knows mean nothing any more.
    resetPending_ = true;
    Flush();
}

// Only appends at the end are counted. For example, with 10 model rows and 2 pending, an insert at
// row 12 makes 3 pending; an insert anywhere else forces a reset. Once a reset is pending, further
// notices are ignored.
void ColourListCtrl::RowInserted(int row) {
    if (resetPending_)
        return;
    if (row == model_->rowCount() + pendingRows_)
        ++pendingRows_;
    else
        resetPending_ = true;
    Schedule();
}

// Removing a row that was never shown only cancels one pending row. A shown row leaves the model
// at once so that view and store numbers stay equal. The removal that takes the count past
// kRemovalsBeforeReset (the 65th) turns into a reset instead.
void ColourListCtrl::RowRemoved(int row) {
    if (resetPending_)
        return;
    Schedule();
    if (row >= model_->rowCount()) {
        if (pendingRows_ > 0)
            --pendingRows_; // never shown
        else
            resetPending_ = true;
        return;
    }
    if (++removedSinceFlush_ > kRemovalsBeforeReset) {
        resetPending_ = true;
        return;
    }
    // The changed rows below the removed one move up with it.
    if (dirtyFirst_ > row)
        --dirtyFirst_;
    if (dirtyLast_ > row)
        --dirtyLast_;
    SyncGuard guard(syncing_);
    model_->RemoveRow(row);
    // Rows below the removed one have moved up, so the selection is copied again at the next
    // flush.
    selectionDirty_ = true;
}

// Only the range from the lowest to the highest changed row is kept. Rows not yet in the model are
// skipped, because they are read fresh when appended.
void ColourListCtrl::CellChanged(int row, int /*column*/) {
    if (resetPending_ || row >= model_->rowCount())
        return;
    dirtyFirst_ = dirtyFirst_ < 0 ? row : std::min(dirtyFirst_, row);
    dirtyLast_ = std::max(dirtyLast_, row);
    Schedule();
}

// Notices caused by the view writing the user's selection into the store arrive while syncing_ is
// set and are dropped.
void ColourListCtrl::SelectionChanged(int /*row*/) {
    if (syncing_)
        return;
    selectionDirty_ = true;
    Schedule();
}

// Flushes first so that a row just added to the store exists in the model before scrolling to it.
void ColourListCtrl::EnsureVisible(int row) {
    Flush();
    if (row >= 0 && row < model_->rowCount())
        scrollTo(model_->index(row, 0));
}

// Copies the user's selection into the store row by row. While a reset is pending, view rows may
// not match store rows, so nothing is copied.
void ColourListCtrl::OnViewSelectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected) {
    if (syncing_ || !list_ || resetPending_)
        return;
    SyncGuard guard(syncing_);
    for (const QItemSelectionRange& range : deselected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            list_->SetSelected(row, false);
    for (const QItemSelectionRange& range : selected)
        for (int row = range.top(); row <= range.bottom(); ++row)
            list_->SetSelected(row, true);
}

// A width the user drags is written back to the store. Widths set from the store arrive while
// syncing_ is set and are not echoed.
void ColourListCtrl::OnSectionResized(int column, int /*oldSize*/, int newSize) {
    if (syncing_ || !list_ || column <= 0 || isColumnHidden(column))
        return;
    SyncGuard guard(syncing_);
    list_->SetColumnWidth(column, newSize);
}

// The store does the sorting; the view only passes on which heading was clicked.
void ColourListCtrl::OnSectionClicked(int column) {
    if (!list_)
        return;
    list_->ClickHeading(column);
}

bool ColourListCtrl::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        Flush(); // the user acts on the rows the store has
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// Flushes before handling the key, so that movement and selection keys act on rows that match the
// store.
void ColourListCtrl::keyPressEvent(QKeyEvent* event) {
    Flush();
    QTreeView::keyPressEvent(event);
}

} // namespace qm
