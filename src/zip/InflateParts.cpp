// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/InflateParts.h"

#include <libdeflate.h>
#include <zlib.h>
#ifdef QM_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace qm {

#ifndef QM_HAVE_ISAL

bool CanInflateInParts() {
    return false;
}

PartsVerdict InflateInParts(const ZipSource&, const EntryData&, int, const StopRequest*,
                            uint64_t& bytesRead) {
    bytesRead = 0;
    return PartsVerdict::Unsettled;
}

#else

namespace {

constexpr uint32_t kWindow = 32768;
// Pieces read from the file and handed out by ISA-L.
constexpr size_t kPiece = 1u << 20;
constexpr size_t kOut = 256u << 10;
// A part reads this much of its data to find its first block and decode its first blocks,
// and looks for the block within the first kSearchSpan bytes of it.
constexpr size_t kFirstRead = 4u << 20;
constexpr size_t kSearchSpan = 256u << 10;
// The most a part decodes itself before ISA-L takes over, in bytes unpacked.
constexpr size_t kMostDecoded = 256u << 10;
// What the look for a part's first block may spend on places that turn out to be no block, in
// bits read and bytes decoded: crafted data could make every place look like one for long.
constexpr uint64_t kSearchBudget = uint64_t{32} << 20;
constexpr uint64_t kNotFound = ~uint64_t{0};

// Bits of a buffer, the lowest bit of each byte first.
class Bits {
public:
    Bits(const unsigned char* data, size_t size, uint64_t bit)
        : data_(data), size_(size), next_(static_cast<size_t>(bit / 8)) {
        const int skip = static_cast<int>(bit % 8);
        if (skip > 0 && Need(skip))
            Take(skip);
    }
    bool Need(int n) {
        while (count_ < n) {
            if (next_ >= size_)
                return false;
            held_ |= uint64_t{data_[next_++]} << count_;
            count_ += 8;
        }
        return true;
    }
    uint32_t Take(int n) {
        const uint32_t value = static_cast<uint32_t>(held_ & ((uint64_t{1} << n) - 1));
        held_ >>= n;
        count_ -= n;
        return value;
    }
    // The next `n` bits without taking them; Need(n) first.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(held_ & ((uint64_t{1} << n) - 1)); }
    // The next `n` bits, or -1 past the end of the buffer.
    int64_t Get(int n) { return Need(n) ? int64_t{Take(n)} : -1; }
    uint64_t Position() const { return uint64_t{next_} * 8 - static_cast<uint64_t>(count_); }
    void ToByte() {
        Take(count_ % 8);
        next_ -= static_cast<size_t>(count_ / 8);
        held_ = 0;
        count_ = 0;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t next_;
    uint64_t held_ = 0;
    int count_ = 0;
};

// Codes up to this many bits are looked up at once.
constexpr int kQuickBits = 10;

// A canonical Huffman code: how many codes of each length, the symbols in code order, and for
// the next kQuickBits bits of the stream the symbol and length of a code that short (0: none).
struct Code {
    uint16_t count[16];
    uint16_t symbol[288];
    uint16_t quick[1u << kQuickBits];
};

// True when the lengths make a complete code. Incomplete codes are legal in a few cases, but
// a part that meets one leaves the entry to the inflate in one piece rather than guess what
// ISA-L makes of it.
bool Build(Code& code, const uint8_t* lengths, int n) {
    std::fill(std::begin(code.count), std::end(code.count), uint16_t{0});
    for (int s = 0; s < n; ++s)
        ++code.count[lengths[s]];
    int left = 1;
    for (int length = 1; length < 16; ++length) {
        left = (left << 1) - code.count[length];
        if (left < 0)
            return false;
    }
    if (left != 0)
        return false;
    uint16_t offset[16] = {};
    for (int length = 1; length < 15; ++length)
        offset[length + 1] = static_cast<uint16_t>(offset[length] + code.count[length]);
    for (int s = 0; s < n; ++s)
        if (lengths[s] != 0)
            code.symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    std::fill(std::begin(code.quick), std::end(code.quick), uint16_t{0});
    int index = 0;
    uint32_t next = 0;
    for (int length = 1; length <= kQuickBits; ++length) {
        for (int k = 0; k < code.count[length]; ++k, ++next) {
            // The stream holds a code's bits highest first.
            uint32_t reversed = 0;
            for (int b = 0; b < length; ++b)
                reversed |= ((next >> b) & 1) << (length - 1 - b);
            const uint16_t entry = static_cast<uint16_t>(code.symbol[index++] << 4 | length);
            for (uint32_t fill = reversed; fill < (1u << kQuickBits); fill += 1u << length)
                code.quick[fill] = entry;
        }
        next <<= 1;
    }
    return true;
}

int Decode(Bits& in, const Code& code) {
    if (in.Need(kQuickBits)) {
        const uint16_t entry = code.quick[in.Peek(kQuickBits)];
        if (entry != 0) {
            in.Take(entry & 15);
            return entry >> 4;
        }
    }
    int value = 0, first = 0, index = 0;
    for (int length = 1; length < 16; ++length) {
        const int64_t bit = in.Get(1);
        if (bit < 0)
            return -1;
        value |= static_cast<int>(bit);
        const int count = code.count[length];
        if (value - first < count)
            return code.symbol[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What a part decodes itself: bytes (below 256) and references to the byte so far back in
// the 32 KiB before the part (256 + its place in that window).
struct Decoded {
    std::vector<uint16_t> symbols;
    int64_t lastReference = -1; // where the last reference lies in `symbols`

    void Clear() {
        symbols.clear();
        lastReference = -1;
    }
    // The last 32 KiB hold bytes only: ISA-L can go on from here.
    bool WindowKnown() const {
        return symbols.size() >= kWindow &&
               symbols.size() - static_cast<size_t>(lastReference + 1) >= kWindow;
    }
};

bool DecodeCodes(Bits& in, const Code& literals, const Code& distances, Decoded& out) {
    for (;;) {
        if (out.symbols.size() > kMostDecoded)
            return true; // its caller looks at the size
        int symbol = Decode(in, literals);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            out.symbols.push_back(static_cast<uint16_t>(symbol));
            continue;
        }
        if (symbol == 256)
            return true;
        symbol -= 257;
        if (symbol >= 29)
            return false;
        const int64_t lengthExtra = in.Get(kLengthExtra[symbol]);
        const int distanceSymbol = Decode(in, distances);
        if (lengthExtra < 0 || distanceSymbol < 0 || distanceSymbol >= 30)
            return false;
        const int64_t distanceExtra = in.Get(kDistanceExtra[distanceSymbol]);
        if (distanceExtra < 0)
            return false;
        const size_t length = kLengthBase[symbol] + static_cast<size_t>(lengthExtra);
        const size_t distance = kDistanceBase[distanceSymbol] + static_cast<size_t>(distanceExtra);
        if (distance > out.symbols.size() + kWindow)
            return false;
        for (size_t k = 0; k < length; ++k) {
            const size_t here = out.symbols.size();
            if (here >= distance) {
                const uint16_t copied = out.symbols[here - distance];
                if (copied >= 256)
                    out.lastReference = static_cast<int64_t>(here);
                out.symbols.push_back(copied);
            } else {
                out.lastReference = static_cast<int64_t>(here);
                out.symbols.push_back(static_cast<uint16_t>(256 + kWindow + here - distance));
            }
        }
    }
}

bool DecodeStored(Bits& in, Decoded& out) {
    in.ToByte();
    const int64_t length = in.Get(16), inverse = in.Get(16);
    if (length < 0 || inverse < 0 || (length ^ 0xFFFF) != inverse)
        return false;
    for (int64_t k = 0; k < length; ++k) {
        const int64_t byte = in.Get(8);
        if (byte < 0)
            return false;
        out.symbols.push_back(static_cast<uint16_t>(byte));
    }
    return true;
}

bool DecodeDynamicHeader(Bits& in, Code& literals, Code& distances) {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int64_t hlit = in.Get(5), hdist = in.Get(5), hclen = in.Get(4);
    if (hlit < 0 || hdist < 0 || hclen < 0 || hlit > 29 || hdist > 29)
        return false;
    const int nlen = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1;
    uint8_t lengths[320] = {};
    for (int k = 0; k < hclen + 4; ++k) {
        const int64_t length = in.Get(3);
        if (length < 0)
            return false;
        lengths[kOrder[k]] = static_cast<uint8_t>(length);
    }
    Code lengthCode;
    if (!Build(lengthCode, lengths, 19))
        return false;
    std::fill(std::begin(lengths), std::end(lengths), uint8_t{0});
    int index = 0;
    while (index < nlen + ndist) {
        const int symbol = Decode(in, lengthCode);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        int64_t repeat;
        if (symbol == 16) {
            if (index == 0)
                return false;
            value = lengths[index - 1];
            repeat = in.Get(2) + 3;
        } else if (symbol == 17) {
            repeat = in.Get(3) + 3;
        } else {
            repeat = in.Get(7) + 11;
        }
        if (repeat < 3 || index + repeat > nlen + ndist)
            return false;
        while (repeat-- > 0)
            lengths[index++] = value;
    }
    return lengths[256] != 0 && Build(literals, lengths, nlen) &&
           Build(distances, lengths + nlen, ndist);
}

const Code& FixedLiterals() {
    static const Code code = [] {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, uint8_t{8});
        std::fill(lengths + 144, lengths + 256, uint8_t{9});
        std::fill(lengths + 256, lengths + 280, uint8_t{7});
        std::fill(lengths + 280, lengths + 288, uint8_t{8});
        Code built;
        Build(built, lengths, 288);
        return built;
    }();
    return code;
}

const Code& FixedDistances() {
    static const Code code = [] {
        uint8_t lengths[32];
        std::fill(lengths, lengths + 32, uint8_t{5});
        Code built;
        Build(built, lengths, 32);
        return built;
    }();
    return code;
}

// Decodes one block that is not the last of the stream.
bool DecodeBlock(Bits& in, Decoded& out) {
    const int64_t final = in.Get(1), type = in.Get(2);
    if (final != 0 || type < 0)
        return false;
    if (type == 0)
        return DecodeStored(in, out);
    if (type == 1)
        return DecodeCodes(in, FixedLiterals(), FixedDistances(), out);
    if (type != 2)
        return false;
    Code literals, distances;
    return DecodeDynamicHeader(in, literals, distances) &&
           DecodeCodes(in, literals, distances, out);
}

enum class FirstBlocks {
    Found,   // ISA-L can take over
    Broken,  // no stream starts here
    Endless, // the window stays unknown for longer than the part may decode itself
};

// From `bit` of `bytes`, decodes whole blocks until one ends with its last 32 KiB
// known; that is where ISA-L takes over (`handover`, a bit of `bytes`).
FirstBlocks DecodeFirstBlocks(const unsigned char* bytes, size_t size, uint64_t bit, Decoded& out,
                              uint64_t& handover, uint64_t& spent) {
    out.Clear();
    Bits in(bytes, size, bit);
    FirstBlocks found = FirstBlocks::Broken;
    for (int blocks = 0;; ++blocks) {
        const uint64_t at = in.Position();
        if (at > bit && out.WindowKnown()) {
            handover = at;
            found = FirstBlocks::Found;
            break;
        }
        if (out.symbols.size() > kMostDecoded) {
            found = blocks > 1 ? FirstBlocks::Endless : FirstBlocks::Broken;
            break;
        }
        if (!DecodeBlock(in, out))
            break;
    }
    spent += in.Position() - bit + out.symbols.size();
    return found;
}

// Whether the bits from `bit` on could begin a block that is not the last, with Huffman codes
// of its own, counts in range and a complete code for the code lengths: what most places in a
// stream fail at once.
bool MayStartBlock(const unsigned char* bytes, size_t size, uint64_t bit) {
    const size_t byte = static_cast<size_t>(bit / 8);
    if (byte + 11 > size)
        return false;
    uint64_t low = 0, high = 0;
    for (int k = 0; k < 8; ++k) {
        low |= uint64_t{bytes[byte + k]} << (8 * k);
        high |= k < 3 ? uint64_t{bytes[byte + 8 + k]} << (8 * k) : 0;
    }
    const int shift = static_cast<int>(bit % 8);
    const uint64_t first = shift ? (low >> shift) | (high << (64 - shift)) : low;
    const uint64_t second = high >> shift; // the bits from 64 on
    if ((first & 7) != 4 || ((first >> 3) & 31) > 29 || ((first >> 8) & 31) > 29)
        return false;
    const int lengths = static_cast<int>((first >> 13) & 15) + 4;
    int kraft = 0;
    for (int k = 0; k < lengths; ++k) {
        const int at = 17 + 3 * k;
        const uint64_t bits = at + 3 <= 64 ? first >> at
                              : at >= 64   ? second >> (at - 64)
                                           : (first >> at) | (second << (64 - at));
        const int length = static_cast<int>(bits & 7);
        kraft += length ? 128 >> length : 0;
    }
    return kraft == 128;
}

// The first bit of `bytes` where a block starts that decodes, with those that follow it, to a
// window of known bytes; kNotFound when there is none within the span, or where the data keeps
// referring back to bytes before the part (text often does: a word copied from the window is
// copied again and again).
uint64_t FindFirstBlock(const unsigned char* bytes, size_t size, Decoded& out, uint64_t& handover) {
    const uint64_t last = uint64_t{std::min(size, kSearchSpan)} * 8;
    uint64_t spent = 0;
    for (uint64_t bit = 0; bit < last && spent < kSearchBudget; ++bit) {
        if (!MayStartBlock(bytes, size, bit))
            continue;
        const FirstBlocks found = DecodeFirstBlocks(bytes, size, bit, out, handover, spent);
        if (found != FirstBlocks::Broken)
            return found == FirstBlocks::Found ? bit : kNotFound;
    }
    return kNotFound;
}

struct Part {
    uint64_t searchFrom = 0; // byte of the data where the search for its first block begins
    std::promise<uint64_t> firstBlock;    // the bit where its first block starts
    std::future<uint64_t> nextFirstBlock; // the next part's
    bool ok = false;
    bool toTheEnd = false; // it unpacked to the end of the data
    uint64_t handover = 0; // the bit from which ISA-L unpacks
    Decoded decoded;       // what the part decoded itself before that
    uint32_t crc = 0;      // of what ISA-L unpacked
    uint64_t size = 0;
    std::vector<unsigned char> tail; // the last 32 KiB ISA-L unpacked
    uint64_t bytesRead = 0;
};

struct Shared {
    const EntryData& data;
    const StopRequest* stop;
    // The parts from this one on are not needed: one failed, or the part before them goes on
    // to the end of the data.
    std::atomic<size_t> unneededFrom;

    void Unneeded(size_t from) {
        size_t now = unneededFrom.load();
        while (from < now && !unneededFrom.compare_exchange_weak(now, from)) {
        }
    }
};

void KeepTail(std::vector<unsigned char>& tail, const unsigned char* bytes, size_t size) {
    if (size >= kWindow) {
        tail.assign(bytes + size - kWindow, bytes + size);
        return;
    }
    const size_t drop = tail.size() + size > kWindow ? tail.size() + size - kWindow : 0;
    tail.erase(tail.begin(), tail.begin() + static_cast<ptrdiff_t>(drop));
    tail.insert(tail.end(), bytes, bytes + size);
}

// ISA-L unpacks from the part's handover to the first block of the next part (there its input
// ends in a final empty block, on which it must end) or, for the last part and where the next
// part found no block, to the end of the data.
// Bytes of the data a part has read already: `size` of them from byte `from` on, in `buffer`,
// which is given back once ISA-L is past them.
struct Held {
    ByteBuffer* buffer = nullptr;
    const unsigned char* bytes = nullptr;
    uint64_t from = 0;
    size_t size = 0;
};

bool Unpack(ZipSource& source, Shared& shared, size_t index, Part& part,
            const unsigned char* dictionary, std::future<uint64_t>* end, uint64_t safeBefore,
            Held held) {
    const EntryData& data = shared.data;
    ByteBuffer piece;
    // Up to `size` bytes from byte `at`: from what the part holds where it can, else read.
    auto bytesAt = [&](uint64_t at, size_t& size) -> const unsigned char* {
        if (at >= held.from && at - held.from < held.size) {
            size = static_cast<size_t>(std::min<uint64_t>(size, held.size - (at - held.from)));
            return held.bytes + (at - held.from);
        }
        if (held.buffer && at >= held.from + held.size) {
            held.buffer->Shrink(0);
            held = {};
        }
        const unsigned char* bytes = source.Get(data.start + at, size, piece);
        part.bytesRead += bytes ? size : 0;
        return bytes;
    };
    auto state = std::make_unique<inflate_state>();
    inflate_state& z = *state;
    isal_inflate_init(&z);
    if (dictionary &&
        isal_inflate_set_dict(&z, const_cast<unsigned char*>(dictionary), kWindow) != COMP_OK)
        return false;
    std::vector<unsigned char> out(kOut);
    uint64_t at = part.handover / 8;
    uint64_t directEnd = end ? safeBefore : data.packed;
    bool endKnown = end == nullptr;
    unsigned char last[4] = {};
    size_t lastSize = 0;
    bool lastFed = false;
    uint64_t fed = 0, endBit = 0; // fed: bits
    if (part.handover % 8 != 0) {
        // The rest of the byte the handover lies in, as if an earlier call had left it.
        size_t one = 1;
        const unsigned char* byte = bytesAt(at, one);
        if (!byte)
            return false;
        const int left = 8 - static_cast<int>(part.handover % 8);
        z.read_in = *byte >> (8 - left);
        z.read_in_length = left;
        fed = static_cast<uint64_t>(left);
        ++at;
    }
    for (;;) {
        if (index >= shared.unneededFrom.load(std::memory_order_relaxed) ||
            StopRequested(shared.stop))
            return false;
        bool fedNow = false;
        while (z.avail_in == 0 && !fedNow) {
            if (at < directEnd) {
                size_t size = static_cast<size_t>(std::min<uint64_t>(directEnd - at, kPiece));
                const unsigned char* bytes = bytesAt(at, size);
                if (!bytes)
                    return false;
                z.next_in = const_cast<unsigned char*>(bytes);
                z.avail_in = static_cast<uint32_t>(size);
                at += size;
                fed += uint64_t{size} * 8;
                fedNow = true;
            } else if (!endKnown) {
                endBit = end->get();
                endKnown = true;
                if (endBit == kNotFound) {
                    end = nullptr;
                    directEnd = data.packed;
                    shared.Unneeded(index + 1);
                    continue;
                }
                if (endBit < part.handover || endBit / 8 < at)
                    return false;
                directEnd = endBit / 8;
                // The bits of the next part's first byte that still belong to this part, then
                // a final block of fixed codes that ends at once.
                const int kept = static_cast<int>(endBit % 8);
                uint32_t bits = 3u << kept;
                if (kept > 0) {
                    size_t one = 1;
                    const unsigned char* byte = bytesAt(directEnd, one);
                    if (!byte)
                        return false;
                    bits |= *byte & ((1u << kept) - 1);
                }
                lastSize = static_cast<size_t>(kept + 10 + 7) / 8;
                for (size_t k = 0; k < lastSize; ++k)
                    last[k] = static_cast<unsigned char>(bits >> (8 * k));
            } else if (!lastFed && lastSize > 0) {
                z.next_in = last;
                z.avail_in = static_cast<uint32_t>(lastSize);
                fed += lastSize * 8;
                lastFed = true;
                fedNow = true;
            } else {
                break;
            }
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uint32_t>(kOut);
        if (isal_inflate(&z) < 0)
            return false;
        const size_t got = kOut - z.avail_out;
        part.crc = static_cast<uint32_t>(libdeflate_crc32(part.crc, out.data(), got));
        part.size += got;
        KeepTail(part.tail, out.data(), got);
        if (part.size > data.size)
            return false;
        if (z.block_state == ISAL_BLOCK_FINISH)
            break;
        if (!fedNow && got == 0)
            return false; // the input ran out before the stream's end
    }
    // Every byte given was needed, and the stream ended where it had to.
    if (z.avail_in != 0 || z.read_in_length >= 8 || at != directEnd || (end && !lastFed))
        return false;
    if (end) {
        const uint64_t used = fed - static_cast<uint64_t>(z.read_in_length);
        if (part.handover + used != endBit + 10)
            return false;
    }
    part.toTheEnd = end == nullptr;
    return true;
}

void RunPart(const ZipSource& whole, Shared& shared, std::vector<Part>& parts, size_t index) {
    Part& part = parts[index];
    ZipSource source;
    source.UseSameAs(whole);
    const EntryData& data = shared.data;
    const bool last = index + 1 == parts.size();
    bool found = index == 0;
    ByteBuffer buffer;
    Held held;
    try {
        if (index > 0) {
            const size_t size =
                static_cast<size_t>(std::min<uint64_t>(data.packed - part.searchFrom, kFirstRead));
            const unsigned char* bytes = source.Get(data.start + part.searchFrom, size, buffer);
            part.bytesRead += bytes ? size : 0;
            if (bytes)
                held = {&buffer, bytes, part.searchFrom, size};
            uint64_t handover = 0;
            const uint64_t first =
                bytes ? FindFirstBlock(bytes, size, part.decoded, handover) : kNotFound;
            found = first != kNotFound;
            part.handover = part.searchFrom * 8 + handover;
            part.firstBlock.set_value(found ? part.searchFrom * 8 + first : kNotFound);
        }
        if (found) {
            std::vector<unsigned char> dictionary;
            if (index > 0)
                dictionary.assign(part.decoded.symbols.end() - kWindow, part.decoded.symbols.end());
            part.ok = Unpack(source, shared, index, part, index > 0 ? dictionary.data() : nullptr,
                             last ? nullptr : &part.nextFirstBlock,
                             last ? 0 : parts[index + 1].searchFrom, held);
        }
    } catch (const std::exception&) {
        if (!found) {
            try {
                part.firstBlock.set_value(kNotFound);
            } catch (const std::future_error&) {
            }
        }
        part.ok = false;
    }
    // A part that found no block is taken over by the one before it; any other failure leaves
    // the entry to the inflate in one piece.
    if (!part.ok && index < shared.unneededFrom.load())
        shared.Unneeded(found ? 0 : index);
}

} // namespace

bool CanInflateInParts() {
    return true;
}

PartsVerdict InflateInParts(const ZipSource& source, const EntryData& data, int count,
                            const StopRequest* stop, uint64_t& bytesRead) {
    bytesRead = 0;
    count = std::clamp(count, 1, 16);
    if (count < 2 || data.method != 8)
        return PartsVerdict::Unsettled;
    std::vector<Part> parts(static_cast<size_t>(count));
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].searchFrom = data.packed * i / parts.size();
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        parts[i].nextFirstBlock = parts[i + 1].firstBlock.get_future();
    Shared shared{data, stop, {parts.size()}};
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts.size(); ++i) {
        try {
            threads.emplace_back(RunPart, std::cref(source), std::ref(shared), std::ref(parts), i);
        } catch (const std::system_error&) {
            // No more threads: the parts started so far share the entry.
            for (size_t j = i; j < parts.size(); ++j)
                parts[j].firstBlock.set_value(kNotFound);
            break;
        }
    }
    RunPart(source, shared, parts, 0);
    for (std::thread& thread : threads)
        thread.join();
    for (const Part& part : parts)
        bytesRead += part.bytesRead;
    if (StopRequested(stop))
        return PartsVerdict::Stopped;

    // Joined in order up to the part that reached the end: each part's references are filled
    // in from the bytes before it.
    if (!parts[0].ok)
        return PartsVerdict::Unsettled;
    std::vector<unsigned char> window = parts[0].tail, bytes;
    uLong crc = parts[0].crc;
    uint64_t size = parts[0].size;
    for (size_t i = 1; !parts[i - 1].toTheEnd; ++i) {
        const Part& part = parts[i];
        if (!part.ok)
            return PartsVerdict::Unsettled;
        bytes.resize(part.decoded.symbols.size());
        for (size_t k = 0; k < bytes.size(); ++k) {
            const uint16_t symbol = part.decoded.symbols[k];
            if (symbol < 256) {
                bytes[k] = static_cast<unsigned char>(symbol);
                continue;
            }
            const size_t place = symbol - 256u, missing = kWindow - window.size();
            if (place < missing)
                return PartsVerdict::Unsettled; // reaches back before the stream's start
            bytes[k] = window[place - missing];
        }
        crc = crc32_combine(crc, libdeflate_crc32(0, bytes.data(), bytes.size()),
                            static_cast<z_off_t>(bytes.size()));
        crc = crc32_combine(crc, part.crc, static_cast<z_off_t>(part.size));
        size += bytes.size() + part.size;
        KeepTail(window, bytes.data(), bytes.size());
        KeepTail(window, part.tail.data(), part.tail.size());
    }
    if (size != data.size || crc != data.crc)
        return PartsVerdict::Unsettled;
    // The data counts once, as when it is read in one piece; the parts read a little twice.
    bytesRead = data.packed;
    return PartsVerdict::Sound;
}

#endif

} // namespace qm
