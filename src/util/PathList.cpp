// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/PathList.h"

#include <limits>
#include <stdexcept>

namespace qm {

// Offsets and lengths are 32-bit, so all the text must stay within 4 GiB; the check is written as
// a subtraction so that it cannot overflow. Paths are stored back to back with no separator.
void PathList::Add(std::string_view path) {
    constexpr size_t kMaxText = std::numeric_limits<uint32_t>::max();
    if (path.size() > kMaxText - text_.size())
        throw std::length_error("more file names than one listing can hold");
    spans_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(path.size())});
    text_.insert(text_.end(), path.begin(), path.end());
}

// Only the spans move and the text stays in place: afterwards, index i names the path that was at
// order[i].
void PathList::Reorder(const std::vector<uint32_t>& order) {
    std::vector<Span> spans;
    spans.reserve(order.size());
    for (uint32_t index : order)
        spans.push_back(spans_[index]);
    spans_ = std::move(spans);
}

void PathList::Reserve(size_t paths, size_t bytes) {
    spans_.reserve(paths);
    text_.reserve(bytes);
}

void PathList::Release() {
    // Swapping with an empty vector gives the memory back, which clear would keep.
    std::vector<char>().swap(text_);
    std::vector<Span>().swap(spans_);
}

} // namespace qm
