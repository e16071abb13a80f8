#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Many short texts (the paths of a folder listing) in one block with their places beside
// them: 100,000 zips cost their names and 8 bytes each, not a string and a heap block each.
// The texts stay where they are when the list is moved.
#include "util/IndexIterator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class PathList {
public:
    // Throws std::length_error past 4 GiB of text.
    void Add(std::string_view path);
    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](size_t index) const {
        const Span& span = spans_[index];
        return {text_.data() + span.offset, span.length};
    }
    // Puts the paths in the order of `order`, a permutation of 0 .. size() - 1.
    void Reorder(const std::vector<uint32_t>& order);
    void Reserve(size_t paths, size_t bytes);
    // Lets the block go back to the system: the list is empty afterwards.
    void Release();

    using const_iterator = IndexIterator<PathList>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    std::vector<char> text_;
    std::vector<Span> spans_;
};

} // namespace qm
