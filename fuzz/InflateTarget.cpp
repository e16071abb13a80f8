// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "zip/InflateParts.h"
#include "zip/LittleEndian.h"
#include "zip/ZipInflate.h"

#include <zlib.h>

#include <optional>
#include <random>
#include <string>

namespace qm::fuzz {

namespace {

// What an inflater says of the stream: "" when sound.
std::string Verdict(const std::optional<EntryProblem>& problem) {
    // The kind and its detail both go into the text, so two verdicts compare equal only when they
    // agree on both.
    return problem ? std::string(VerifyProblemText(problem->kind)) + " (" + problem->detail + ")"
                   : "";
}

} // namespace

int Inflate(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                      Z_FIXED};
    const int parts = 2 + data[0] % 3;
    const int level = data[1] % 10;
    const int strategy = kStrategies[data[2] % 5];
    // At least 48 KiB, plus up to 65535 steps of four: data[3]=1 and data[4]=0 give 49152 + 4 =
    // 49156 bytes.
    const size_t length = (48u << 10) + (size_t{data[3]} | size_t{data[4]} << 8) * 4;
    const int kind = data[5] % 3;
    std::mt19937 random(uint32_t{data[6]} | uint32_t{data[7]} << 8);
    const size_t rest = size > 8 ? size - 8 : 0;

    // Noise, the rest of the input over and over with some noise, or runs of text among noise.
    std::string plain(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // Kind 1 with no bytes after the settings falls back to noise, so `i % rest` never divides
        // by zero.
        if (kind == 0 || (kind == 1 && rest == 0))
            plain[i] = static_cast<char>(random() % 200);
        else if (kind == 1)
            plain[i] =
                static_cast<char>(data[8 + i % rest] + (random() % 4 == 0 ? random() % 50 : 0));
        else
            plain[i] = static_cast<char>(i % 977 < 300 ? random() : 'a' + i % 13);
    }
    z_stream z{};
    // Negative window bits make a raw deflate stream with no zlib header or trailer, as a zip
    // entry stores it.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        Broken("deflateInit2 failed");
    // deflateBound plus a margin leaves room for the whole stream, so one Z_FINISH call can finish
    // it.
    std::string packed(deflateBound(&z, length) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(length);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        Broken("deflate did not finish");
    packed.resize(z.total_out);
    deflateEnd(&z);

    // The rest of the input, three bytes at a time, flips bits of the stream.
    for (size_t k = 8; k + 3 <= size && k < 8 + 3 * 8; k += 3) {
        // At most eight flips (k = 8, 11, ..., 29); the prime 7919 spreads the two-byte offset
        // over the stream before the modulo.
        const size_t at = ((size_t{data[k]} | size_t{data[k + 1]} << 8) * 7919u) % packed.size();
        packed[at] = static_cast<char>(packed[at] ^ (1u << (data[k + 2] % 8)));
    }

    // The entry is described as a zip directory would: packed and plain sizes, and the CRC of the
    // plain text before any flip.
    EntryData entry;
    entry.packed = packed.size();
    entry.size = length;
    entry.crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(length)));
    entry.method = kMethodDeflated;
    ZipSource source;
    source.UseMemory(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    Status stopped;
    EntryInflater onePiece(64);
    const std::string alone = Verdict(onePiece.Unpack(source, entry, nullptr, stopped));
    uint64_t read = 0;
    // A stream the one-piece inflater finds faulty must never come out sound from InflateInParts.
    if (InflateInParts(source, entry, parts, nullptr, read) == PartsVerdict::Sound &&
        !alone.empty())
        Broken("sound in parts, in one piece: " + alone);
    // The same stream through an inflater split into `parts`; its verdict text must match the
    // one-piece verdict exactly.
    EntryInflater inParts(64);
    inParts.SetParts(parts, 0);
    const std::string split = Verdict(inParts.Unpack(source, entry, nullptr, stopped));
    if (split != alone)
        Broken("in parts: \"" + split + "\", in one piece: \"" + alone + "\"");
    return 0;
}

} // namespace qm::fuzz
