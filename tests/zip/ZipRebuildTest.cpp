#include "zip/ZipRebuild.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/DosTime.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kDate = 0x2D2A6000; // 2002/09/10 12:00:00

struct Entry {
    std::string name;
    uint32_t crc;
    uint32_t size;
    uint32_t dosDateTime;
    uint32_t externalAttributes;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << e.name << " crc " << std::hex << e.crc << std::dec << " size " << e.size
               << " date " << std::hex << e.dosDateTime << " attributes " << e.externalAttributes
               << std::dec;
}

// The entries as stored, each read back whole (CRC checked).
std::vector<Entry> Entries(const std::string& zip) {
    std::vector<Entry> out;
    ZipReader reader;
    EXPECT_TRUE(reader.Open(zip)) << zip;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        ZipEntryInfo info;
        EXPECT_TRUE(reader.GetStoredEntryInfo(info));
        EXPECT_TRUE(reader.ReadCurrentEntry(ZipReader::EntrySink())) << info.name;
        out.push_back({info.name, info.crc, static_cast<uint32_t>(info.uncompressedSize),
                       info.dosDateTime, info.externalAttributes});
    }
    return out;
}

class ZipRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = dir.Sub("GAME.zip");
        RawZipBuilder old;
        old.AddDeflated("GAME.EXE", "MZ old game");
        old.AddDeflated("README.TXT", "old read me").externalAttributes = 0x21;
        old.WriteTo(target);
        oldBytes = ReadFile(target);

        source = dir.Sub("SOURCE.zip");
        RawZipBuilder other;
        other.AddStored("NOISE.BIN", Noise(200000, 2)).dosDateTime = 0x1B2C3D4E;
        other.WriteTo(source);

        unpacked = dir.Sub("unpacked");
        WriteFile(unpacked + "/DOCS/NEW.TXT", "new text");
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, (unpacked + "/DOCS/NEW.TXT").c_str(), times, 0);
    }

    // What the folder holds: a work file left behind would show here.
    std::set<std::string> Folder() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        return names;
    }
    std::set<std::string> Untouched() const { return {"GAME.zip", "SOURCE.zip", "unpacked"}; }

    // A small rebuild that uses every way of adding an entry: from memory, copied from
    // another zip, from a file on disk.
    Status Rebuild() {
        ZipReader from;
        if (Status opened = from.Open(source); !opened)
            return opened;
        return RebuildFrom(from);
    }
    Status RebuildFrom(ZipReader& from) {
        ZipRebuild rebuild(target, ZipRebuild::Mode::Replace, unpacked);
        rebuild.AddEntry("GAME\\BIG.DAT", big, kDate, 0x20);
        rebuild.CopyEntry(from);
        rebuild.AddFile("DOCS/NEW.TXT");
        return rebuild.Commit();
    }
    std::vector<Entry> Rebuilt() const {
        return {{"GAME/BIG.DAT", Crc32(big), static_cast<uint32_t>(big.size()), kDate, 0x20},
                {"NOISE.BIN", Crc32(Noise(200000, 2)), 200000, 0x1B2C3D4E, 0x20},
                {"DOCS/NEW.TXT", Crc32("new text"), 8, UnixToDosDateTime(1000000000), 0}};
    }

    TempDir dir;
    std::string target;
    std::string oldBytes;
    std::string source;
    std::string unpacked;
    std::string big = Noise(150000, 1);
};

} // namespace

TEST_F(ZipRebuildTest, CommitReplacesTheTargetWithExactlyTheEntriesAdded) {
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(Rebuild());
    EXPECT_EQ(Entries(target), Rebuilt());
    EXPECT_EQ(Folder(), Untouched());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The fix of a zip copies entries from the zip it replaces.
TEST_F(ZipRebuildTest, EntriesCopiedFromTheTargetItself) {
    ZipReader old;
    ASSERT_TRUE(old.Open(target));
    ZipRebuild rebuild(target);
    ASSERT_TRUE(old.LocateEntry("README.TXT"));
    ASSERT_TRUE(rebuild.CopyEntry(old));
    ASSERT_TRUE(rebuild.AddEntry("FILE_ID.DIZ", "description\r\n", kDate));
    ASSERT_TRUE(rebuild.Commit());
    old.Close();
    EXPECT_EQ(Entries(target),
              (std::vector<Entry>{{"README.TXT", Crc32("old read me"), 11, kDate, 0x21},
                                  {"FILE_ID.DIZ", Crc32("description\r\n"), 13, kDate, 0}}));
}

TEST_F(ZipRebuildTest, WorkFileIsHiddenBesideTheTargetAndGoesWithoutCommit) {
    std::string work;
    {
        ZipRebuild rebuild(target);
        ASSERT_TRUE(rebuild.status());
        work = rebuild.workPath();
        EXPECT_EQ(fs::path(work).parent_path(), dir.path());
        std::string name = fs::path(work).filename().string();
        EXPECT_EQ(name.rfind(".GAME.zip.qm-", 0), 0u) << name;
        EXPECT_FALSE(name.ends_with(".zip")) << name;
        EXPECT_TRUE(fs::exists(work));
        ASSERT_TRUE(rebuild.AddEntry("X.TXT", "x", kDate));
    }
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_EQ(Folder(), Untouched());
}

TEST_F(ZipRebuildTest, ALinkedTargetStaysALink) {
    fs::create_directory(dir.Sub("real"));
    fs::rename(target, dir.Sub("real/GAME.zip"));
    fs::create_symlink(dir.Sub("real/GAME.zip"), target);
    ZipRebuild rebuild(target);
    EXPECT_EQ(fs::path(rebuild.workPath()).parent_path(), dir.path() / "real");
    ASSERT_TRUE(rebuild.AddEntry("NEW.TXT", "new", kDate));
    ASSERT_TRUE(rebuild.Commit());
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(Entries(dir.Sub("real/GAME.zip")),
              (std::vector<Entry>{{"NEW.TXT", Crc32("new"), 3, kDate, 0}}));
}

// Whatever goes wrong while the new zip is put together, Commit says why and the target is
// as it was, with no work file left.
TEST_F(ZipRebuildTest, AFailedAddDoomsTheRebuild) {
    RawZipBuilder bad;
    bad.AddDeflated("BAD.DAT", std::string(5000, 'b')).crc = 1;
    bad.AddStored("OLD.EXE", "imploded").method = 6;
    bad.WriteTo(dir.Sub("BAD.zip"));
    struct Case {
        const char* what;
        std::function<Status(ZipRebuild&, ZipReader&)> add;
        StatusCode code;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", [](ZipRebuild& r, ZipReader&) { return r.AddFile("MISSING.TXT"); },
         StatusCode::NotFound, unpacked + "/MISSING.TXT"},
        {"folder as a file", [](ZipRebuild& r, ZipReader&) { return r.AddFile("DOCS"); },
         StatusCode::NotRegularFile, unpacked + "/DOCS"},
        {"unsafe name",
         [](ZipRebuild& r, ZipReader&) { return r.AddEntry("..\\EVIL.EXE", "x", kDate); },
         StatusCode::UnsafeName, "..\\EVIL.EXE"},
        {"entry whose data fails its CRC",
         [](ZipRebuild& r, ZipReader& z) { return r.CopyEntry(z); }, StatusCode::CrcMismatch,
         dir.Sub("BAD.zip")},
        {"entry of an unknown method",
         [](ZipRebuild& r, ZipReader& z) { return z.GotoNextEntry() ? r.CopyEntry(z) : Status(); },
         StatusCode::Unsupported, dir.Sub("BAD.zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipReader reader;
        ASSERT_TRUE(reader.Open(dir.Sub("BAD.zip")));
        ZipRebuild rebuild(target, ZipRebuild::Mode::Replace, unpacked);
        ASSERT_TRUE(rebuild.AddEntry("FIRST.TXT", "first", kDate));
        Status failed = c.add(rebuild, reader);
        EXPECT_EQ(failed, Status(c.code, c.path, failed.systemError()));
        // Later adds do nothing and report the same failure.
        EXPECT_EQ(rebuild.AddEntry("LAST.TXT", "last", kDate), failed);
        EXPECT_EQ(rebuild.Commit(), failed);
        EXPECT_EQ(ReadFile(target), oldBytes);
        EXPECT_EQ(Folder(),
                  (std::set<std::string>{"BAD.zip", "GAME.zip", "SOURCE.zip", "unpacked"}));
    }
}

TEST_F(ZipRebuildTest, TargetsThatAreNotReplaced) {
    fs::create_directory(dir.Sub("FOLDER.zip"));
    WriteFile(dir.Sub("RO.zip"), oldBytes);
    ::chmod(dir.Sub("RO.zip").c_str(), 0444);
    ASSERT_EQ(::mkfifo(dir.Sub("FIFO.zip").c_str(), 0644), 0);
    struct Case {
        std::string target;
        ZipRebuild::Mode mode;
        Status why;
    };
    const Case cases[] = {
        {dir.Sub("MISSING.zip"), ZipRebuild::Mode::Replace,
         Status(StatusCode::NotFound, dir.Sub("MISSING.zip"), ENOENT)},
        {dir.Sub("FOLDER.zip"), ZipRebuild::Mode::Replace,
         Status(StatusCode::NotRegularFile, dir.Sub("FOLDER.zip"))},
        {dir.Sub("FIFO.zip"), ZipRebuild::Mode::Replace,
         Status(StatusCode::NotRegularFile, dir.Sub("FIFO.zip"))},
        {dir.Sub("RO.zip"), ZipRebuild::Mode::Replace,
         Status(StatusCode::WriteFailed, dir.Sub("RO.zip"), EACCES)},
        {target, ZipRebuild::Mode::Create, Status(StatusCode::Refused, target, EEXIST)},
        {dir.Sub("no/such/NEW.zip"), ZipRebuild::Mode::Create,
         Status(StatusCode::NotFound, dir.Sub("no/such/NEW.zip"), ENOENT)},
        {"", ZipRebuild::Mode::Replace, Status(StatusCode::NotFound, "", ENOENT)},
    };
    const std::set<std::string> before = Folder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ZipRebuild rebuild(c.target, c.mode);
        EXPECT_EQ(rebuild.status(), c.why);
        EXPECT_EQ(rebuild.AddEntry("X.TXT", "x", kDate), c.why);
        EXPECT_EQ(rebuild.Commit(), c.why);
        EXPECT_EQ(Folder(), before);
    }
    EXPECT_EQ(ReadFile(dir.Sub("RO.zip")), oldBytes);
    EXPECT_EQ(ReadFile(target), oldBytes);
}

TEST_F(ZipRebuildTest, ANewZipNeverReplacesAFileThatAppearedMeanwhile) {
    const std::string merged = dir.Sub("MERGED.zip");
    {
        ZipRebuild rebuild(merged, ZipRebuild::Mode::Create);
        ASSERT_TRUE(rebuild.AddEntry("A.TXT", "a", kDate));
        WriteFile(merged, "the user's own file");
        EXPECT_EQ(rebuild.Commit(), Status(StatusCode::RenameFailed, merged, EEXIST));
    }
    EXPECT_EQ(ReadFile(merged), "the user's own file");
    fs::remove(merged);
    ZipRebuild rebuild(merged, ZipRebuild::Mode::Create);
    ASSERT_TRUE(rebuild.AddEntry("A.TXT", "a", kDate));
    ASSERT_TRUE(rebuild.Commit());
    EXPECT_EQ(Entries(merged), (std::vector<Entry>{{"A.TXT", Crc32("a"), 1, kDate, 0}}));
    EXPECT_EQ(Folder(),
              (std::set<std::string>{"GAME.zip", "MERGED.zip", "SOURCE.zip", "unpacked"}));
}

TEST_F(ZipRebuildTest, AnEmptyRebuildLeavesAnEmptyZip) {
    ZipRebuild rebuild(target);
    ASSERT_TRUE(rebuild.Commit());
    ZipReader reader;
    ASSERT_TRUE(reader.Open(target));
    EXPECT_EQ(reader.GetEntryCount(), 0);
}

// Fails each system call of a small rebuild in turn. Up to the rename every failure must
// leave the target as it was (only closing a file that was merely read cannot matter);
// after it the new zip stands.
TEST_F(ZipRebuildTest, EveryFailedSystemCallLeavesTheTargetWhole) {
    std::vector<FaultyFileOps::Call> trace;
    {
        FaultyFileOps ops;
        ASSERT_TRUE(Rebuild());
        trace = ops.calls();
    }
    const std::string newBytes = ReadFile(target);
    auto renamed = std::find_if(trace.begin(), trace.end(), [](const FaultyFileOps::Call& c) {
        return c.kind == FaultyFileOps::Kind::Rename;
    });
    ASSERT_NE(renamed, trace.end());
    const size_t renameAt = static_cast<size_t>(renamed - trace.begin()) + 1;
    std::map<FaultyFileOps::Kind, int> kinds;
    for (size_t i = 0; i < renameAt; ++i)
        ++kinds[trace[i].kind];
    // The rebuild is big enough to go through each kind of call, writes and reads many times.
    EXPECT_GE(kinds[FaultyFileOps::Kind::Write], 3);
    EXPECT_GE(kinds[FaultyFileOps::Kind::Read], 4);
    EXPECT_GE(kinds[FaultyFileOps::Kind::Sync], 1);
    EXPECT_GE(kinds[FaultyFileOps::Kind::Close], 2);

    for (size_t n = 1; n <= trace.size(); ++n) {
        const FaultyFileOps::Call& call = trace[n - 1];
        SCOPED_TRACE(std::to_string(n) + ": " + KindName(call.kind) + " " + call.path);
        WriteFile(target, oldBytes);
        Status status;
        {
            FaultyFileOps ops;
            ops.FailCall(n);
            status = Rebuild();
        }
        EXPECT_EQ(Folder(), Untouched());
        if (n > renameAt || (call.kind == FaultyFileOps::Kind::Close && !call.writable)) {
            EXPECT_TRUE(status) << StatusCodeName(status.code());
            EXPECT_EQ(ReadFile(target), newBytes);
            continue;
        }
        EXPECT_EQ(ReadFile(target), oldBytes);
        StatusCode code = StatusCode::WriteFailed;
        if (call.kind == FaultyFileOps::Kind::Rename)
            code = StatusCode::RenameFailed;
        else if (call.kind == FaultyFileOps::Kind::Read ||
                 (call.kind == FaultyFileOps::Kind::Open && !call.writable))
            code = StatusCode::ReadFailed;
        // The work file is never named to the caller: its failures are the target's.
        bool work = call.path.find("/.GAME.zip.qm-") != std::string::npos;
        EXPECT_EQ(status, Status(code, work ? target : call.path, EIO));
    }
}

// A write the disk acknowledged but lost: only reading the new zip back can tell, and then
// the target must stay.
TEST_F(ZipRebuildTest, ALostWriteIsCaughtBeforeTheRename) {
    size_t writes = 0;
    {
        FaultyFileOps ops;
        ASSERT_TRUE(Rebuild());
        for (const FaultyFileOps::Call& c : ops.calls())
            writes += c.kind == FaultyFileOps::Kind::Write;
    }
    ASSERT_GE(writes, 3u);
    for (size_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        WriteFile(target, oldBytes);
        Status status;
        {
            FaultyFileOps ops;
            ops.LoseWrite(n);
            status = Rebuild();
        }
        EXPECT_FALSE(status);
        EXPECT_TRUE(status.code() == StatusCode::NotAZip || status.code() == StatusCode::Damaged ||
                    status.code() == StatusCode::CrcMismatch)
            << StatusCodeName(status.code());
        EXPECT_EQ(status.path(), target);
        EXPECT_EQ(ReadFile(target), oldBytes);
        EXPECT_EQ(Folder(), Untouched());
    }
}

TEST_F(ZipRebuildTest, ShortReadsAndWritesAreCarriedOn) {
    FaultyFileOps ops;
    ops.ShortTransfers();
    ASSERT_TRUE(Rebuild());
    EXPECT_EQ(Entries(target), Rebuilt());
}
