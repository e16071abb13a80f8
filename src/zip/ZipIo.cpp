// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipIo.h"

#include "zip/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// Size of the single write buffer; a write of at least this many bytes skips the buffer and goes
// straight to the file.
constexpr size_t kWriteBuffer = 64 * 1024;

// Works out where a minizip seek lands, measured from the start, the current position or the end
// of the written data. It returns false for an unknown origin, or when the sum wraps past 2^64:
// for example, current 10 plus offset 2^64-5 gives 5, which is below 10, so the seek is refused.
bool NewPosition(uint64_t current, uint64_t end, uint64_t offset, int origin, uint64_t& out) {
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        out = offset;
        return true;
    case ZLIB_FILEFUNC_SEEK_CUR:
        out = current + offset;
        return out >= current;
    case ZLIB_FILEFUNC_SEEK_END:
        out = end + offset;
        return out >= end;
    default:
        return false;
    }
}

// minizip's callback signatures, forwarding to the stream object kept in `opaque`.
voidpf WriteOpen(voidpf opaque, const void* filename, int mode) {
    // minizip hands over `opaque`, which FillFunctions set to this stream. Returning the stream
    // itself makes it the `stream` argument of every later callback.
    auto* s = static_cast<ZipWriteStream*>(opaque);
    // Only create mode is served; any other open returns null, which minizip takes as a failure.
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE) || !filename)
        return nullptr;
    return s->OpenFile(static_cast<const char*>(filename)).ok() ? s : nullptr;
}
// Reading is never served; it always reports 0 bytes read.
uLong WriteRead(voidpf, voidpf, void*, uLong) {
    return 0;
}
uLong WriteWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    return static_cast<uLong>(static_cast<ZipWriteStream*>(stream)->Write(buf, size));
}
ZPOS64_T WriteTell(voidpf, voidpf stream) {
    return static_cast<ZipWriteStream*>(stream)->Tell();
}
long WriteSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    // minizip expects 0 for success and -1 for failure from seek and close.
    return static_cast<ZipWriteStream*>(stream)->Seek(offset, origin) ? 0 : -1;
}
int WriteClose(voidpf, voidpf stream) {
    return static_cast<ZipWriteStream*>(stream)->CloseFile() ? 0 : -1;
}
int WriteError(voidpf, voidpf stream) {
    return static_cast<ZipWriteStream*>(stream)->HasError() ? 1 : 0;
}

} // namespace

void ZipWriteStream::FillFunctions(zlib_filefunc64_def& def) {
    def.zopen64_file = WriteOpen;
    def.zread_file = WriteRead;
    def.zwrite_file = WriteWrite;
    def.ztell64_file = WriteTell;
    def.zseek64_file = WriteSeek;
    def.zclose_file = WriteClose;
    def.zerror_file = WriteError;
    // `opaque` carries this stream into WriteOpen, so the stream must outlive the minizip handle
    // that uses these callbacks.
    def.opaque = this;
}

Status ZipWriteStream::OpenFile(const char* path) {
    // Any file still open is first flushed and closed so its pending bytes are not lost. The error
    // is then cleared so the new file starts with no failure remembered.
    CloseFile();
    errorNumber_ = 0;
    // Exclusive mode uses O_EXCL and O_NOFOLLOW in place of O_TRUNC, so an existing file or link
    // makes the open fail instead of being overwritten.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive_ ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    int fd = CurrentFileOps().Open(path, flags, 0666);
    if (fd < 0) {
        // ENOENT or ENOTDIR mean a folder on the path is missing, so they map to NotFound; any
        // other errno maps to WriteFailed.
        openStatus_ = Status(errno == ENOENT || errno == ENOTDIR ? StatusCode::NotFound
                                                                 : StatusCode::WriteFailed,
                             path, errno);
        return openStatus_;
    }
    openStatus_ = Status::Ok();
    fd_ = fd;
    pos_ = size_ = 0;
    bufferStart_ = 0;
    bufferLength_ = 0;
    // The buffer is allocated once and reused by every later OpenFile on this stream.
    if (buffer_.size() != kWriteBuffer)
        buffer_.resize(kWriteBuffer);
    return openStatus_;
}

void ZipWriteStream::Fail(int errorNumber) {
    // Only the first error is kept. A zero errno is still recorded, as EIO, so that HasError turns
    // true.
    if (errorNumber_ == 0)
        errorNumber_ = errorNumber ? errorNumber : EIO;
}

bool ZipWriteStream::CloseFile() {
    // With no file open, the result only says whether a failure is remembered.
    if (fd_ < 0)
        return !HasError();
    FileOps& ops = CurrentFileOps();
    Flush();
    // Sync is skipped once a failure is known, since the archive is already marked bad.
    if (syncOnClose_ && !HasError() && ops.Sync(fd_) != 0)
        Fail(errno);
    if (ops.Close(fd_) != 0)
        Fail(errno);
    // fd_ is reset even when close failed, so the destructor does not close it a second time.
    fd_ = -1;
    return !HasError();
}

bool ZipWriteStream::WriteAt(uint64_t offset, const unsigned char* data, size_t size) {
    // WriteFully writes at an explicit offset, so the descriptor's own position plays no part;
    // Seek only has to move pos_.
    if (WriteFully(fd_, data, size, offset))
        return true;
    Fail(errno);
    return false;
}

bool ZipWriteStream::Flush() {
    bool ok = bufferLength_ == 0 || WriteAt(bufferStart_, buffer_.data(), bufferLength_);
    // The buffer is emptied even when the write failed; Fail has already recorded the error.
    bufferLength_ = 0;
    return ok;
}

size_t ZipWriteStream::Write(const void* data, size_t size) {
    if (fd_ < 0)
        return 0;
    // After a failure the bytes go nowhere but minizip is told they were written: its own
    // error paths leak memory, and the sticky error already dooms the archive.
    if (HasError())
        return size;
    auto* bytes = static_cast<const unsigned char*>(data);
    // The buffer holds one contiguous run starting at bufferStart_. A write that does not continue
    // that run, or would overflow it, flushes the run first. Example: 100 bytes buffered from
    // offset 0 with pos_ at 100, so a 10-byte write appends. After a Seek to 30, the next write
    // flushes those 100 bytes first.
    bool appends = pos_ == bufferStart_ + bufferLength_;
    if (!appends || bufferLength_ + size > buffer_.size())
        Flush();
    if (bufferLength_ == 0)
        bufferStart_ = pos_;
    if (HasError()) {
        // nothing more reaches the file
    } else if (size >= buffer_.size()) {
        // A large write lands at pos_ after the buffered bytes were flushed, so the file gets the
        // bytes in order.
        WriteAt(pos_, bytes, size);
    } else {
        std::memcpy(buffer_.data() + bufferLength_, bytes, size);
        bufferLength_ += size;
    }
    pos_ += size;
    // size_ tracks the furthest byte written, which is what SEEK_END measures from.
    size_ = std::max(size_, pos_);
    return size;
}

bool ZipWriteStream::Seek(uint64_t offset, int origin) {
    uint64_t p;
    if (fd_ < 0 || !NewPosition(pos_, size_, offset, origin, p))
        return false;
    pos_ = p;
    return true;
}

} // namespace qm
