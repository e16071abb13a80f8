#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// minizip's I/O layer for writing: one large buffer whose every failure is remembered, so a
// broken archive can never pass for a good one. (Zips are read by ZipDirectory and
// ZipReader, without minizip.)
#include <minizip/ioapi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/Status.h"

namespace qm {

class ZipWriteStream {
public:
    ZipWriteStream() = default;
    ~ZipWriteStream() { CloseFile(); }
    ZipWriteStream(const ZipWriteStream&) = delete;
    ZipWriteStream& operator=(const ZipWriteStream&) = delete;

    // Callbacks for zipOpen2_64 in create mode.
    void FillFunctions(zlib_filefunc64_def& def);

    // Exclusive: the next OpenFile refuses an existing file (EEXIST) instead of truncating
    // it, and never follows a link.
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    // CloseFile waits until the bytes are on the disk (fsync).
    void SetSyncOnClose(bool sync) { syncOnClose_ = sync; }

    Status OpenFile(const char* path);
    // Flushes (syncs when asked) and closes; false when anything since OpenFile failed.
    bool CloseFile();
    // Always accepts the bytes while the file is open; failures show in HasError().
    size_t Write(const void* data, size_t size);
    bool Seek(uint64_t offset, int origin);
    uint64_t Tell() const { return pos_; }
    // Sticky until the next OpenFile: set by the first failed write, flush, sync or close.
    bool HasError() const { return errorNumber_ != 0; }
    int errorNumber() const { return errorNumber_; }
    const Status& openStatus() const { return openStatus_; }

private:
    bool Flush();
    bool WriteAt(uint64_t offset, const unsigned char* data, size_t size);
    void Fail(int errorNumber);

    int fd_ = -1;
    uint64_t pos_ = 0;
    uint64_t size_ = 0;
    int errorNumber_ = 0;
    bool exclusive_ = false;
    bool syncOnClose_ = false;
    Status openStatus_;
    std::vector<unsigned char> buffer_;
    uint64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
};

} // namespace qm
