// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/HugePieces.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qm {

namespace {

// The sum of held_ over every HugePieces in the process. Relaxed order is enough: no other data is
// passed between threads through it.
std::atomic<size_t> bytesHeld{0};

} // namespace

size_t HugePieces::BytesHeld() {
    return bytesHeld.load(std::memory_order_relaxed);
}

// Rounds up to whole huge pages, with 0 taken as 1: 3 MiB gives 4 MiB, and 0 gives 2 MiB.
HugePieces::HugePieces(size_t pieceBytes, size_t maxPieces)
    : pieceBytes_((std::max<size_t>(pieceBytes, 1) + kHugePage - 1) / kHugePage * kHugePage),
      maxPieces_(maxPieces) {
    pieces_.reserve(std::min<size_t>(maxPieces, 256));
}

HugePieces::~HugePieces() {
    Release();
}

// Blocks are cut from the current piece one after another. Rounding each size to max_align_t keeps
// every block aligned, since pieces start on a huge page. When a block does not fit in the room
// left, a new piece is mapped and the old one's rest stays unused.
void* HugePieces::Take(size_t bytes) {
    constexpr size_t kAlign = alignof(std::max_align_t);
    // Keeps the rounding below from overflowing.
    if (bytes > SIZE_MAX - kAlign)
        return nullptr;
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (bytes > room_ && !NewPiece(bytes))
        return nullptr;
    char* taken = end_;
    end_ += bytes;
    room_ -= bytes;
    // A first take of 100 bytes from a fresh piece moves touchedEnd_ a whole huge page on and adds
    // 2 MiB to held_; later takes inside that page add nothing.
    if (end_ > touchedEnd_) {
        const auto end = reinterpret_cast<uintptr_t>(end_);
        const uintptr_t touched = (end + kHugePage - 1) & ~(kHugePage - 1);
        const size_t more = touched - reinterpret_cast<uintptr_t>(touchedEnd_);
        touchedEnd_ = reinterpret_cast<char*>(touched);
        held_ += more;
        bytesHeld.fetch_add(more, std::memory_order_relaxed);
    }
    return taken;
}

// Unmaps every piece and takes this object's share back out of the process-wide count. Taking may
// start again afterwards.
void HugePieces::Release() {
    for (const auto& [piece, size] : pieces_)
        ::munmap(piece, size);
    pieces_.clear();
    bytesHeld.fetch_sub(held_, std::memory_order_relaxed);
    held_ = 0;
    touchedEnd_ = nullptr;
    end_ = nullptr;
    room_ = 0;
}

bool HugePieces::NewPiece(size_t least) {
    // The bound leaves room for the rounding and the extra huge page mapped below.
    if (pieces_.size() >= maxPieces_ || least > SIZE_MAX - 2 * kHugePage)
        return false;
    // With 2 MiB pieces, a 5 MiB request gives a 6 MiB piece.
    const size_t size = (std::max(least, pieceBytes_) + kHugePage - 1) / kHugePage * kHugePage;
    // Room in the list first: what throws then holds no mapping yet.
    if (pieces_.size() == pieces_.capacity())
        pieces_.reserve(pieces_.capacity() * 2);
    // Mapped with a huge page's room to spare, then cut to whole huge pages: only those
    // can be huge.
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure, the current piece and its room stay as they were.
    if (mapped == MAP_FAILED)
        return false;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    // If the mapping starts 0.5 MiB past a huge-page boundary, the first 1.5 MiB and the 0.5 MiB
    // after the piece are unmapped.
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const size_t tail = start + kHugePage - aligned; tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* piece = reinterpret_cast<void*>(aligned);
    ::madvise(piece, size, MADV_HUGEPAGE);
    pieces_.emplace_back(piece, size);
    // Taking continues only from the newest piece.
    end_ = touchedEnd_ = static_cast<char*>(piece);
    room_ = size;
    return true;
}

} // namespace qm
