#include "platform/ListControl.h"

#include "util/StringUtil.h"

#include <algorithm>
#include <cstddef>

namespace qm {

static const std::string kEmpty;

bool ListControl::SetHeadings(std::string_view spec) {
    std::vector<ColumnSpec> specs = ParseColumnSpec(spec);
    if (specs.empty())
        return true;
    for (ColumnSpec& column : specs)
        columns_.push_back({std::move(column.name), column.width});
    // Rows made before keep one text per column.
    for (Row& row : rows_)
        row.cells.resize(columns_.size());
    if (observer_)
        observer_->HeadingsChanged();
    return true;
}

const std::string& ListControl::GetColumnName(int column) const {
    if (column < 0 || column >= GetColumnCount())
        return kEmpty;
    return columns_[static_cast<size_t>(column)].name;
}

int ListControl::GetColumnWidth(int column) const {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    return columns_[static_cast<size_t>(column)].width;
}

bool ListControl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount())
        return false;
    columns_[static_cast<size_t>(column)].width = width;
    if (observer_)
        observer_->ColumnWidthChanged(column);
    return true;
}

int ListControl::AddRow(std::vector<std::string> cells) {
    if (!cells.empty() && EqualsNoCase(cells[0], kHiddenRowColour))
        return -1;
    cells.resize(columns_.size());
    const RowId id = nextId_++;
    rows_.push_back({std::move(cells), false, id});
    int row = GetItemCount() - 1;
    if (positionsValid_)
        positions_.emplace_back(id, row); // ids grow, so the table stays sorted
    if (observer_)
        observer_->RowInserted(row);
    return row;
}

int ListControl::AddItem(std::initializer_list<std::string_view> texts) {
    std::vector<std::string> cells;
    cells.reserve(columns_.size());
    for (std::string_view text : texts)
        if (cells.size() < columns_.size() || cells.empty())
            cells.emplace_back(text);
    return AddRow(std::move(cells));
}

int ListControl::AddItem(const std::vector<std::string>& texts) {
    std::vector<std::string> cells(
        texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(
                                           texts.size(), std::max<size_t>(columns_.size(), 1))));
    return AddRow(std::move(cells));
}

RowId ListControl::GetItemId(int row) const {
    return ValidRow(row) ? rows_[static_cast<size_t>(row)].id : kNoRow;
}

int ListControl::FindItem(RowId id) const {
    if (!positionsValid_) {
        positions_.clear();
        positions_.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            positions_.emplace_back(rows_[i].id, static_cast<int>(i));
        std::sort(positions_.begin(), positions_.end());
        positionsValid_ = true;
    }
    auto found = std::lower_bound(positions_.begin(), positions_.end(), std::make_pair(id, -1));
    return found != positions_.end() && found->first == id ? found->second : -1;
}

const std::string& ListControl::GetItemText(int row, int column) const {
    if (!ValidRow(row) || column < 0 || column >= GetColumnCount())
        return kEmpty;
    return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

bool ListControl::SetItemText(int row, int column, std::string_view text) {
    if (!ValidRow(row) || column < 0 || column >= GetColumnCount())
        return false;
    rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].assign(text);
    if (observer_)
        observer_->CellChanged(row, column);
    return true;
}

std::uint32_t ListControl::GetItemColour(int row) const {
    return ParseColourText(GetItemText(row, 0));
}

bool ListControl::DeleteItem(int row) {
    if (!ValidRow(row))
        return false;
    if (rows_[static_cast<size_t>(row)].selected)
        --selectedCount_;
    rows_.erase(rows_.begin() + row);
    positionsValid_ = false;
    if (observer_)
        observer_->RowRemoved(row);
    return true;
}

void ListControl::DeleteAllItems() {
    rows_.clear();
    positions_.clear();
    positionsValid_ = true;
    selectedCount_ = 0;
    if (observer_)
        observer_->RowsReset();
}

bool ListControl::IsSelected(int row) const {
    return ValidRow(row) && rows_[static_cast<size_t>(row)].selected;
}

void ListControl::SetSelected(int row, bool selected) {
    if (!ValidRow(row) || rows_[static_cast<size_t>(row)].selected == selected)
        return;
    rows_[static_cast<size_t>(row)].selected = selected;
    selectedCount_ += selected ? 1 : -1;
    if (observer_)
        observer_->SelectionChanged(row);
}

void ListControl::SelectAll() {
    for (Row& row : rows_)
        row.selected = true;
    selectedCount_ = GetItemCount();
    if (observer_)
        observer_->SelectionChanged(-1);
}

void ListControl::ClearSelection() {
    for (Row& row : rows_)
        row.selected = false;
    selectedCount_ = 0;
    if (observer_)
        observer_->SelectionChanged(-1);
}

int ListControl::GetNextSelected(int after) const {
    if (selectedCount_ == 0)
        return -1;
    for (int row = std::max(after + 1, 0); row < GetItemCount(); ++row)
        if (rows_[static_cast<size_t>(row)].selected)
            return row;
    return -1;
}

std::vector<int> ListControl::GetSelectedRows() const {
    std::vector<int> selected;
    selected.reserve(static_cast<size_t>(selectedCount_));
    for (int row = GetNextSelected(); row >= 0; row = GetNextSelected(row))
        selected.push_back(row);
    return selected;
}

void ListControl::EnsureVisible(int row) {
    if (ValidRow(row) && observer_)
        observer_->EnsureVisible(row);
}

void ListControl::SortItems(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    if (observer_)
        observer_->HeadingsChanged();
    if (column < 0 || column >= GetColumnCount() || rows_.size() < 2)
        return;

    // Sort row numbers by keys worked out once per row, then move the rows into place.
    struct Key {
        std::string_view text;
        bool numeric;
        unsigned row;
    };
    std::vector<Key> keys;
    keys.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        std::string_view text = rows_[i].cells[static_cast<size_t>(column)];
        bool numeric = IsDigitsOnly(text);
        if (numeric) // leading zeros do not count in a number
            text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
        keys.push_back({text, numeric, static_cast<unsigned>(i)});
    }
    auto less = [](const Key& a, const Key& b) {
        if (a.numeric != b.numeric)
            return a.numeric;
        if (a.numeric)
            return a.text.size() != b.text.size() ? a.text.size() < b.text.size() : a.text < b.text;
        return CompareListText(a.text, b.text) < 0;
    };
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });

    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (const Key& key : keys)
        sorted.push_back(std::move(rows_[key.row]));
    rows_ = std::move(sorted);
    positionsValid_ = false;
    if (observer_)
        observer_->RowsReset();
}

void ListControl::ClickHeading(int column) {
    SortItems(column, column == sortColumn_ ? !sortAscending_ : true);
}

} // namespace qm
