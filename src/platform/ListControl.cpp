// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ListControl.h"

#include "util/StringUtil.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace qm {

// GetColumnName returns a reference, so an out-of-range column needs a string that lives as long
// as the program.
static const std::string kEmpty;

namespace {

// The number of bytes PutLength writes for `length`, one per started 7-bit group: 100 takes 1
// byte, 300 takes 2.
size_t LengthBytes(size_t length) {
    size_t bytes = 1;
    for (; length >= 0x80; length >>= 7)
        ++bytes;
    return bytes;
}

// Writes `length` low 7 bits first, with the high bit set on every byte but the last: 300 (0x12C)
// becomes 0xAC, 0x02. Returns the position just past the last byte.
char* PutLength(char* out, size_t length) {
    for (; length >= 0x80; length >>= 7)
        *out++ = static_cast<char>(0x80 | (length & 0x7f));
    *out++ = static_cast<char>(length);
    return out;
}

// Undoes PutLength by or-ing each byte's 7 bits in at a growing shift until a byte lacks the high
// bit: 0xAC, 0x02 gives 0x2C | 2 << 7 = 300. `in` must point at a length that PutLength wrote.
const char* GetLength(const char* in, size_t& length) {
    length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*in++);
        length |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return in;
    }
}

} // namespace

// Packs all texts into one block: the count, then each text as its length followed by its bytes,
// with no terminators. The exact size is summed first, so the block can be left unzeroed: {"ab",
// ""} gives 1 + (1 + 2) + (1 + 0) = 5 bytes.
ListControl::Cells::Cells(const std::string_view* texts, size_t count) {
    size_t size = LengthBytes(count);
    for (size_t i = 0; i < count; ++i)
        size += LengthBytes(texts[i].size()) + texts[i].size();
    block_ = std::make_unique_for_overwrite<char[]>(size);
    char* out = PutLength(block_.get(), count);
    for (size_t i = 0; i < count; ++i) {
        out = PutLength(out, texts[i].size());
        // An empty view's data pointer may be null, and memcpy must not get one.
        if (!texts[i].empty())
            std::memcpy(out, texts[i].data(), texts[i].size());
        out += texts[i].size();
    }
}

// A Cells with no block (default-made or moved from) holds no texts.
size_t ListControl::Cells::Count() const {
    size_t count = 0;
    if (block_)
        GetLength(block_.get(), count);
    return count;
}

// Fills `out[0 .. columns)` in one pass over the block, with empty views past the stored count.
// The views point into the block and last only while this Cells keeps it.
void ListControl::Cells::Texts(std::string_view* out, size_t columns) const {
    size_t count = 0, length = 0;
    const char* at = block_ ? GetLength(block_.get(), count) : nullptr;
    for (size_t i = 0; i < columns; ++i) {
        if (i < count) {
            at = GetLength(at, length);
            out[i] = {at, length};
            at += length;
        } else {
            out[i] = {};
        }
    }
}

// Walks past every earlier text, so the cost grows with `column`; a column past the stored count
// reads as empty.
std::string_view ListControl::Cells::Text(size_t column) const {
    if (!block_)
        return {};
    size_t count = 0, length = 0;
    const char* at = GetLength(block_.get(), count);
    if (column >= count)
        return {};
    for (size_t i = 0;; ++i) {
        at = GetLength(at, length);
        if (i == column)
            return {at, length};
        at += length;
    }
}

// The parsed columns are appended after any already present rather than replacing them. A spec
// that yields no columns changes nothing, and the result is always true.
bool ListControl::SetHeadings(std::string_view spec) {
    std::vector<ColumnSpec> specs = ParseColumnSpec(spec);
    if (specs.empty())
        return true;
    for (ColumnSpec& column : specs)
        columns_.push_back({std::move(column.name), column.width});
    // Rows made before read as empty in the new columns.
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

// Only the observer learns of a new width; the rows are not touched.
bool ListControl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount())
        return false;
    columns_[static_cast<size_t>(column)].width = width;
    if (observer_)
        observer_->ColumnWidthChanged(column);
    return true;
}

// A row whose first text equals kHiddenRowColour (in any case) is not added, and -1 is returned.
// Every row otherwise stores exactly one text per column as they stand when it is added.
int ListControl::AddRow(const std::string_view* texts, size_t count) {
    if (count > 0 && EqualsNoCase(texts[0], kHiddenRowColour))
        return -1;
    // One text per column: missing ones empty, extra ones dropped.
    std::vector<std::string_view> cells(texts, texts + std::min(count, columns_.size()));
    cells.resize(columns_.size());
    // Ids come from a counter that only grows, so no two rows made by this list share an id.
    const RowId id = nextId_++;
    rows_.push_back({Cells(cells.data(), cells.size()), id, false});
    int row = GetItemCount() - 1;
    if (positionsValid_)
        positions_.push_back(static_cast<uint32_t>(row)); // ids grow, so it stays in order
    if (observer_)
        observer_->RowInserted(row);
    return row;
}

int ListControl::AddItem(std::initializer_list<std::string_view> texts) {
    return AddRow(texts.begin(), texts.size());
}

int ListControl::AddItem(const std::vector<std::string>& texts) {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    return AddRow(views.data(), views.size());
}

RowId ListControl::GetItemId(int row) const {
    return ValidRow(row) ? rows_[static_cast<size_t>(row)].id : kNoRow;
}

// After a delete or a sort has invalidated `positions_`, it is rebuilt here as row numbers ordered
// by id, then searched by binary search. An id not in the list (deleted, or kNoRow) gives -1.
int ListControl::FindItem(RowId id) const {
    if (!positionsValid_) {
        positions_.resize(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            positions_[i] = static_cast<uint32_t>(i);
        std::sort(positions_.begin(), positions_.end(),
                  [this](uint32_t a, uint32_t b) { return rows_[a].id < rows_[b].id; });
        positionsValid_ = true;
    }
    auto found =
        std::lower_bound(positions_.begin(), positions_.end(), id,
                         [this](uint32_t row, RowId wanted) { return rows_[row].id < wanted; });
    return found != positions_.end() && rows_[*found].id == id ? static_cast<int>(*found) : -1;
}

std::string_view ListControl::ItemText(int row, int column) const {
    if (!ValidRow(row) || column < 0 || column >= GetColumnCount())
        return {};
    return rows_[static_cast<size_t>(row)].cells.Text(static_cast<size_t>(column));
}

std::string ListControl::GetItemText(int row, int column) const {
    return std::string(ItemText(row, column));
}

bool ListControl::SetItemText(int row, int column, std::string_view text) {
    return SetItemTexts(row, {{column, text}});
}

// Every column is checked before anything changes, so one bad column leaves the row as it was.
bool ListControl::SetItemTexts(int row,
                               std::initializer_list<std::pair<int, std::string_view>> texts) {
    if (!ValidRow(row))
        return false;
    for (const auto& [column, text] : texts)
        if (column < 0 || column >= GetColumnCount())
            return false;
    Row& changed = rows_[static_cast<size_t>(row)];
    // The lists have a handful of columns: their texts fit on the stack.
    std::string_view onStack[16];
    std::vector<std::string_view> onHeap;
    std::string_view* cells = onStack;
    if (columns_.size() > std::size(onStack)) {
        onHeap.resize(columns_.size());
        cells = onHeap.data();
    }
    // The current texts are read as views into the old block and the given columns are overwritten
    // on top of them; a column given twice keeps its last text. Columns added after the row was
    // made read as empty, so the row is padded out to the full count here.
    changed.cells.Texts(cells, columns_.size());
    for (const auto& [column, text] : texts)
        cells[column] = text;
    changed.cells = Cells(cells, columns_.size()); // made before the old texts go
    if (observer_)
        for (const auto& [column, text] : texts)
            observer_->CellChanged(row, column);
    return true;
}

// The colour is parsed from the text of column 0.
std::uint32_t ListControl::GetItemColour(int row) const {
    return ParseColourText(GetItemText(row, 0));
}

// Later rows move up by one, which leaves the row numbers in `positions_` stale. The selection
// count is lowered before the row goes.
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

// Only capacity grows. `positions_` is reserved just while it is valid, since an invalid one is
// rebuilt at full size by FindItem.
void ListControl::Reserve(int rows) {
    if (rows <= 0)
        return;
    rows_.reserve(rows_.size() + static_cast<size_t>(rows));
    if (positionsValid_)
        positions_.reserve(rows_.capacity());
}

// An empty `positions_` is trivially in id order, so it stays valid.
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

// Setting the state a row already has does nothing, which keeps `selectedCount_` exact and sends
// no notice.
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

// The search starts at row 0 when `after` is -1 or below; with nothing selected it returns without
// a scan.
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

// The column and direction are stored and the headings refreshed even when no sort follows (a bad
// column, or fewer than two rows), so the heading still shows the requested order.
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
        std::string_view text = rows_[i].cells.Text(static_cast<size_t>(column));
        bool numeric = IsDigitsOnly(text);
        // An all-zero text such as "000" strips down to empty, because find_first_not_of gives
        // npos and the min caps it at the size.
        if (numeric) // leading zeros do not count in a number
            text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
        keys.push_back({text, numeric, static_cast<unsigned>(i)});
    }
    // Digit-only keys sort before all others. Between two of them the shorter wins, then text
    // order decides, which is numeric order once the zeros are gone: "0012" vs "9" compares "12"
    // with "9", and 9 comes first.
    auto less = [](const Key& a, const Key& b) {
        if (a.numeric != b.numeric)
            return a.numeric;
        if (a.numeric)
            return a.text.size() != b.text.size() ? a.text.size() < b.text.size() : a.text < b.text;
        return CompareListText(a.text, b.text) < 0;
    };
    // stable_sort keeps rows with equal keys in their previous order. The descending sort swaps
    // the comparator's arguments instead of reversing the result, so ties stay in order there too.
    if (ascending)
        std::stable_sort(keys.begin(), keys.end(), less);
    else
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });

    // Rows move out in key order into a new vector, and then `positions_` no longer matches the
    // row numbers.
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (const Key& key : keys)
        sorted.push_back(std::move(rows_[key.row]));
    rows_ = std::move(sorted);
    positionsValid_ = false;
    if (observer_)
        observer_->RowsReset();
}

// Clicking the column already sorted on flips its direction; any other column starts ascending.
void ListControl::ClickHeading(int column) {
    SortItems(column, column == sortColumn_ ? !sortAscending_ : true);
}

} // namespace qm
