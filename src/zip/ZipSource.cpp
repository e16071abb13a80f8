// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipSource.h"

#include "zip/FileOps.h"

#include <algorithm>
#include <cerrno>

namespace qm {

// The buffer is replaced only when it is too small or has never been allocated, and old contents
// are dropped, not copied. A size of 0 still allocates one byte, so `data()` is not null after the
// first Reserve.
unsigned char* ByteBuffer::Reserve(size_t size) {
    if (size > capacity_ || !data_) {
        const size_t room = std::max<size_t>(size, 1);
        data_.reset(new unsigned char[room]);
        capacity_ = room;
    }
    return data_.get();
}

void ByteBuffer::Shrink(size_t keep) {
    // Everything is freed at once; the next Reserve allocates afresh.
    if (capacity_ > keep) {
        data_.reset();
        capacity_ = 0;
    }
}

void ZipSource::UseMemory(const unsigned char* bytes, uint64_t size) {
    Reset();
    memory_ = bytes;
    size_ = size;
}

void ZipSource::UseFile(int fd, uint64_t size, bool window) {
    Reset();
    fd_ = fd;
    size_ = size;
    useWindow_ = window;
}

// Reset leaves `useWindow_` false, so the copy reads without a window; its counters and error
// start fresh.
void ZipSource::UseSameAs(const ZipSource& other) {
    Reset();
    memory_ = other.memory_;
    fd_ = other.fd_;
    size_ = other.size_;
}

void ZipSource::Reset() {
    memory_ = nullptr;
    fd_ = -1;
    size_ = 0;
    useWindow_ = false;
    windowStart_ = 0;
    windowLength_ = 0;
    bytesRead_ = 0;
    error_ = Status::Ok();
}

void ZipSource::Shrink() {
    window_.Shrink(kWindow);
}

bool ZipSource::ReadInto(unsigned char* to, size_t size, uint64_t offset) {
    size_t done = 0;
    // Bytes are counted as requested, even when the read fails. Only the first failure is kept; an
    // errno of 0 becomes EIO.
    bytesRead_ += size;
    if (!ReadFully(fd_, to, size, offset, done)) {
        if (error_.ok())
            error_ = Status(StatusCode::ReadFailed, "", errno ? errno : EIO);
        return false;
    }
    if (done != size) { // the file shrank since it was measured
        if (error_.ok())
            error_ = Status(StatusCode::ReadFailed, "", EIO);
        return false;
    }
    return true;
}

const unsigned char* ZipSource::Get(uint64_t offset, size_t size, ByteBuffer& into) {
    if (memory_)
        return memory_ + offset;
    // The test subtracts instead of adding, so it cannot overflow. With a window starting at 1000
    // and 500 bytes long, offset 1400 and size 100 fit, but size 101 does not.
    if (useWindow_ && offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
        windowLength_ - (offset - windowStart_) >= size)
        return window_.data() + (offset - windowStart_);
    unsigned char* to = into.Reserve(size);
    return ReadInto(to, size, offset) ? to : nullptr;
}

const unsigned char* ZipSource::GetSmall(uint64_t offset, size_t size, ByteBuffer& into,
                                         size_t ahead) {
    if (memory_ || !useWindow_ || size > kWindow)
        return Get(offset, size, into);
    if (offset >= windowStart_ && offset - windowStart_ <= windowLength_ &&
        windowLength_ - (offset - windowStart_) >= size)
        return window_.data() + (offset - windowStart_);
    // The read stops at the end of the file. For example, with 100 bytes left, size 30 and `ahead`
    // 1000, it reads 100 bytes.
    const size_t length = static_cast<size_t>(
        std::min<uint64_t>(size_ - offset, std::min<uint64_t>(kWindow, uint64_t{size} + ahead)));
    unsigned char* to = window_.Reserve(kWindow);
    // The length is cleared before reading, so a failed read leaves no stale window over bytes
    // that were partly overwritten.
    windowLength_ = 0;
    if (!ReadInto(to, length, offset))
        return nullptr;
    windowStart_ = offset;
    windowLength_ = length;
    return to;
}

} // namespace qm
