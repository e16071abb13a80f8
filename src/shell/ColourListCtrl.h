#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The report-style list of the window: a view over a ListControl store, which the
// application owns and the commands fill. The view shows the store's columns (column 0,
// the colour text, hidden), draws every row in the colour of its column-0 text, sorts by
// a click on a heading (ListControl::ClickHeading) and shows the sort mark, and keeps the
// selection equal in both: what the user selects lands in the store, and what a command
// selects in the store shows in the view.
//
//     ColourListCtrl* view = new ColourListCtrl(window);
//     app.zipList.SetHeadings(kZipListColumns);
//     view->Attach(app.zipList);
//
// Changes to the store are shown at the next turn of the event loop (or by Flush), so a
// command that adds 100,000 rows costs the view one update, not 100,000. View rows and
// store rows are the same numbers whenever the view takes user input; read cells and the
// selection from the store.
#include "platform/ListControl.h"

#include <QTimer>
#include <QTreeView>

namespace qm {

class ColourListModel;
class SortHeaderCtrl;

class ColourListCtrl : public QTreeView, private ListObserver {
    Q_OBJECT
public:
    explicit ColourListCtrl(QWidget* parent = nullptr);
    ~ColourListCtrl() override;

    // Shows and follows `list` from now on; it must outlive the view or be detached first.
    void Attach(ListControl& list);
    void Detach();
    ListControl* list() const { return list_; }
    SortHeaderCtrl* sortHeader() const { return header_; }

    // Brings the view up to date with the store now.
    void Flush();

protected:
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ListObserver
    void HeadingsChanged() override;
    void ColumnWidthChanged(int column) override;
    void RowsReset() override;
    void RowInserted(int row) override;
    void RowRemoved(int row) override;
    void CellChanged(int row, int column) override;
    void SelectionChanged(int row) override;
    void EnsureVisible(int row) override;

    // The row colours are chosen for a white list: under a dark palette the list keeps a
    // white background and black text of its own.
    void ApplyListPalette();

    void Schedule();
    void ResetAll();
    void ApplyHeadings();
    void ApplySelection();
    void OnViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnSectionResized(int column, int oldSize, int newSize);
    void OnSectionClicked(int column);

    ListControl* list_ = nullptr;
    SortHeaderCtrl* header_;
    ColourListModel* model_;
    QTimer flushTimer_;
    // The store has pendingRows_ more rows at its end than the model shows.
    int pendingRows_ = 0;
    // Rows removed one by one since the last flush; many of them are cheaper as a reset.
    int removedSinceFlush_ = 0;
    bool resetPending_ = false;
    bool selectionDirty_ = false;
    int dirtyFirst_ = -1; // rows whose cells changed since the last flush
    int dirtyLast_ = -1;
    // Set while the view is being changed from the store, so its signals are not taken for
    // the user's.
    bool syncing_ = false;
    bool applyingPalette_ = false;
};

} // namespace qm
