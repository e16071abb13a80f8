#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A report-style list of text cells: the store behind the zip list, the file list, the
// DAT view and the ignore-list editor. Column 0 of every row holds the row's colour as
// text; the window shows the same rows through a ListObserver.
#include "platform/ListText.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// Told about every change so that a view can follow the store. All callbacks are optional.
class ListObserver {
public:
    virtual ~ListObserver() = default;
    virtual void HeadingsChanged() {} // columns added, or the sort mark moved
    virtual void ColumnWidthChanged(int /*column*/) {}
    virtual void RowsReset() {} // all rows emptied or reordered
    virtual void RowInserted(int /*row*/) {}
    virtual void RowRemoved(int /*row*/) {}
    virtual void CellChanged(int /*row*/, int /*column*/) {}
    virtual void SelectionChanged(int /*row*/) {} // -1: possibly every row
    virtual void EnsureVisible(int /*row*/) {}
};

// A row's identity: given when the row is added, never reused by the same list, and kept
// through sorts and the removal of other rows. Records about a row are found by it.
using RowId = std::uint64_t;
inline constexpr RowId kNoRow = 0;

class ListControl {
public:
    ListControl() = default;
    ListControl(const ListControl&) = delete;
    ListControl& operator=(const ListControl&) = delete;

    // Appends the columns of a spec ("Color,0; name,150; count,40") after any existing ones.
    bool SetHeadings(std::string_view spec);
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    const std::string& GetColumnName(int column) const;
    int GetColumnWidth(int column) const; // 0 for a column that does not exist
    bool SetColumnWidth(int column, int width);

    // Appends a row with one text per column (missing texts are empty, extra ones dropped)
    // and returns its index. A row coloured "0xffffffff" is not added: -1.
    int AddItem(std::initializer_list<std::string_view> texts);
    int AddItem(const std::vector<std::string>& texts);

    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    // Room for `rows` more rows, so that a long list is not grown and copied step by step.
    void Reserve(int rows);
    // Empty text for a row or column that does not exist.
    std::string GetItemText(int row, int column) const;
    // The same without a copy, valid until the row's texts change or the row goes.
    std::string_view ItemText(int row, int column) const;
    // False when the row or column does not exist.
    bool SetItemText(int row, int column, std::string_view text);
    // Several texts of one row at once, as SetItemText one after the other would write them;
    // false (and nothing written) when the row or a column does not exist.
    bool SetItemTexts(int row, std::initializer_list<std::pair<int, std::string_view>> texts);
    // The row's text colour, from its column-0 text.
    std::uint32_t GetItemColour(int row) const;

    // The id of a row (kNoRow when it does not exist), and the row of an id (-1 when the
    // row is gone).
    RowId GetItemId(int row) const;
    int FindItem(RowId id) const;

    bool DeleteItem(int row);
    void DeleteAllItems();

    // Selection, kept per row: it follows a row through sorts and deletions of others.
    bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    void SelectAll();
    void ClearSelection();
    int GetSelectedCount() const { return selectedCount_; }
    // The first selected row after `after` (-1 starts at the top); -1 when there is none.
    int GetNextSelected(int after = -1) const;
    std::vector<int> GetSelectedRows() const;

    // Asks the view to scroll a row into sight; the store itself has no scroll position.
    void EnsureVisible(int row);

    // Sorts the rows by one column (CompareCells, stable) and marks that heading.
    void SortItems(int column, bool ascending);
    // A click on a heading: ascending for a new column, the other direction for the same.
    void ClickHeading(int column);
    int GetSortColumn() const { return sortColumn_; }
    bool IsSortAscending() const { return sortAscending_; }

    // The view to keep informed; nullptr for none. Not owned.
    void SetObserver(ListObserver* observer) { observer_ = observer; }

private:
    struct Column {
        std::string name;
        int width = 0;
    };
    // A row's texts live in one block of their own, each as its length (7 bits a byte, the
    // high bit saying more follow) and its bytes, after the number of texts: a list of
    // 100,000 zips costs one small allocation per row, not one per cell.
    class Cells {
    public:
        Cells() = default;
        Cells(const std::string_view* texts, size_t count);
        std::string_view Text(size_t column) const;
        size_t Count() const;
        // Every text into out[0 .. columns), empty past the ones the block has.
        void Texts(std::string_view* out, size_t columns) const;

    private:
        std::unique_ptr<char[]> block_;
    };
    // 16 bytes: an id never reaches 2^63.
    struct Row {
        Cells cells;
        RowId id : 63 = kNoRow;
        RowId selected : 1 = 0;
    };

    bool ValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
    int AddRow(const std::string_view* texts, size_t count);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int selectedCount_ = 0;
    RowId nextId_ = 1;
    // The rows in the order of their ids; rebuilt when rows moved, so finding rows one after
    // the other stays linear.
    mutable std::vector<uint32_t> positions_;
    mutable bool positionsValid_ = true;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    ListObserver* observer_ = nullptr;
};

} // namespace qm
