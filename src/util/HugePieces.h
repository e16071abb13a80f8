#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for data written once and kept until it all goes at once (a catalogue's records
// and names, directories read ahead): taken in order from pieces of whole huge pages,
// advised as such. Every page of such data is touched, and the first touch of a small page
// costs far more than that of its share of a huge one (about 13 us against well under 1 on
// the machine this was measured on); where the system gives no huge pages they are small
// pages, as from the heap.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qm {

class HugePieces {
public:
    // Pieces of `pieceBytes` (whole huge pages; a larger piece for more), at most
    // `maxPieces` of them. Room for the list of up to 256 is made here: below that, taking
    // never allocates anything but pieces.
    explicit HugePieces(size_t pieceBytes = kHugePage, size_t maxPieces = SIZE_MAX);
    ~HugePieces();
    HugePieces(const HugePieces&) = delete;
    HugePieces& operator=(const HugePieces&) = delete;

    // `bytes` of fresh memory aligned for any object, or nullptr when the system has none
    // to give or all pieces were taken. Valid until Release.
    void* Take(size_t bytes);
    // Gives every piece back.
    void Release();

    static constexpr size_t kHugePage = size_t{2} << 20;

    // Bytes that what was taken from every HugePieces of the process makes resident now, in
    // whole huge pages (outside the heap's own figures).
    static size_t BytesHeld();

private:
    bool NewPiece(size_t least);

    size_t pieceBytes_;
    size_t maxPieces_;
    std::vector<std::pair<void*, size_t>> pieces_;
    char* end_ = nullptr;
    size_t room_ = 0;
    char* touchedEnd_ = nullptr; // the end of the last huge page taken from in this piece
    size_t held_ = 0;            // this one's share of BytesHeld
};

} // namespace qm
