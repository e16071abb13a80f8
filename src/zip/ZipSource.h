#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of one zip, as its entries are read: the whole file in memory, or an open file
// read in pieces. Small reads (a local header, its name) may come from a window of the file
// kept from the last one, so that walking the headers of many small entries costs a few
// reads, not several per entry.
#include "util/Status.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm {

// A byte buffer that grows without clearing what it gets: it is always written before it
// is read.
class ByteBuffer {
public:
    unsigned char* Reserve(size_t size);
    unsigned char* data() { return data_.get(); }
    size_t capacity() const { return capacity_; }
    // Gives the memory back when it grew beyond `keep` bytes.
    void Shrink(size_t keep);

private:
    std::unique_ptr<unsigned char[]> data_;
    size_t capacity_ = 0;
};

class ZipSource {
public:
    // The largest window a small read fills.
    static constexpr size_t kWindow = 64 * 1024;

    // The whole file, held by the caller for as long as this reads from it.
    void UseMemory(const unsigned char* bytes, uint64_t size);
    // An open file of `size` bytes, held open by the caller; with `window`, small reads go
    // through a window of the file.
    void UseFile(int fd, uint64_t size, bool window);
    // The same bytes as `other`, read without a window: for another thread to read them
    // (reads of an open file do not move its offset).
    void UseSameAs(const ZipSource& other);
    // Forgets the file, its window and its read error.
    void Reset();

    // `size` bytes at `offset`, which the caller made sure lie inside the file: from memory,
    // from the window, or read into `into`. nullptr after a read error (see error()).
    const unsigned char* Get(uint64_t offset, size_t size, ByteBuffer& into);
    // The same for a small read (at most kWindow bytes); with a window, the window is filled
    // from `offset` with up to `ahead` further bytes, for the reads that will follow.
    const unsigned char* GetSmall(uint64_t offset, size_t size, ByteBuffer& into, size_t ahead);

    uint64_t size() const { return size_; }
    bool inMemory() const { return memory_ != nullptr; }
    // Bytes asked of the system so far.
    uint64_t bytesRead() const { return bytesRead_; }
    // Counts bytes read of the same file elsewhere (see UseSameAs).
    void CountRead(uint64_t bytes) { bytesRead_ += bytes; }
    // The first read that failed (ReadFailed with the system's error, no path); sticky
    // until Reset.
    const Status& error() const { return error_; }
    // Gives back a window or buffer grown large.
    void Shrink();

private:
    bool ReadInto(unsigned char* to, size_t size, uint64_t offset);

    const unsigned char* memory_ = nullptr;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool useWindow_ = false;
    ByteBuffer window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    uint64_t bytesRead_ = 0;
    Status error_;
};

} // namespace qm
