// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/DirectoryRule.h"

#include "support/RawZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qm;
using namespace qm::test;

namespace {

// The central directory of a zip with these entries, cut out of the whole file.
std::string DirectoryOf(const RawZipBuilder& zip) {
    // The central directory runs from DirectoryOffset up to the end-of-central-directory record.
    // That record is 22 fixed bytes followed by the archive comment, so both are cut off the end.
    const std::string bytes = zip.Build();
    const size_t start = zip.DirectoryOffset();
    return bytes.substr(start, bytes.size() - 22 - zip.archiveComment.size() - start);
}

TEST(DirectoryRule, TheCountMustEndWhereTheDirectoryEnds) {
    RawZipBuilder three;
    three.AddStored("A.TXT", "a");
    three.AddStored("B.TXT", "b").comment = "note";
    three.AddStored("C.TXT", "c").extra = std::string(8, 'x');
    const std::string directory = DirectoryOf(three);
    // Each central record is 46 fixed bytes followed by its name, extra field and comment. Record
    // one is 46+5=51 bytes, so +2 falls inside the second record's signature. Record two is
    // 46+5+4=55 bytes, so record three starts at 106, and its name-length field is at offset 28 of
    // the fixed part.
    std::string badSignature = directory;
    badSignature[46 + 5 + 2] = 'X'; // the second record's signature
    std::string longName = directory;
    longName[46 + 5 + 46 + 5 + 4 + 28] = '\xff'; // the third record's name length
    // A directory is whole only when its records, parsed one after another, end exactly at the
    // last byte and their number equals the count. UINT64_MAX checks that a huge claimed count is
    // rejected.
    const struct {
        const char* what;
        std::string directory;
        uint64_t count;
        bool whole;
    } cases[] = {
        {"empty, none claimed", "", 0, true},
        {"three records, three claimed", directory, 3, true},
        {"three records, none claimed", directory, 0, false},
        {"three records, one claimed", directory, 1, false},
        {"three records, four claimed", directory, 4, false},
        {"three records and a stray byte", directory + "x", 3, false},
        {"empty, the most a zip64 record can claim", "", UINT64_MAX, false},
        {"three records, the most claimed", directory, UINT64_MAX, false},
        {"a damaged signature", badSignature, 3, false},
        {"a name running past the end", longName, 3, false},
        {"cut inside a fixed part", directory.substr(0, 46 + 5 + 20), 2, false},
    };
    // The last case is 46+5+20=71 bytes, which stops 20 bytes into the second record's fixed part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DirectoryHoldsClaimedCount(c.directory, c.count), c.whole);
    }
}

// This overload gets the directory size, the count and a read callback taking an offset, a buffer
// and a length. A callback that fails must make the result false.
TEST(DirectoryRule, AFailedReadIsNotAWholeDirectory) {
    RawZipBuilder one;
    one.AddStored("A.TXT", "a");
    const std::string directory = DirectoryOf(one);
    EXPECT_FALSE(DirectoryHoldsClaimedCount(
        directory.size(), 1, [](uint64_t, unsigned char*, size_t) { return false; }));
}

} // namespace

namespace {

// A plain end record's 16-bit count wraps past 65,535 entries; the records that fill the
// directory stand for it when their number is the count modulo 65,536, and only then.
TEST(DirectoryRule, AWrappedCountStandsForTheRecordsThatFillTheDirectory) {
    // 65,539 empty entries, whose count stored in 16 bits is 65,539 mod 65,536 = 3.
    RawZipBuilder many;
    for (int i = 0; i < 65536 + 3; ++i)
        many.AddStored("F" + std::to_string(i), "");
    const std::string directory = DirectoryOf(many);
    uint64_t count = 0;
    // The plain check fails because 65,539 records are present, not 3.
    EXPECT_FALSE(DirectoryHoldsClaimedCount(directory, 3));
    // The wrapped check accepts 3 and reports the real number of records through count.
    ASSERT_TRUE(DirectoryHoldsWrappedCount(directory, 3, count));
    EXPECT_EQ(count, 65536u + 3);
    // A count of 4 does not match the records modulo 65,536. One stray byte, or one byte cut off,
    // stops the records from filling the directory exactly.
    EXPECT_FALSE(DirectoryHoldsWrappedCount(directory, 4, count));
    EXPECT_FALSE(DirectoryHoldsWrappedCount(directory + "x", 3, count));
    EXPECT_FALSE(DirectoryHoldsWrappedCount(directory.substr(0, directory.size() - 1), 3, count));
}

} // namespace
