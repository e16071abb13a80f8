// SPDX-License-Identifier: GPL-3.0-or-later
// A large entry inflated in parts at once must say "sound" exactly where the inflate in one
// piece does, and leave everything else to it: streams of several shapes and writers' settings,
// split in two to four, and the same streams damaged in every way that still decodes.
#include "zip/InflateParts.h"

#include "support/TempDir.h"
#include "util/StopRequest.h"
#include "zip/LittleEndian.h"
#include "zip/ZipInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace qm;

namespace {

// Bytes that deflate shrinks a little: the hardest case for an inflater, and the one with the
// fewest references back.
std::string Noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(random() % 160 + (i % 4096 < 64 ? 0 : 32));
    return out;
}

// Lines of words: references back all the way, some of them into the previous 32 KiB.
std::string Text(size_t size, uint32_t seed) {
    static const char* kWords[] = {"COMMANDER", "KEEN",    "DOOM",  "SECRET", "LEVEL", "EPISODE",
                                   "SOUND",     "BLASTER", "SETUP", "README", "ORDER", "DISK"};
    std::mt19937 random(seed);
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        out += kWords[random() % 12];
        out += random() % 7 == 0 ? "\r\n" : " ";
        if (random() % 5 == 0)
            out += std::to_string(random() % 100000);
    }
    out.resize(size);
    return out;
}

// A raw deflate stream of `data`, flushed to a byte boundary every `flushEvery` bytes.
std::string Deflate(const std::string& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                    size_t flushEvery = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, data.size()) + data.size() / 100 + 1024, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (;;) {
        const size_t step = flushEvery ? std::min(flushEvery, data.size() - at) : data.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        z.avail_in = static_cast<uInt>(step);
        at += step;
        const bool done = at == data.size();
        const int rc = deflate(&z, done ? Z_FINISH : Z_SYNC_FLUSH);
        if (done) {
            EXPECT_EQ(rc, Z_STREAM_END);
            break;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

EntryData Data(const std::string& packed, uint64_t size, uint32_t crc) {
    EntryData data;
    data.packed = packed.size();
    data.size = size;
    data.crc = crc;
    data.method = kMethodDeflated;
    return data;
}

PartsVerdict InParts(const std::string& packed, const EntryData& data, int parts,
                     const StopRequest* stop = nullptr) {
    ZipSource source;
    source.UseMemory(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    uint64_t read = 0;
    return InflateInParts(source, data, parts, stop, read);
}

// What the inflate in one piece says, or with `parts`, what the inflater says when it may
// split the entry: "" for sound.
std::string Verdict(const std::string& packed, const EntryData& data, int parts = 1) {
    EntryInflater inflater(64); // streams every entry
    inflater.SetParts(parts, 0);
    ZipSource source;
    source.UseMemory(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
    Status stopped;
    const std::optional<EntryProblem> problem = inflater.Unpack(source, data, nullptr, stopped);
    EXPECT_TRUE(stopped.ok());
    return problem ? std::string(VerifyProblemText(problem->kind)) + " (" + problem->detail + ")"
                   : "";
}

struct Stream {
    const char* what;
    std::string data;
    std::string packed;
};

const std::vector<Stream>& Streams() {
    static const std::vector<Stream> streams = [] {
        const std::string noise = Noise(4u << 20, 1), text = Text(8u << 20, 2);
        return std::vector<Stream>{
            {"noise, level 6", noise, Deflate(noise, 6)},
            {"noise, level 1", noise, Deflate(noise, 1)},
            {"noise, level 9", noise, Deflate(noise, 9)},
            {"noise, flushed to a byte every 100 KiB", noise,
             Deflate(noise, 6, Z_DEFAULT_STRATEGY, 100u << 10)},
            {"text, level 6", text, Deflate(text, 6)},
            {"text, run lengths only", text, Deflate(text, 6, Z_RLE)},
            {"text, Huffman codes only", text, Deflate(text, 6, Z_HUFFMAN_ONLY)},
        };
    }();
    return streams;
}

} // namespace

TEST(InflatePartsTest, SaysSoundWhereTheInflateInOnePieceDoes) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    for (const Stream& stream : Streams()) {
        const EntryData data = Data(stream.packed, stream.data.size(), Crc(stream.data));
        ASSERT_EQ(Verdict(stream.packed, data), "") << stream.what;
        for (int parts : {2, 3, 4})
            EXPECT_EQ(InParts(stream.packed, data, parts), PartsVerdict::Sound)
                << stream.what << ", " << parts << " parts";
    }
}

// Streams with no block of codes of their own to start a part at are unpacked by the first part
// alone.
TEST(InflatePartsTest, StreamsWithoutBlocksToFindAreUnpackedByTheFirstPart) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    const std::string noise = Noise(3u << 20, 3);
    for (const auto& [what, packed] : {std::pair{"stored blocks", Deflate(noise, 0)},
                                       std::pair{"fixed codes", Deflate(noise, 6, Z_FIXED)}}) {
        const EntryData data = Data(packed, noise.size(), Crc(noise));
        ASSERT_EQ(Verdict(packed, data), "") << what;
        EXPECT_EQ(InParts(packed, data, 2), PartsVerdict::Sound) << what;
    }
}

// Every kind of damage, and bits flipped all over: never "sound" where the one piece finds a
// fault, and through the inflater the very words the one piece gives.
TEST(InflatePartsTest, NeverSoundWhereTheOnePieceFindsAFault) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    std::mt19937 random(7);
    for (size_t s : {size_t{0}, size_t{4}}) {
        const Stream& stream = Streams()[s];
        const uint64_t size = stream.data.size();
        const uint32_t crc = Crc(stream.data);
        struct Damage {
            std::string what;
            std::string packed;
            EntryData data;
        };
        std::vector<Damage> damages = {
            {"another CRC", stream.packed, Data(stream.packed, size, crc ^ 1)},
            {"a byte more stated", stream.packed, Data(stream.packed, size + 1, crc)},
            {"a byte less stated", stream.packed, Data(stream.packed, size - 1, crc)},
        };
        const std::string longer = stream.packed + '\0';
        damages.push_back({"a byte after the end", longer, Data(longer, size, crc)});
        for (size_t cut : {size_t{1}, stream.packed.size() / 2}) {
            const std::string shorter = stream.packed.substr(0, stream.packed.size() - cut);
            damages.push_back({"cut by " + std::to_string(cut), shorter, Data(shorter, size, crc)});
        }
        for (int n = 0; n < 24; ++n) {
            std::string flipped = stream.packed;
            // Most flips land in the later parts, where a part finds its own first block.
            const size_t at = flipped.size() / 3 + random() % (flipped.size() * 2 / 3);
            flipped[at] = static_cast<char>(flipped[at] ^ (1u << (random() % 8)));
            damages.push_back(
                {"a bit flipped at byte " + std::to_string(at), flipped, Data(flipped, size, crc)});
        }
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(stream.what) + ", " + damage.what);
            const std::string onePiece = Verdict(damage.packed, damage.data);
            if (onePiece.empty())
                continue; // a flip that changed nothing the stream decodes to
            for (int parts : {2, 3})
                EXPECT_NE(InParts(damage.packed, damage.data, parts), PartsVerdict::Sound);
            EXPECT_EQ(Verdict(damage.packed, damage.data, 2), onePiece);
        }
    }
}

// Bytes that are no stream at all: every place looked at and given up, within bounds.
TEST(InflatePartsTest, BytesThatAreNoStreamAreNeverSound) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    std::mt19937 random(11);
    std::string junk(3u << 20, '\0');
    for (char& c : junk)
        c = static_cast<char>(random());
    for (int parts : {2, 4})
        EXPECT_EQ(InParts(junk, Data(junk, junk.size(), Crc(junk)), parts),
                  PartsVerdict::Unsettled);
}

// The parts read an open file from threads of their own; where the data runs past the end of
// the file, a read fails and the entry is left to the one piece.
TEST(InflatePartsTest, ReadsTheFileAndLeavesAFailedReadToTheOnePiece) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    const Stream& stream = Streams()[0];
    qm::test::TempDir dir;
    qm::test::WriteFile(dir.Sub("entry"), stream.packed);
    const int fd = ::open(dir.Sub("entry").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EntryData data = Data(stream.packed, stream.data.size(), Crc(stream.data));
    ZipSource source;
    source.UseFile(fd, stream.packed.size(), false);
    uint64_t read = 0;
    EXPECT_EQ(InflateInParts(source, data, 3, nullptr, read), PartsVerdict::Sound);
    EXPECT_EQ(read, stream.packed.size());
    data.packed += 1u << 20;
    source.UseFile(fd, data.packed, false);
    EXPECT_EQ(InflateInParts(source, data, 3, nullptr, read), PartsVerdict::Unsettled);
    ::close(fd);
}

TEST(InflatePartsTest, AStopEndsItWithoutAVerdict) {
    if (!CanInflateInParts())
        GTEST_SKIP() << "built without ISA-L";
    const Stream& stream = Streams()[0];
    StopRequest stop;
    stop.Request();
    EXPECT_EQ(
        InParts(stream.packed, Data(stream.packed, stream.data.size(), Crc(stream.data)), 2, &stop),
        PartsVerdict::Stopped);
}
