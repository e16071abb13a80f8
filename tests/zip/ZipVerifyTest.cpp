// SPDX-License-Identifier: GPL-3.0-or-later
// Deep verification over zips damaged in each way a disk or a transfer damages them, each
// with the problem it must give, once with the entries unpacked whole and once streamed;
// and sound zips of every shape the program writes, which must pass clean.
#include "zip/ZipVerify.h"

#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"
#include "support/ZipFixture.h"
#include "util/StopRequest.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

// Writes value little-endian, low byte first as zip headers store it, into the four bytes starting
// at `at`. It overwrites in place and never grows the string, so `at + 4` must lie within it.
void Set32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A deflated file that spans several stream pieces when streamed in small steps, a stored
// one, and a folder.
RawZipBuilder Base() {
    // Entry 0 is the deflated file, entry 1 the stored README and entry 2 the folder. The cases
    // below reach them by these indexes.
    RawZipBuilder zip;
    zip.AddDeflated("GAME/GAME.EXE", Noise(3000) + std::string(5000, 'x') + Noise(500, 2));
    zip.AddStored("README.TXT", "read me first\r\n");
    zip.AddStored("GAME/", "").externalAttributes = 0x10;
    return zip;
}

// Where each entry's local header and data start in what Base().Build() writes.
size_t LocalHeader(const RawZipBuilder& zip, size_t index) {
    // Adds, for each earlier entry, the 30-byte fixed local header, its name and its data. Local
    // extra fields and bytes after the data are not counted, so the offset holds only while
    // earlier entries have neither. For index 1 of Base() it is 30 + 13 + the deflated size of
    // entry 0.
    size_t at = 0;
    for (size_t i = 0; i < index; ++i)
        at += 30 + zip.entries[i].name.size() + zip.entries[i].data.size();
    return at;
}
size_t DataStart(const RawZipBuilder& zip, size_t index) {
    // The data follows the fixed header and the name, again with no local extra field. For
    // README.TXT that is its header offset plus 40.
    return LocalHeader(zip, index) + 30 + zip.entries[index].name.size();
}
// Where the central record of entry `index` starts.
size_t CentralRecord(const RawZipBuilder& zip, size_t index) {
    // Each central record is 46 fixed bytes plus name, extra field and comment. So record 1 begins
    // 46 + 13 bytes after record 0 when entry 0 has neither extra nor comment.
    size_t at = zip.DirectoryOffset();
    for (size_t i = 0; i < index; ++i)
        at += 46 + zip.entries[i].name.size() + zip.entries[i].extra.size() +
              zip.entries[i].comment.size();
    return at;
}

// Four little-endian bytes of a value, used to build data descriptors by hand.
std::string Le32Text(uint32_t value) {
    std::string out;
    Put32(out, value);
    return out;
}

struct Expected {
    std::string entry;
    VerifyProblemKind kind;
};

struct Case {
    const char* what;
    std::function<std::string()> bytes;
    std::vector<Expected> problems;
    // Whether the verdict must count as damage. Cases whose only problems are unsupported methods
    // set it false.
    bool damaged = true;
};

std::vector<Case> Cases() {
    using K = VerifyProblemKind;
    return {
        {"sound", [] { return Base().Build(); }, {}, false},
        {"a flipped bit in deflated data",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // The expected verdict is WrongCrc, so this flip must leave the stream decodable and
             // change only what it unpacks to.
             bytes[DataStart(zip, 0) + 1500] ^= 0x10;
             return bytes;
         },
         {{"GAME/GAME.EXE", K::WrongCrc}}},
        {"a flipped bit in the deflate block headers",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // The first byte begins with the first block's final flag and its two type bits. XOR
             // 0x06 flips both type bits.
             bytes[DataStart(zip, 0)] ^= 0x06; // block type 3 does not exist
             return bytes;
         },
         {{"GAME/GAME.EXE", K::InflateError}}},
        {"a flipped bit in stored data",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // Stored data is the file's bytes as they are, so this changes one character of
             // README.TXT and only its CRC can tell.
             bytes[DataStart(zip, 1) + 3] ^= 0x01;
             return bytes;
         },
         {{"README.TXT", K::WrongCrc}}},
        {"a CRC changed in both headers",
         [] {
             RawZipBuilder zip = Base();
             // Setting crc on the builder writes the same wrong value into local header and
             // directory alike. The headers agree with each other and only the data disagrees;
             // compare the next case.
             zip.entries[1].crc = 0x12345678;
             return zip.Build();
         },
         {{"README.TXT", K::WrongCrc}}},
        {"a CRC changed in the directory only",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // Offset 16 of a central record is the CRC-32. Only the directory changes, so the
             // headers disagree and that mismatch is reported rather than WrongCrc.
             Set32(bytes, CentralRecord(zip, 1) + 16, 0x12345678);
             return bytes;
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"a local header's name changed",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // Offset 30 is the first byte of the local header's name.
             bytes[LocalHeader(zip, 1) + 30] = 'X';
             return bytes;
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"a local header's size changed",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // Offset 22 of a local header is the uncompressed size.
             Set32(bytes, LocalHeader(zip, 0) + 22, 1234);
             return bytes;
         },
         {{"GAME/GAME.EXE", K::LocalHeaderMismatch}}},
        {"a local header's signature gone",
         [] {
             RawZipBuilder zip = Base();
             std::string bytes = zip.Build();
             // Overwrites the first byte of the local header's signature.
             bytes[LocalHeader(zip, 1)] = 'Q';
             return bytes;
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"a local header offset past the data",
         [] {
             RawZipBuilder zip = Base();
             // The directory points far past the file's end, where no local header can be read.
             zip.entries[1].localOffsetOverride = 0x7fffffff;
             return zip.Build();
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"data cut short, the directory moved up",
         [] {
             // A transfer that lost the end of the last file's data; the directory came
             // through whole and its offset says where it now lies.
             RawZipBuilder zip;
             zip.AddStored("README.TXT", "read me first\r\n");
             zip.AddDeflated("GAME.EXE", Noise(2000));
             std::string bytes = zip.Build();
             // Removes 700 bytes just before the directory, taking the tail of GAME.EXE's deflated
             // data. It then patches the end record: with no archive comment that is the last 22
             // bytes, whose offset 16 holds the directory's start, lowered here by the same 700.
             const size_t cut = 700;
             const size_t directory = zip.DirectoryOffset();
             bytes.erase(directory - cut, cut);
             Set32(bytes, bytes.size() - 22 + 16, static_cast<uint32_t>(directory - cut));
             return bytes;
         },
         {{"GAME.EXE", K::TruncatedData}}},
        {"data cut short, everything after it lost",
         [] {
             RawZipBuilder zip = Base();
             // Keeps the first local header and 100 bytes of its data. The directory and end
             // record are gone, so the whole zip is unreadable and the problem names no entry.
             return zip.Build().substr(0, DataStart(zip, 0) + 100);
         },
         {{"", K::Unreadable}}},
        {"4 GiB claimed over 100 bytes of deflated data",
         [] {
             RawZipBuilder zip;
             RawZipEntry& entry = zip.AddDeflated("BOMB.BIN", Noise(100));
             // The headers claim 0xfffffffe bytes while the data is 100 bytes of noise deflated.
             // The verdict is WrongSize.
             entry.uncompressedSize = 0xfffffffe;
             return zip.Build();
         },
         {{"BOMB.BIN", K::WrongSize}}},
        {"4 GiB of stored data claimed over 100 bytes",
         [] {
             RawZipBuilder zip;
             zip.AddStored("BIG.BIN", Noise(100));
             std::string bytes = zip.Build();
             // Entry 0's local header sits at offset 0, so 18 and 22 are its compressed and
             // uncompressed sizes. 20 and 24 are the same two in its central record. All four
             // claim 0xfffffffe, so the headers agree and only the missing data shows.
             Set32(bytes, 18, 0xfffffffe);
             Set32(bytes, 22, 0xfffffffe);
             Set32(bytes, CentralRecord(zip, 0) + 20, 0xfffffffe);
             Set32(bytes, CentralRecord(zip, 0) + 24, 0xfffffffe);
             return bytes;
         },
         {{"BIG.BIN", K::TruncatedData}}},
        {"less data than the directory says",
         [] {
             RawZipBuilder zip;
             // One byte more than the data inflates to; the next case claims one fewer. Both give
             // WrongSize.
             zip.AddDeflated("SHORT.BIN", std::string(4000, 's')).uncompressedSize = 4001;
             return zip.Build();
         },
         {{"SHORT.BIN", K::WrongSize}}},
        {"more data than the directory says",
         [] {
             RawZipBuilder zip;
             zip.AddDeflated("LONG.BIN", std::string(4000, 'l')).uncompressedSize = 3999;
             return zip.Build();
         },
         {{"LONG.BIN", K::WrongSize}}},
        {"another method and an encrypted entry: not checkable, not damaged",
         [] {
             RawZipBuilder zip = Base();
             RawZipEntry bzip;
             bzip.name = "OTHER.BZ2";
             bzip.data = "BZh9 not really";
             bzip.uncompressed = "whatever";
             // Method 12 is bzip2 in the zip format, and flag bit 0 on SECRET.TXT marks it
             // encrypted. Both are reported as UnsupportedMethod, yet the zip is not damaged.
             bzip.method = 12;
             zip.Add(bzip);
             zip.AddStored("SECRET.TXT", "scrambled").flags = 1;
             return zip.Build();
         },
         {{"OTHER.BZ2", K::UnsupportedMethod}, {"SECRET.TXT", K::UnsupportedMethod}},
         false},
        {"entries sharing data, as zip bombs do: unpacked once",
         [] {
             RawZipBuilder zip;
             zip.AddDeflated("A.BIN", std::string(100000, 'a'));
             for (const char* name : {"B.BIN", "C.BIN"}) {
                 RawZipEntry& copy = zip.AddDeflated(name, std::string(100000, 'a'));
                 // Each copy's directory record points at offset 0, A.BIN's local header, and
                 // takes its name. Three records then share one stream, and the verdict lists one
                 // LocalHeaderMismatch for each of the two copies.
                 copy.localOffsetOverride = 0;
                 copy.name = "A.BIN";
             }
             return zip.Build();
         },
         {{"A.BIN", K::LocalHeaderMismatch}, {"A.BIN", K::LocalHeaderMismatch}}},
        {"a data descriptor whose CRC disagrees with the directory",
         [] {
             RawZipBuilder zip = Base();
             // Flag bit 3 says a descriptor follows the data. Its CRC disagrees, while both sizes,
             // 15, match the 15-byte README text.
             zip.entries[1].flags = 8;
             zip.entries[1].afterData =
                 std::string("PK\x07\x08", 4) + Le32Text(0xdeadbeef) + Le32Text(15) + Le32Text(15);
             return zip.Build();
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"the same without the descriptor's signature",
         [] {
             RawZipBuilder zip = Base();
             zip.entries[1].flags = 8;
             // Without the optional signature the descriptor is three 32-bit fields, 12 bytes.
             zip.entries[1].afterData = Le32Text(0xdeadbeef) + Le32Text(15) + Le32Text(15);
             return zip.Build();
         },
         {{"README.TXT", K::LocalHeaderMismatch}}},
        {"bytes after the end of the deflate stream",
         [] {
             RawZipBuilder zip = Base();
             // Appended to the compressed data, so the header sizes include these four bytes and
             // the deflate stream ends before them.
             zip.entries[0].data += "junk";
             return zip.Build();
         },
         {{"GAME/GAME.EXE", K::InflateError}}},
        {"not a zip", [] { return std::string("just some text\n"); }, {{"", K::Unreadable}}},
    };
}

class ZipVerifyTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder for its zips.
    TempDir dir;
};

// Every case, with the default in-memory limit and with one so small that every entry and
// every zip streams: the verdicts are the same.
TEST_F(ZipVerifyTest, EachDamageGivesItsProblem) {
    const std::string path = dir.Sub("t.zip");
    // Every zip is checked twice. At the default limit it is checked whole in memory; at 64 bytes
    // every entry and the directory stream.
    for (const uint64_t limit : {ZipVerifier::kDefaultInMemoryLimit, uint64_t{64}}) {
        ZipVerifier verifier(limit);
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.what) + ", limit " + std::to_string(limit));
            const std::string bytes = c.bytes();
            WriteFile(path, bytes);
            const ZipVerifyResult result = verifier.Verify(path);
            std::vector<std::pair<std::string, VerifyProblemKind>> got, want;
            for (const VerifyProblem& problem : result.problems)
                got.emplace_back(problem.entry, problem.kind);
            for (const Expected& e : c.problems)
                want.emplace_back(e.entry, e.kind);
            EXPECT_EQ(got, want);
            EXPECT_EQ(result.Damaged(), c.damaged);
            // An unreadable zip yields no entries, and every other case has at least one.
            if (c.problems.empty() || c.problems[0].kind != VerifyProblemKind::Unreadable) {
                EXPECT_GE(result.entries, 1u);
            }
            // One read of the data: never more bytes than the file has, save for the
            // directory's second read when the zip is streamed.
            if (limit == ZipVerifier::kDefaultInMemoryLimit) {
                // Streamed, the directory is read a second time, so the byte count equals the file
                // size only at the default limit.
                EXPECT_EQ(result.bytes, bytes.size());
            }
        }
    }
}

TEST_F(ZipVerifyTest, ProblemsReadAsTheyAreWritten) {
    const std::string path = dir.Sub("t.zip");
    RawZipBuilder zip = Base();
    // The same wrong value goes into both headers, so only the data's CRC disagrees.
    zip.entries[1].crc = 0x12345678;
    WriteFile(path, zip.Build());
    const ZipVerifyResult result = VerifyZip(path);
    ASSERT_EQ(result.problems.size(), 1u);
    // The directory's value comes first, then the one computed from the data, each as eight
    // upper-case hex digits.
    EXPECT_EQ(result.problems[0].Text(), "wrong CRC (directory 12345678, data FFC7B7D7)");
    // All three entries of Base() are counted, the folder included.
    EXPECT_EQ(result.entries, 3u);

    // A missing file gives one Unreadable problem carrying the system's message, and counts as
    // damaged.
    const ZipVerifyResult missing = VerifyZip(dir.Sub("none.zip"));
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_EQ(missing.problems[0].Text(), "unreadable (No such file or directory)");
    EXPECT_TRUE(missing.Damaged());
}

// What the program itself writes, with and without the sizes in the local header, and the
// odd shapes other writers make: all sound.
TEST_F(ZipVerifyTest, SoundZipsOfEveryShapePass) {
    std::vector<std::pair<std::string, std::string>> zips;
    {
        const std::string path = dir.Sub("written.zip");
        ZipWriter writer;
        ASSERT_TRUE(writer.Open(path).ok());
        ASSERT_TRUE(writer.AddEntry("GAME\\", "", FixtureDosDate).ok());
        ASSERT_TRUE(writer.AddEntry("GAME\\GAME.EXE", Noise(70000), FixtureDosDate).ok());
        ASSERT_TRUE(writer.AddEntry("GAME\\EMPTY.TXT", "", FixtureDosDate).ok());
        ASSERT_TRUE(writer.AddEntry("README.TXT", std::string(100000, 'r'), FixtureDosDate).ok());
        ASSERT_TRUE(writer.Close().ok());
        zips.emplace_back("written by the program", path);
    }
    {
        const std::string path = dir.Sub("fixture.zip");
        WriteZipFixture(path, {{"GAME/", ""},
                               {"GAME/GAME.EXE", Noise(70000)},
                               {"GAME/EMPTY.TXT", ""},
                               {"README.TXT", std::string(100000, 'r')}});
        zips.emplace_back("written by the test fixture", path);
    }
    {
        RawZipBuilder zip = Base();
        // Bytes ahead of the first local header shift the whole zip, while the directory's offsets
        // still count from 0. The zip must pass all the same.
        std::string bytes = "MZ self-extractor stub" + zip.Build();
        WriteFile(dir.Sub("sfx.zip"), bytes);
        zips.emplace_back("data before the zip", dir.Sub("sfx.zip"));
    }
    {
        RawZipBuilder zip = Base();
        // Zip64 end records plus an archive comment after the end record.
        zip.zip64 = true;
        zip.archiveComment = "a comment";
        WriteFile(dir.Sub("zip64.zip"), zip.Build());
        zips.emplace_back("zip64 end records", dir.Sub("zip64.zip"));
    }
    {
        // A streaming writer's entry: flag 8, zeros in the local header.
        RawZipBuilder zip = Base();
        zip.entries[0].flags = 8;
        std::string bytes = zip.Build();
        // Entry 0's local header is at offset 0: 14 is its CRC, and 18 and 22 its sizes. All are
        // zeroed as a streaming writer leaves them, with no descriptor bytes added after the data.
        Set32(bytes, 14, 0);
        Set32(bytes, 18, 0);
        Set32(bytes, 22, 0);
        WriteFile(dir.Sub("descriptor.zip"), bytes);
        zips.emplace_back("a data descriptor", dir.Sub("descriptor.zip"));
    }
    for (const bool signature : {true, false}) {
        // A streaming writer's entry with its descriptor after the data.
        RawZipBuilder zip = Base();
        RawZipEntry& entry = zip.entries[1];
        entry.flags = 8;
        // The descriptor carries the true CRC of the stored bytes and 15 for both sizes, so it
        // agrees with the directory.
        entry.afterData = (signature ? std::string("PK\x07\x08", 4) : std::string()) +
                          Le32Text(Crc32(entry.data)) + Le32Text(15) + Le32Text(15);
        const std::string path = dir.Sub(signature ? "signed.zip" : "unsigned.zip");
        WriteFile(path, zip.Build());
        zips.emplace_back(signature ? "a data descriptor with its signature"
                                    : "a data descriptor without its signature",
                          path);
    }
    {
        RawZipBuilder zip;
        // A zip with no entries is only its end record.
        WriteFile(dir.Sub("empty.zip"), zip.Build());
        zips.emplace_back("no entries", dir.Sub("empty.zip"));
    }
    {
        RawZipBuilder zip;
        // Method 8 with no data bytes at all.
        RawZipEntry empty;
        empty.name = "EMPTY.DAT";
        empty.method = 8;
        zip.Add(empty);
        WriteFile(dir.Sub("emptydeflated.zip"), zip.Build());
        zips.emplace_back("an empty file deflated to nothing", dir.Sub("emptydeflated.zip"));
    }
    for (const uint64_t limit : {ZipVerifier::kDefaultInMemoryLimit, uint64_t{64}}) {
        ZipVerifier verifier(limit);
        for (const auto& [what, path] : zips) {
            SCOPED_TRACE(what + ", limit " + std::to_string(limit));
            const ZipVerifyResult result = verifier.Verify(path);
            // The text after << is built only when the expectation fails, so problems[0] exists
            // whenever it is read.
            EXPECT_TRUE(result.problems.empty()) << result.problems[0].Text();
        }
    }
}

// A disk that fails one read anywhere: the zip or the entry being read is "unreadable" with
// the system's reason, never passed as sound. Reads that come in pieces change nothing.
TEST_F(ZipVerifyTest, AReadErrorAnywhereIsReportedNeverPassed) {
    const std::string path = dir.Sub("t.zip");
    WriteFile(path, Base().Build());
    for (const uint64_t limit : {ZipVerifier::kDefaultInMemoryLimit, uint64_t{64}}) {
        ZipVerifier verifier(limit);
        std::vector<FaultyFileOps::Call> calls;
        {
            FaultyFileOps ops;
            // A clean pass records every file call. Each later pass fails one of them by its
            // position in that list.
            ASSERT_TRUE(verifier.Verify(path).problems.empty());
            calls = ops.calls();
        }
        size_t failedReads = 0;
        for (size_t n = 1; n <= calls.size(); ++n) {
            const FaultyFileOps::Kind kind = calls[n - 1].kind;
            // Only opens and reads are failed here; any of them must give exactly one Unreadable
            // problem.
            if (kind != FaultyFileOps::Kind::Read && kind != FaultyFileOps::Kind::Open)
                continue;
            SCOPED_TRACE("limit " + std::to_string(limit) + ", call " + std::to_string(n) +
                         " fails: " + KindName(kind));
            FaultyFileOps ops;
            ops.FailCall(n);
            const ZipVerifyResult result = verifier.Verify(path);
            ASSERT_EQ(result.problems.size(), 1u);
            EXPECT_EQ(result.problems[0].Text(), "unreadable (Input/output error)");
            EXPECT_TRUE(result.Damaged());
            failedReads += kind == FaultyFileOps::Kind::Read;
        }
        // Streamed, the directory and each entry are separate reads.
        EXPECT_GE(failedReads, limit == 64 ? 4u : 1u);
        // Reads come back in short pieces, and the verdict must still be clean.
        FaultyFileOps pieces;
        pieces.ShortTransfers();
        EXPECT_TRUE(verifier.Verify(path).problems.empty());
    }
}

// A stop asked for while a large entry streams is seen at its next piece: the zip comes
// back stopped, with no verdict (nothing called damaged), and the entries after it unread.
TEST_F(ZipVerifyTest, AStopInsideALargeEntryEndsTheZipWithoutAVerdict) {
    // Wants every entry and asks for a stop from inside its first Data call.
    class StopAtFirstPiece : public VerifyEntryHook {
    public:
        explicit StopAtFirstPiece(StopRequest& stop) : stop_(stop) {}
        bool Wants(const ZipDirectoryEntry&) override { return true; }
        void Data(const unsigned char*, size_t) override {
            ++pieces;
            stop_.Request();
        }
        void Check(const ZipDirectoryEntry&, std::vector<VerifyProblem>&) override {}
        int pieces = 0;

    private:
        StopRequest& stop_;
    };
    for (const bool deflated : {false, true}) {
        SCOPED_TRACE(deflated);
        RawZipBuilder zip;
        if (deflated)
            zip.AddDeflated("BIG.BIN", Noise(3 << 20, 1));
        else
            zip.AddStored("BIG.BIN", Noise(3 << 20, 1));
        zip.AddStored("AFTER.TXT", "after");
        const std::string path = dir.Sub("big.zip");
        WriteFile(path, zip.Build());
        StopRequest stop;
        StopAtFirstPiece hook(stop);
        // 64 KiB is far below the 3 MiB entry, so it is handed on in pieces.
        ZipVerifier verifier(64 << 10); // streamed in pieces
        verifier.SetStop(&stop);
        const ZipVerifyResult result = verifier.Verify(path, &hook);
        EXPECT_TRUE(result.stopped);
        // Only one piece: the stop is seen before the second piece reaches the hook.
        EXPECT_EQ(hook.pieces, 1);
        // A stopped result carries no problem at all.
        EXPECT_TRUE(result.problems.empty());
        // The same zip without a stop is sound.
        ZipVerifier plain(64 << 10);
        EXPECT_FALSE(plain.Verify(path).Damaged());
    }
}

// Keeps what an entry unpacked to.
class Collect : public VerifyEntryHook {
public:
    bool Wants(const ZipDirectoryEntry&) override { return true; }
    void Data(const unsigned char* data, size_t size) override {
        // Appends every piece in order, so the whole output can be compared with the content.
        bytes.append(reinterpret_cast<const char*>(data), size);
    }
    void Check(const ZipDirectoryEntry&, std::vector<VerifyProblem>&) override {}
    std::string bytes;
};

// An entry of some MiB that deflate codes with Huffman blocks, streamed in many pieces in and
// out: it unpacks to the same bytes streamed as whole, and each damage reads word for word
// the same both ways, whichever library unpacked it.
TEST_F(ZipVerifyTest, ALargeEntryStreamedReadsAsWhole) {
    std::string content(6u << 20, '\0');
    uint32_t seed = 7;
    for (char& c : content) {
        // A linear congruential step over a fixed seed, so every run builds the same 6 MiB. Bits
        // 16 and up, taken mod 8, pick one of the eight letters 'a' to 'h'.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + ((seed >> 16) % 8));
    }
    RawZipBuilder sound;
    sound.AddDeflated("BIG.BIN", content);
    const size_t packed = sound.entries[0].data.size();
    ASSERT_GT(packed, 2u << 20); // more than two pieces read

    struct Damage {
        std::string what;
        RawZipBuilder zip;
        std::string text; // empty: any problem, the same both ways
    };
    std::vector<Damage> damages;
    // "-" marks the sound run: it must have no problem, and the collected bytes must equal the
    // content.
    damages.push_back({"sound", sound, "-"});
    // Flips two bits (XOR 0x24) near the start, a third in, just past the middle and 40 bytes from
    // the end. The text may vary with the spot, so only agreement between the two limits is
    // checked.
    for (const size_t at : {size_t{100}, packed / 3, packed / 2 + 7, packed - 40}) {
        RawZipBuilder zip = sound;
        zip.entries[0].data[at] ^= 0x24;
        damages.push_back({"a flipped bit at " + std::to_string(at), zip, ""});
    }
    {
        RawZipBuilder zip = sound;
        zip.entries[0].data += "junk";
        damages.push_back(
            {"bytes after the end", zip, "inflate error (4 bytes after the end of the stream)"});
    }
    {
        RawZipBuilder zip = sound;
        // Drops the last 1000 bytes of the deflate stream.
        zip.entries[0].data.resize(packed - 1000);
        damages.push_back({"the stream cut short", zip, "inflate error (the stream ends early)"});
    }
    const std::string path = dir.Sub("big.zip");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        WriteFile(path, damage.zip.Build());
        std::vector<std::string> texts;
        for (const uint64_t limit : {ZipVerifier::kDefaultInMemoryLimit, uint64_t{64}}) {
            ZipVerifier verifier(limit);
            Collect collect;
            const ZipVerifyResult result = verifier.Verify(path, &collect);
            if (damage.text == "-") {
                EXPECT_TRUE(result.problems.empty()) << result.problems[0].Text();
                EXPECT_TRUE(collect.bytes == content) << "limit " << limit;
                continue;
            }
            ASSERT_EQ(result.problems.size(), 1u) << "limit " << limit;
            texts.push_back(result.problems[0].Text());
        }
        if (damage.text == "-")
            continue;
        // One text per limit, whole first and streamed second.
        EXPECT_EQ(texts[0], texts[1]);
        if (!damage.text.empty()) {
            EXPECT_EQ(texts[1], damage.text);
        }
    }
}

// A collection verified on several threads comes back in list order, whatever finishes
// first; with a result for every zip, the missing ones included.
TEST_F(ZipVerifyTest, ManyZipsComeBackInListOrder) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        RawZipBuilder zip;
        // Big and small zips mixed, so the threads finish out of order.
        zip.AddDeflated("F.BIN", Noise(i % 3 == 0 ? 400000 : 100, i));
        // Zips 0, 5, 10 and so on carry a wrong CRC.
        if (i % 5 == 0)
            zip.entries[0].crc = 1;
        paths.push_back(dir.Sub(std::to_string(i) + ".zip"));
        // Zip 7 is never written, so its result is unreadable.
        if (i != 7)
            WriteFile(paths.back(), zip.Build());
    }
    for (int jobs : {1, 2, 5}) {
        std::vector<size_t> order;
        VerifyZips(paths, jobs, [&](size_t index, ZipVerifyResult& result) {
            order.push_back(index);
            // Damaged for exactly the multiples of 5 and for index 7.
            EXPECT_EQ(result.Damaged(), index % 5 == 0 || index == 7) << index;
        });
        ASSERT_EQ(order.size(), paths.size());
        // The callback's order equals list order for 1, 2 and 5 jobs alike.
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i);
    }
}

} // namespace
