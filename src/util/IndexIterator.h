#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// An iterator over a list read by index, for lists whose elements are made when read (a
// view into a block): *it is list[index].
#include <cstddef>

namespace qm {

template <typename List> class IndexIterator {
public:
    IndexIterator(const List* list, size_t index) : list_(list), index_(index) {}
    auto operator*() const { return (*list_)[index_]; }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    bool operator==(const IndexIterator& other) const { return index_ == other.index_; }

private:
    const List* list_;
    size_t index_;
};

} // namespace qm
