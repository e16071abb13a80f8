// The direct directory reader against ZipReader (minizip): the same entries, field for field
// and in order, over ordinary, odd and damaged zips, and over every truncation and many
// corruptions of a few small ones. Where they differ the table names why.
#include "zip/ZipDirectory.h"

#include "support/FaultyFileOps.h"
#include "support/FifoGuard.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "support/ZipBytes.h"
#include "util/StringUtil.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// What a reader made of a zip: whether it opened, every entry as the lists and as a copy see
// it, and the buried folder.
struct View {
    bool opened = false;
    int claimed = 0; // the entry count ZipReader reports
    std::vector<ZipEntryInfo> listed, stored;
    std::string buried;
};

std::string Describe(const View& v) {
    std::string text = v.opened ? "opened" : "refused";
    for (const ZipEntryInfo& e : v.listed)
        text += StrFormat("\n  %s|%s|%u %u %u %u %08x %08x %u %u %u %u", e.name.c_str(),
                          e.comment.c_str(), e.versionMadeBy, e.versionNeeded, e.flags,
                          e.compressionMethod, e.dosDateTime, e.crc, e.compressedSize,
                          e.uncompressedSize, e.internalAttributes, e.externalAttributes);
    if (!v.buried.empty())
        text += "\n  buried in " + v.buried;
    return text;
}

bool Same(const View& a, const View& b) {
    return a.opened == b.opened && a.listed == b.listed && a.stored == b.stored &&
           a.buried == b.buried;
}

// ZipReader's view, walked as the lists walked it: as many entries as the count says, up to
// the first that cannot be read; the buried folder as the contents view found it.
View ThroughZipReader(const std::string& path) {
    View view;
    ZipReader reader;
    if (!reader.Open(path))
        return view;
    view.opened = true;
    view.claimed = reader.GetEntryCount();
    ZipEntryInfo info;
    for (int i = 0; i < view.claimed; ++i) {
        if ((i == 0 ? !reader.GotoFirstEntry() : !reader.GotoNextEntry()) ||
            !reader.GetEntryInfo(info))
            break;
        view.listed.push_back(info);
        reader.GetStoredEntryInfo(info);
        view.stored.push_back(info);
    }
    if (!view.listed.empty()) {
        const std::string& first = view.listed[0].name;
        const size_t separator = first.find('\\');
        if (separator != std::string::npos) {
            view.buried = first.substr(0, separator + 1);
            for (const ZipEntryInfo& e : view.listed)
                if (e.name.compare(0, view.buried.size(), view.buried) != 0)
                    view.buried.clear();
        }
    }
    return view;
}

View ThroughDirectory(const std::string& path) {
    View view;
    ZipDirectory directory;
    view.opened = directory.Read(path).ok();
    for (const ZipDirectoryEntry& e : directory.entries()) {
        ZipEntryInfo info;
        FillEntryInfo(e, info);
        view.listed.push_back(info);
        FillEntryInfo(e, info, true);
        view.stored.push_back(info);
    }
    view.buried = directory.buriedFolder();
    return view;
}

// The zip64 form of a zip: its end record replaced by a zip64 end record, a locator and an
// end record whose fields all say "see zip64".
std::string Zip64Form(const std::string& zip) {
    const size_t end = zip.size() - 22;
    const uint32_t count = Get16(zip, end + 10), size = Get32(zip, end + 12),
                   offset = Get32(zip, end + 16);
    std::string out = zip.substr(0, end);
    const size_t end64 = out.size();
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, size);
    Put64(out, offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, end64);
    Put32(out, 1);
    Put32(out, 0x06054b50);
    Put32(out, 0);
    Put32(out, 0xffffffffu);
    Put32(out, 0xffffffffu);
    Put32(out, 0xffffffffu);
    Put16(out, 0);
    return out;
}

// A zip of every kind of record: folders, deflated and stored files, comments, extra fields
// (one a zip64 block that minizip steps into), a NUL in a name, a long name, lying sizes.
RawZipBuilder Varied() {
    RawZipBuilder zip;
    zip.AddStored("GAME/", "").externalAttributes = 0x10;
    zip.AddDeflated("GAME/DATA.DAT", std::string(500, 'd') + "varied");
    zip.AddStored("GAME/README.TXT", "hello").comment = "a comment";
    RawZipEntry& extra = zip.AddStored("GAME/EXTRA.BIN", "xx");
    extra.extra = std::string("UT\x05\x00\x01\x02\x03\x04\x05", 9);
    extra.comment = "after the extra";
    RawZipEntry& zip64 = zip.AddStored("GAME/BIG.BIN", "big");
    zip64.uncompressedSize = 0xffffffffu;
    zip64.extra = std::string("\x01\x00\x08\x00\x07\x00\x00\x00\x01\x00\x00\x00", 12);
    zip64.comment = "misread";
    zip.AddStored(std::string("GAME/NUL\0CUT.TXT", 16), "n");
    zip.AddStored("GAME/" + std::string(300, 'L'), "l").comment = std::string(300, 'c');
    RawZipEntry& lies = zip.AddStored("GAME\\LIES.TXT", "lies");
    lies.crc = 0xdeadbeefu;
    lies.uncompressedSize = 0x80000000u;
    lies.dosDateTime = 0xffffffffu;
    lies.versionMadeBy = 0x0b14;
    lies.flags = 0x0809;
    lies.internalAttributes = 1;
    lies.externalAttributes = 0x81a40001u;
    return zip;
}

class ZipDirectoryTest : public ::testing::Test {
protected:
    // Both views of `bytes`, written to a file.
    std::pair<View, View> Views(const std::string& bytes) {
        const std::string path = dir.Sub("z.zip");
        WriteFile(path, bytes);
        return {ThroughZipReader(path), ThroughDirectory(path)};
    }

    TempDir dir;
};

enum class Expect {
    Same,          // both open with the same entries, or both refuse
    DirectOpens,   // beyond minizip's limits: the direct reader opens, ZipReader need not
    DirectRefuses, // a rule minizip does not keep (the count fills the directory, a zip64
                   // locator sits right before the end record): the direct reader refuses,
                   // ZipReader need not
};

TEST_F(ZipDirectoryTest, AgreesWithZipReaderZipByZip) {
    const std::string varied = Varied().Build();
    RawZipBuilder plain;
    plain.AddStored("A.TXT", "a");
    plain.AddDeflated("B/C.TXT", "ccc ccc ccc");
    const std::string bare = RawZipBuilder().Build();

    std::vector<std::pair<std::string, std::pair<std::string, Expect>>> cases;
    auto add = [&cases](const char* what, std::string bytes, Expect expect = Expect::Same) {
        cases.push_back({what, {std::move(bytes), expect}});
    };
    add("varied", varied);
    add("plain", plain.Build());
    add("zip64 form", Zip64Form(varied));
    add("zip64 form of an empty zip", Zip64Form(bare));
    {
        std::string away = Zip64Form(plain.Build());
        away.insert(away.size() - 22, "QQQQ");
        add("zip64 locator away from the end record", away, Expect::DirectRefuses);
    }
    add("empty archive", bare);
    add("empty archive behind a stub", "stub" + bare);
    add("empty archive with its comment", bare.substr(0, 20) + "\x03\x00" + "abc");
    add("empty archive, padding after it", bare + std::string(95, '\0'));
    add("empty archive, a broken end record after it",
        bare + "padding" + bare.substr(0, 4) + std::string("\x00\x00\x05\x00", 4) + bare.substr(8));
    add("empty archive, comment longer than the file", bare.substr(0, 20) + "\x04\x00" + "abc");
    add("empty archive claiming an entry",
        bare.substr(0, 8) + "\x01\x00\x01\x00" + bare.substr(12));
    add("nothing", "");
    add("three bytes", "PK\x05");
    add("junk", Noise(5000, 3));
    add("self-extractor stub before the zip", Noise(777, 4) + varied);
    add("end record cut short", varied.substr(0, varied.size() - 1));
    {
        RawZipBuilder commented = plain;
        commented.archiveComment = "a comment for the zip";
        add("archive comment", commented.Build());
        commented.archiveComment = std::string("PK\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00", 12);
        add("fake end record inside the comment", commented.Build());
        commented.archiveComment = "PK\x05\x06";
        add("cut fake end record inside the comment", commented.Build());
        commented.archiveComment = std::string(65513, 'c');
        add("comment that minizip still reaches", commented.Build());
        commented.archiveComment = std::string(65514, 'c');
        add("comment one byte beyond minizip", commented.Build(), Expect::DirectOpens);
        commented.archiveComment = std::string(65535, 'c');
        add("longest comment", commented.Build(), Expect::DirectOpens);
    }
    {
        RawZipBuilder many;
        for (int i = 0; i < 65535; ++i)
            many.AddStored(StrFormat("%05d", i), "");
        add("65,535 entries", many.Build(), Expect::DirectOpens);
        many.entries.pop_back();
        add("65,534 entries", many.Build());
    }
    {
        RawZipBuilder lie = Varied();
        lie.entryCountOverride = 0;
        add("count says none, directory holds eight", lie.Build(), Expect::DirectRefuses);
        lie.entryCountOverride = 3;
        add("count says three of eight", lie.Build(), Expect::DirectRefuses);
        lie.entryCountOverride = 9;
        add("count says nine of eight", lie.Build());
        lie.entryCountOverride = 0xffff;
        add("count of all ones", lie.Build());
    }
    {
        RawZipBuilder offset = plain;
        offset.directoryOffsetOverride = 3;
        add("directory offset too small", offset.Build());
        offset.directoryOffsetOverride = 5000;
        add("directory offset past the end record", offset.Build());
        RawZipBuilder size = plain;
        size.directorySizeOverride = 0xfffffff0u;
        add("directory larger than the file", size.Build());
        size.directorySizeOverride = 10;
        add("directory smaller than its records", size.Build());
    }

    for (const auto& [what, c] : cases) {
        SCOPED_TRACE(what);
        const auto& [bytes, expect] = c;
        auto [minizip, direct] = Views(bytes);
        switch (expect) {
        case Expect::Same:
            EXPECT_TRUE(Same(minizip, direct))
                << "ZipReader: " << Describe(minizip) << "\nZipDirectory: " << Describe(direct);
            break;
        case Expect::DirectOpens:
            EXPECT_TRUE(direct.opened);
            EXPECT_TRUE(!minizip.opened || Same(minizip, direct));
            break;
        case Expect::DirectRefuses:
            EXPECT_FALSE(direct.opened);
            EXPECT_TRUE(direct.listed.empty());
            break;
        }
    }

    // The small ones seed the fuzz target's corpus.
    if (const char* corpus = std::getenv("QM_WRITE_CORPUS")) {
        int number = 0;
        for (const auto& [what, c] : cases)
            if (c.first.size() <= 8192)
                WriteFile(fs::path(corpus) / StrFormat("seed-%02d", number++), c.first);
    }
}

TEST_F(ZipDirectoryTest, ReadsWhatZipWriterWrites) {
    const std::string path = dir.Sub("written.zip");
    {
        ZipWriter writer;
        ASSERT_TRUE(writer.Open(path));
        ASSERT_TRUE(writer.AddEntry("DOCS/", "", 0x2D2A6000, 0x10));
        ASSERT_TRUE(writer.AddEntry("DOCS\\README.TXT", "read me", 0x2D2A6000, 0x21));
        ASSERT_TRUE(writer.AddEntry("GAME.EXE", Noise(70000, 9), 0x3C8A6000));
        ASSERT_TRUE(writer.Close());
    }
    View minizip = ThroughZipReader(path), direct = ThroughDirectory(path);
    EXPECT_TRUE(minizip.opened);
    EXPECT_TRUE(Same(minizip, direct)) << Describe(minizip) << "\n" << Describe(direct);
}

// Every cut through the directory, and each byte of the directory and end record changed two ways,
// of a few small zips: both readers agree, or the direct one refuses a directory that the count
// does not fill or that ZipReader cannot list to its end.
TEST_F(ZipDirectoryTest, AgreesWithZipReaderOverDamage) {
    RawZipBuilder small;
    small.AddStored("A/", "").externalAttributes = 0x10;
    small.AddStored("A/B.TXT", "bee").comment = "c";
    small.AddDeflated("C.TXT", "sea sea sea").extra = std::string("\x55\x54\x01\x00\x07", 5);
    RawZipBuilder commented = small;
    commented.archiveComment = "zip comment";
    const std::vector<std::string> bases = {small.Build(), commented.Build(),
                                            Zip64Form(small.Build()), Varied().Build()};
    size_t compared = 0;
    for (const std::string& base : bases) {
        const size_t directory = base.find("PK\x01\x02");
        std::vector<std::pair<std::string, std::string>> variants;
        for (size_t n = directory; n < base.size(); ++n)
            variants.push_back({StrFormat("cut to %zu bytes", n), base.substr(0, n)});
        for (size_t i = directory; i < base.size(); ++i)
            for (int change : {0xff, 0x01}) {
                std::string damaged = base;
                damaged[i] = static_cast<char>(damaged[i] ^ change);
                variants.push_back(
                    {StrFormat("byte %zu of %zu ^ %02x", i, base.size(), change), damaged});
            }
        for (const auto& [what, bytes] : variants) {
            auto [minizip, direct] = Views(bytes);
            ++compared;
            // Deliberate: the count must fill the directory, and every entry must read.
            if (minizip.opened && !direct.opened &&
                (!CountFillsDirectory(bytes) ||
                 minizip.listed.size() < static_cast<size_t>(minizip.claimed)))
                continue;
            ASSERT_TRUE(Same(minizip, direct)) << what << "\nZipReader: " << Describe(minizip)
                                               << "\nZipDirectory: " << Describe(direct);
        }
    }
    EXPECT_GT(compared, 2500u);
}

TEST_F(ZipDirectoryTest, ReadSaysWhy) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    WriteFile(dir.Sub("good.zip"), b.Build());
    WriteFile(dir.Sub("garbage.zip"), std::string(5000, 'x'));
    WriteFile(dir.Sub("file"), "not a folder");
    fs::create_directory(dir.Sub("folder.zip"));
    const struct {
        std::string path;
        Status why;
    } cases[] = {
        {dir.Sub("good.zip"), Status::Ok()},
        {dir.Sub("missing.zip"), Status(StatusCode::NotFound, dir.Sub("missing.zip"), ENOENT)},
        {dir.Sub("file/below.zip"),
         Status(StatusCode::NotFound, dir.Sub("file/below.zip"), ENOTDIR)},
        {"", Status(StatusCode::NotFound, "", ENOENT)},
        {dir.Sub("folder.zip"), Status(StatusCode::NotRegularFile, dir.Sub("folder.zip"))},
        {"/dev/null", Status(StatusCode::NotRegularFile, "/dev/null")},
        {dir.Sub("garbage.zip"), Status(StatusCode::NotAZip, dir.Sub("garbage.zip"))},
    };
    ZipDirectory directory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directory.Read(c.path), c.why);
        EXPECT_EQ(directory.entries().size(), c.why.ok() ? 1u : 0u);
    }
}

TEST_F(ZipDirectoryTest, ReadAtTakesNamesWithinAnOpenFolder) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    WriteFile(dir.Sub("sub/in.zip"), b.Build());
    const int folder = ::open(dir.Sub().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ZipDirectory directory;
    EXPECT_TRUE(directory.ReadAt(folder, "sub/in.zip"));
    EXPECT_EQ(directory.entries().size(), 1u);
    EXPECT_TRUE(directory.ReadAt(folder, dir.Sub("sub/in.zip"))); // absolute: as it is
    EXPECT_EQ(directory.ReadAt(folder, "in.zip"), Status(StatusCode::NotFound, "in.zip", ENOENT));
    ::close(folder);
}

TEST_F(ZipDirectoryTest, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string fifo = dir.Sub("x.zip");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ZipDirectory directory;
    Status status;
    EXPECT_TRUE(ReturnsWithoutTheOtherEnd(fifo, [&] { status = directory.Read(fifo); }));
    EXPECT_EQ(status, Status(StatusCode::NotRegularFile, fifo));
}

TEST_F(ZipDirectoryTest, AFailedReadIsNotADamagedZip) {
    RawZipBuilder b;
    b.AddStored("A.TXT", "a");
    const std::string zip = dir.Sub("a.zip");
    WriteFile(zip, b.Build());
    ZipDirectory directory;
    for (size_t call : {1, 2}) { // the open, the read of the tail
        SCOPED_TRACE(call);
        FaultyFileOps ops;
        ops.FailCall(call);
        EXPECT_EQ(directory.Read(zip), Status(StatusCode::ReadFailed, zip, EIO));
        EXPECT_TRUE(directory.entries().empty());
    }
    FaultyFileOps ops;
    ops.ShortTransfers();
    EXPECT_TRUE(directory.Read(zip));
    EXPECT_EQ(directory.entries().size(), 1u);
}

// An ordinary zip costs one read of its tail; a directory larger than that one more read,
// and a long comment one more to find the end record.
TEST_F(ZipDirectoryTest, ReadsTheTailAndTheDirectoryOnly) {
    RawZipBuilder small;
    small.AddStored("DATA.BIN", Noise(200000, 2));
    for (int i = 0; i < 20; ++i)
        small.AddStored(StrFormat("FILE%02d.TXT", i), "text");
    RawZipBuilder large = small;
    for (int i = 0; i < 200; ++i)
        large.AddStored(StrFormat("MORE%03d.TXT", i), "more");
    RawZipBuilder commented = small;
    commented.archiveComment = std::string(30000, 'c');
    const struct {
        const char* what;
        RawZipBuilder zip;
        size_t reads;
        uint64_t bytes; // at most
    } cases[] = {{"small directory", small, 1, 4096},
                 {"large directory", large, 2, 4096 + 16384},
                 {"long comment", commented, 2, 22 + 65535 + 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Sub("z.zip");
        c.zip.WriteTo(path);
        ZipDirectory directory;
        FaultyFileOps ops;
        ASSERT_TRUE(directory.Read(path));
        EXPECT_EQ(directory.entries().size(), c.zip.entries.size());
        size_t reads = 0;
        for (const auto& call : ops.calls())
            reads += call.kind == FaultyFileOps::Kind::Read;
        EXPECT_EQ(reads, c.reads);
        EXPECT_LE(directory.bytesRead(), c.bytes);
    }
}

// A directory too large to hold is refused before it is read; the file is sparse, so the
// test costs no disk.
TEST_F(ZipDirectoryTest, RefusesADirectoryTooLargeToHold) {
    const std::string path = dir.Sub("huge.zip");
    const uint64_t directorySize = ZipDirectory::kMaxDirectorySize + 1;
    std::string end;
    Put32(end, 0x06054b50);
    Put32(end, 0);
    Put16(end, 1);
    Put16(end, 1);
    Put32(end, static_cast<uint32_t>(directorySize));
    Put32(end, 0);
    Put16(end, 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(directorySize)),
              static_cast<ssize_t>(end.size()));
    ::close(fd);
    ZipDirectory directory;
    EXPECT_EQ(directory.Read(path), Status(StatusCode::TooLarge, path));
    EXPECT_LT(directory.bytesRead(), 70000u);
}

TEST_F(ZipDirectoryTest, BuriedFolder) {
    const std::string x259(259, 'x'), x260(260, 'x');
    const struct {
        std::vector<std::string> names;
        std::string folder;
    } cases[] = {
        {{"GAME/", "GAME/A.EXE", "GAME/DATA/B.DAT"}, "GAME\\"},
        {{"GAME/A.EXE", "GAME\\B.EXE"}, "GAME\\"},
        {{"GAME/A.EXE"}, "GAME\\"},
        {{"GAME/A.EXE", "game/B.EXE"}, ""},
        {{"GAME/A.EXE", "GAME"}, ""},
        {{"A.EXE", "GAME/B.EXE"}, ""},
        // The lists see the first 260 bytes of a name.
        {{x259 + "/A", x259 + "\\B"}, x259 + "\\"},
        {{x260 + "/A", x260 + "/B"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        RawZipBuilder b;
        for (const auto& name : c.names)
            b.AddStored(name, "");
        ZipDirectory directory;
        ASSERT_TRUE(directory.Parse(b.Build()));
        EXPECT_EQ(directory.buriedFolder(), c.folder) << (c.names.empty() ? "" : c.names[0]);
    }
}

} // namespace
