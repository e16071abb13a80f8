// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipInflate.h"

#include "zip/InflateParts.h"
#include "zip/LittleEndian.h"

#include <libdeflate.h>
#include <zlib.h>
#ifdef QM_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstdio>
#include <new>

namespace qm {

namespace {

// Deflate cannot expand data more than about 1032 to 1: the most an entry can unpack to.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Streaming reads and writes go in pieces of these sizes.
constexpr size_t kStreamIn = 1u << 20;
constexpr size_t kStreamOut = 256u << 10;
// Buffers are kept from entry to entry up to this size.
constexpr size_t kKeptBuffer = 1u << 20;

EntryProblem Problem(VerifyProblemKind kind, std::string detail) {
    return {kind, std::move(detail)};
}

EntryProblem ReadProblem(const ZipSource& source) {
    return Problem(VerifyProblemKind::Unreadable, source.error().Reason());
}

std::optional<EntryProblem> CompareSizeAndCrc(const EntryData& data, uint64_t size, uint32_t crc) {
    if (size != data.size)
        return Problem(VerifyProblemKind::WrongSize,
                       "directory " + std::to_string(data.size) + ", data " + std::to_string(size));
    if (crc != data.crc)
        return Problem(VerifyProblemKind::WrongCrc,
                       "directory " + Hex32(data.crc) + ", data " + Hex32(crc));
    return std::nullopt;
}

EntryProblem BytesAfterTheEnd(uint64_t count) {
    return Problem(VerifyProblemKind::InflateError,
                   std::to_string(count) + " bytes after the end of the stream");
}

uint32_t Crc(uint32_t crc, const unsigned char* bytes, size_t size) {
    return static_cast<uint32_t>(libdeflate_crc32(crc, bytes, size));
}

std::string_view Text(const unsigned char* bytes, size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

// Hands a zlib or ISA-L stream the next piece of an entry's data, at most kStreamIn bytes
// from `offset`; false when it could not be read.
template <typename Stream>
bool Feed(Stream& z, ZipSource& source, ByteBuffer& piece, uint64_t& offset, uint64_t& left) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kStreamIn));
    const unsigned char* bytes = source.Get(offset, size, piece);
    if (!bytes)
        return false;
    offset += size;
    left -= size;
    z.next_in = const_cast<unsigned char*>(bytes);
    z.avail_in = static_cast<decltype(z.avail_in)>(size);
    return true;
}

} // namespace

std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

const char* VerifyProblemText(VerifyProblemKind kind) {
    switch (kind) {
    case VerifyProblemKind::Unreadable:
        return "unreadable";
    case VerifyProblemKind::LocalHeaderMismatch:
        return "local header mismatch";
    case VerifyProblemKind::TruncatedData:
        return "truncated data";
    case VerifyProblemKind::InflateError:
        return "inflate error";
    case VerifyProblemKind::WrongSize:
        return "wrong size";
    case VerifyProblemKind::WrongCrc:
        return "wrong CRC";
    case VerifyProblemKind::UnsupportedMethod:
        return "unsupported method";
    case VerifyProblemKind::WrongSha1:
        return "wrong SHA-1";
    case VerifyProblemKind::WrongMd5:
        return "wrong MD5";
    }
    return "";
}

EntryInflater::EntryInflater(uint64_t inMemoryLimit)
    : limit_(inMemoryLimit), whole_(libdeflate_alloc_decompressor()) {
    if (!whole_)
        throw std::bad_alloc();
}

EntryInflater::~EntryInflater() {
    libdeflate_free_decompressor(whole_);
}

void EntryInflater::IsalDelete::operator()([[maybe_unused]] inflate_state* state) const {
#ifdef QM_HAVE_ISAL
    delete state;
#endif
}

void EntryInflater::Shrink() {
    packed_.Shrink(kKeptBuffer);
    unpacked_.Shrink(kKeptBuffer);
}

std::optional<EntryProblem> EntryInflater::Unpack(ZipSource& source, const EntryData& data,
                                                  const Sink& sink, Status& stopped) {
    stopped = Status::Ok();
    // Some writers store an empty file as deflated data of no bytes at all.
    if (data.method != kMethodStored && data.packed == 0 && data.size == 0 && data.crc == 0)
        return std::nullopt;
    if (data.packed <= limit_ && data.size <= limit_)
        return Whole(source, data, sink, stopped);
    return Stream(source, data, sink, stopped);
}

Status EntryInflater::Deliver(const Sink& sink, std::string_view piece) const {
    if (StopRequested(stop_))
        return Status(StatusCode::Stopped);
    return sink ? sink(piece) : Status::Ok();
}

std::optional<EntryProblem> EntryInflater::Whole(ZipSource& source, const EntryData& data,
                                                 const Sink& sink, Status& stopped) {
    const size_t packed = static_cast<size_t>(data.packed);
    const unsigned char* bytes = source.Get(data.start, packed, packed_);
    if (!bytes)
        return ReadProblem(source);
    const unsigned char* out = bytes;
    size_t produced = packed;
    if (data.method != kMethodStored) {
        // Room for what the data can unpack to, not for what the directory claims.
        const size_t room =
            static_cast<size_t>(std::min(data.size, data.packed * kMaxDeflateRatio));
        unsigned char* to = unpacked_.Reserve(room);
        size_t consumed = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress_ex(whole_, bytes, packed, to, room, &consumed, &produced);
        // A stream that breaks off or runs on is told apart by zlib, piece by piece, so that
        // the verdict is the one an entry too large for memory gets.
        if (result != LIBDEFLATE_SUCCESS)
            return Stream(source, data, sink, stopped);
        if (consumed < packed)
            return BytesAfterTheEnd(packed - consumed);
        out = to;
    }
    if (auto problem = CompareSizeAndCrc(data, produced, Crc(0, out, produced)))
        return problem;
    stopped = Deliver(sink, Text(out, produced));
    return std::nullopt;
}

std::optional<EntryProblem> EntryInflater::Stream(ZipSource& source, const EntryData& data,
                                                  const Sink& sink, Status& stopped) {
    if (data.method == kMethodStored)
        return StreamStored(source, data, sink, stopped);
    // Nothing wants the bytes in order: the parts may unpack at once. Only a sound entry is
    // settled there; any other is unpacked again in one piece, which says what is wrong.
    if (!sink && parts_ > 1 && data.packed >= partsFrom_ && CanInflateInParts()) {
        uint64_t read = 0;
        const PartsVerdict verdict = InflateInParts(source, data, parts_, stop_, read);
        source.CountRead(read);
        if (verdict == PartsVerdict::Stopped) {
            stopped = Status(StatusCode::Stopped);
            return std::nullopt;
        }
        if (verdict == PartsVerdict::Sound)
            return std::nullopt;
    }
#ifdef QM_HAVE_ISAL
    return StreamIsal(source, data, sink, stopped);
#else
    return StreamZlib(source, data, sink, stopped);
#endif
}

std::optional<EntryProblem> EntryInflater::StreamStored(ZipSource& source, const EntryData& data,
                                                        const Sink& sink, Status& stopped) {
    uint64_t offset = data.start, left = data.packed;
    uint32_t crc = 0;
    while (left > 0) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kStreamIn));
        const unsigned char* bytes = source.Get(offset, size, piece_);
        if (!bytes)
            return ReadProblem(source);
        offset += size;
        left -= size;
        crc = Crc(crc, bytes, size);
        if (!(stopped = Deliver(sink, Text(bytes, size))))
            return std::nullopt;
    }
    return CompareSizeAndCrc(data, data.packed, crc);
}

std::optional<EntryProblem> EntryInflater::StreamZlib(ZipSource& source, const EntryData& data,
                                                      const Sink& sink, Status& stopped) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    unsigned char* to = out_.Reserve(kStreamOut);
    uint64_t offset = data.start, left = data.packed, produced = 0;
    uint32_t crc = 0;
    bool finished = false;
    while (!finished) {
        if (left > 0 && z.avail_in == 0 && !Feed(z, source, piece_, offset, left))
            return ReadProblem(source);
        z.next_out = to;
        z.avail_out = static_cast<uInt>(kStreamOut);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = kStreamOut - z.avail_out;
        crc = Crc(crc, to, got);
        produced += got;
        if (rc == Z_STREAM_END)
            finished = true;
        else if (rc == Z_BUF_ERROR && left == 0 && z.avail_in == 0)
            return Problem(VerifyProblemKind::InflateError, "the stream ends early");
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return Problem(VerifyProblemKind::InflateError, z.msg ? z.msg : "");
        // A claim far below what the data unpacks to is settled without unpacking it all.
        if (produced > data.size)
            return Problem(VerifyProblemKind::WrongSize,
                           "directory " + std::to_string(data.size) + ", data more");
        if (got > 0 && !(stopped = Deliver(sink, Text(to, got))))
            return std::nullopt;
    }
    if (z.avail_in > 0 || left > 0)
        return BytesAfterTheEnd(z.avail_in + left);
    return CompareSizeAndCrc(data, produced, crc);
}

#ifdef QM_HAVE_ISAL
// ISA-L inflates large entries about twice as fast as zlib. Where it finds the stream broken
// (or the data running on past the size stated), zlib goes over the entry again, without the
// sink, so that the problem is told in the same words whichever library unpacked it.
std::optional<EntryProblem> EntryInflater::StreamIsal(ZipSource& source, const EntryData& data,
                                                      const Sink& sink, Status& stopped) {
    if (!isal_)
        isal_.reset(new inflate_state);
    inflate_state& z = *isal_;
    isal_inflate_init(&z);

    unsigned char* to = out_.Reserve(kStreamOut);
    uint64_t offset = data.start, left = data.packed, produced = 0;
    uint32_t crc = 0;
    int failure = ISAL_DECOMP_OK;
    while (z.block_state != ISAL_BLOCK_FINISH) {
        const bool fed = left > 0 && z.avail_in == 0;
        if (fed && !Feed(z, source, piece_, offset, left))
            return ReadProblem(source);
        z.next_out = to;
        z.avail_out = static_cast<uint32_t>(kStreamOut);
        const int rc = isal_inflate(&z);
        const size_t got = kStreamOut - z.avail_out;
        if (rc < 0 || (!fed && got == 0 && left == 0 && z.avail_in == 0 &&
                       z.block_state != ISAL_BLOCK_FINISH)) {
            failure = rc < 0 ? rc : ISAL_END_INPUT;
            break;
        }
        crc = Crc(crc, to, got);
        produced += got;
        if (produced > data.size) {
            failure = ISAL_OUT_OVERFLOW;
            break;
        }
        if (got > 0 && !(stopped = Deliver(sink, Text(to, got))))
            return std::nullopt;
    }
    if (failure != ISAL_DECOMP_OK) {
        auto problem = StreamZlib(source, data, nullptr, stopped);
        if (problem || !stopped)
            return problem;
        // Never passed as sound once a decoder refused it.
        return Problem(VerifyProblemKind::InflateError,
                       "the stream cannot be unpacked (" + std::to_string(failure) + ")");
    }
    // The bytes the decoder took into its bit buffer but did not use count as left over.
    const uint64_t after = z.avail_in + static_cast<uint64_t>(z.read_in_length) / 8 + left;
    if (after > 0)
        return BytesAfterTheEnd(after);
    return CompareSizeAndCrc(data, produced, crc);
}
#endif

} // namespace qm
