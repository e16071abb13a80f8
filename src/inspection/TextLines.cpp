// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/TextLines.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

constexpr size_t kNoLine = std::string_view::npos;

// The first CR or LF of `bytes`, or its size.
size_t FindLineEnd(std::string_view bytes) {
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    const size_t lfAt =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
    const void* cr = std::memchr(bytes.data(), '\r', lfAt);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) : lfAt;
}

} // namespace

size_t TextColumns(std::string_view line) {
    size_t columns = 0;
    size_t from = 0;
    while (const void* tab = std::memchr(line.data() + from, '\t', line.size() - from)) {
        const auto at = static_cast<size_t>(static_cast<const char*>(tab) - line.data());
        columns += at - from;
        columns = (columns / kTabColumns + 1) * kTabColumns;
        from = at + 1;
    }
    return columns + (line.size() - from);
}

TextLines::TextLines(std::string_view text) : text_(text) {
    size_t start = 0;
    while (true) {
        if (count_ % kStep == 0)
            starts_.push_back(start);
        ++count_;
        size_t length = 0;
        const size_t next = Next(start, length);
        maxColumns_ = std::max(maxColumns_, TextColumns(text_.substr(start, length)));
        if (next == kNoLine)
            break;
        start = next;
    }
}

size_t TextLines::Next(size_t start, size_t& length) const {
    // One byte past the wrap width is looked at, so that a line of exactly that width ends
    // at its own line end rather than leaving an empty line behind.
    const std::string_view rest = text_.substr(start);
    const size_t end = FindLineEnd(rest.substr(0, kTextLineWrap + 1));
    if (end > kTextLineWrap) {
        length = kTextLineWrap;
        return start + kTextLineWrap;
    }
    length = end;
    if (end == rest.size())
        return kNoLine;
    const size_t after = start + end + 1;
    return rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? after + 1 : after;
}

size_t TextLines::Start(uint64_t index) const {
    if (index >= count_)
        return text_.size();
    size_t start = starts_[index / kStep];
    for (uint64_t i = index / kStep * kStep; i < index; ++i) {
        size_t length = 0;
        start = Next(start, length);
    }
    return start;
}

std::string_view TextLines::Line(uint64_t index) const {
    if (index >= count_)
        return {};
    const size_t start = Start(index);
    size_t length = 0;
    Next(start, length);
    return text_.substr(start, length);
}

uint64_t TextLines::LineOf(size_t offset) const {
    // The last kept start at or before the offset, then line by line.
    const auto kept = std::upper_bound(starts_.begin(), starts_.end(), offset) - 1;
    uint64_t index = static_cast<uint64_t>(kept - starts_.begin()) * kStep;
    size_t start = *kept;
    while (index + 1 < count_) {
        size_t length = 0;
        const size_t next = Next(start, length);
        if (next > offset)
            break;
        start = next;
        ++index;
    }
    return index;
}

} // namespace qm
