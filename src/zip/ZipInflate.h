#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Unpacking one entry's data: the one inflate path that extraction (ZipReader) and deep
// verification (ZipVerify) share, so that both give one verdict on every entry. Entries that
// fit the in-memory limit are inflated whole with libdeflate; larger ones stream in pieces,
// so memory stays bounded whatever the zip claims: through ISA-L where the program was built
// with it, else through zlib. A stop request would be looked at in the streaming loops.
#include "util/Status.h"
#include "util/StopRequest.h"
#include "zip/ZipSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct libdeflate_decompressor;
struct inflate_state;

namespace qm {

enum class VerifyProblemKind {
    Unreadable,          // no zip at all (the directory cannot be read), or a read failed
    LocalHeaderMismatch, // the local header or data descriptor is missing or disagrees
    TruncatedData,       // the entry's data runs past the end of the data
    InflateError,        // the deflate stream is broken, or bytes follow its end
    WrongSize,           // the data unpacks to another size than the directory says
    WrongCrc,            // the data unpacks to another CRC-32 than the directory says
    UnsupportedMethod,   // not checkable (another method, or encrypted); not damage
    WrongSha1,           // sound by its CRC-32, but another SHA-1 than the catalogue's
    WrongMd5,            // the same by MD5, where the catalogue gives no SHA-1
};

// "local header mismatch", "wrong CRC", ...
const char* VerifyProblemText(VerifyProblemKind kind);

// What is wrong with one entry, and what was found ("directory 1A2B3C4D, data 00000000").
struct EntryProblem {
    VerifyProblemKind kind = VerifyProblemKind::Unreadable;
    std::string detail;
};

// Where an entry's data lies in the file and what it must unpack to (from the directory),
// once its local header was found sound.
struct EntryData {
    uint64_t start = 0;  // the first byte of the data in the file
    uint64_t packed = 0; // bytes of data
    uint64_t size = 0;   // bytes unpacked
    uint32_t crc = 0;
    uint16_t method = 0; // 0 stored or 8 deflated
};

// "%08X"
std::string Hex32(uint32_t value);

class EntryInflater {
public:
    // Entries up to this many bytes, packed and unpacked, are unpacked whole.
    static constexpr uint64_t kDefaultInMemoryLimit = 32u << 20;

    explicit EntryInflater(uint64_t inMemoryLimit = kDefaultInMemoryLimit);
    ~EntryInflater();
    EntryInflater(const EntryInflater&) = delete;
    EntryInflater& operator=(const EntryInflater&) = delete;

    // Receives the data piece by piece; a Status other than Ok stops the read.
    using Sink = std::function<Status(std::string_view piece)>;

    // Unpacks `data` from `source`, handing it to `sink` when one is given, and checks that
    // it unpacks to exactly the size and CRC-32 stated. An entry unpacked whole reaches the
    // sink only when it is sound; a streamed one piece by piece as it comes. Returns what is
    // wrong with the data (Unreadable when a read failed: source.error() says why), or
    // nothing; `stopped` receives what the sink returned when it stopped the read.
    std::optional<EntryProblem> Unpack(ZipSource& source, const EntryData& data, const Sink& sink,
                                       Status& stopped);

    // Gives back buffers grown beyond what an ordinary entry needs.
    void Shrink();

    // A request to stop, looked at between the pieces of a streamed entry and once an entry
    // unpacked whole is checked: Unpack then leaves `stopped` Stopped.
    void SetStop(const StopRequest* stop) { stop_ = stop; }
    // Large deflated entries of at least `from` bytes packed, unpacked with no sink, are
    // inflated in `parts` pieces at once where the build can.
    void SetParts(int parts, uint64_t from = kDefaultPartsFrom) {
        parts_ = parts;
        partsFrom_ = from;
    }
    static constexpr uint64_t kDefaultPartsFrom = 8u << 20;

private:
    std::optional<EntryProblem> Whole(ZipSource& source, const EntryData& data, const Sink& sink,
                                      Status& stopped);
    std::optional<EntryProblem> Stream(ZipSource& source, const EntryData& data, const Sink& sink,
                                       Status& stopped);
    std::optional<EntryProblem> StreamStored(ZipSource& source, const EntryData& data,
                                             const Sink& sink, Status& stopped);
    std::optional<EntryProblem> StreamZlib(ZipSource& source, const EntryData& data,
                                           const Sink& sink, Status& stopped);
    std::optional<EntryProblem> StreamIsal(ZipSource& source, const EntryData& data,
                                           const Sink& sink, Status& stopped);
    // The stop request first, then the sink.
    Status Deliver(const Sink& sink, std::string_view piece) const;

    uint64_t limit_;
    const StopRequest* stop_ = nullptr;
    int parts_ = 1;
    uint64_t partsFrom_ = kDefaultPartsFrom;
    libdeflate_decompressor* whole_ = nullptr;
    struct IsalDelete {
        void operator()(inflate_state* state) const;
    };
    std::unique_ptr<inflate_state, IsalDelete> isal_; // made when the first large entry streams
    ByteBuffer packed_;                               // an entry's data read whole
    ByteBuffer unpacked_;                             // an entry unpacked whole
    ByteBuffer piece_;                                // a piece of a stream, in and out
    ByteBuffer out_;
};

} // namespace qm
