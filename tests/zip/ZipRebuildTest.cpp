// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipRebuild.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/DosTime.h"
#include "zip/FileUtils.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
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
        rebuild.CheckAgainst(DroppingAll());
        rebuild.AddEntry("GAME\\BIG.DAT", big, kDate, 0x20);
        rebuild.CopyEntry(from);
        rebuild.AddFile("DOCS/NEW.TXT");
        return rebuild.Commit();
    }
    // The old zip's entries go: the rebuilds here put other ones in their place.
    OldZipPlan DroppingAll() const {
        return OldZipPlan{target, {"GAME.EXE", "README.TXT"}, {}, false};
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
    rebuild.CheckAgainst(OldZipPlan{target, {"GAME.EXE"}, {}, false});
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
        // Short, whatever the zip's name: ".qm-" and eight hexadecimal digits.
        EXPECT_EQ(name.size(), 12u) << name;
        EXPECT_TRUE(IsWorkFileName(name)) << name;
        EXPECT_TRUE(fs::exists(work));
        ASSERT_TRUE(rebuild.AddEntry("X.TXT", "x", kDate));
    }
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_EQ(Folder(), Untouched());
}

// A zip that is a symbolic link is not rebuilt: the file it points to may lie anywhere.
TEST_F(ZipRebuildTest, ALinkIsNotRebuilt) {
    fs::create_directory(dir.Sub("real"));
    fs::rename(target, dir.Sub("real/GAME.zip"));
    fs::create_symlink(dir.Sub("real/GAME.zip"), target);
    ZipRebuild rebuild(target);
    EXPECT_EQ(rebuild.status(), Status(StatusCode::SymbolicLink, target));
    EXPECT_EQ(rebuild.AddEntry("NEW.TXT", "new", kDate), rebuild.status());
    EXPECT_EQ(rebuild.Commit(), Status(StatusCode::SymbolicLink, target));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(ReadFile(dir.Sub("real/GAME.zip")), oldBytes);
    EXPECT_EQ(fs::directory_iterator(dir.Sub("real"))->path().filename(), "GAME.zip");
    EXPECT_EQ(FailureReason(rebuild.status()), "The zip is a symbolic link");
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
    rebuild.CheckAgainst(DroppingAll());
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
        bool work = IsWorkFileName(fs::path(call.path).filename().string());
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

// The new zip is held against the old one, not against what the command meant to write:
// every entry that holds data (a file whose attributes carry the folder bit, an empty file)
// must be there with its CRC-32 and size, under its new name where the command renames it,
// unless the command removes it by name. A keep list that is wrong fails the rebuild.
TEST_F(ZipRebuildTest, TheNewZipIsHeldAgainstTheOldOne) {
    const std::string exe(840, 'x');
    RawZipBuilder old;
    old.AddStored("TOP/", "").externalAttributes = 0x10;
    old.AddStored("TOP/GAME.EXE", exe).externalAttributes = 0x30; // the folder bit, and data
    old.AddDeflated("TOP/README.TXT", "read me");
    old.AddStored("EMPTY.TXT", "");
    old.WriteTo(target);
    const std::string before = ReadFile(target);
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files all = {{"TOP/GAME.EXE", exe}, {"TOP/README.TXT", "read me"}, {"EMPTY.TXT", ""}};
    const Files movedUp = {{"GAME.EXE", exe}, {"README.TXT", "read me"}, {"EMPTY.TXT", ""}};
    struct Case {
        const char* what;
        Files written;
        OldZipPlan plan;
        Status result;
    };
    const std::map<std::string, std::string> up = {{"TOP/GAME.EXE", "GAME.EXE"},
                                                   {"TOP\\README.TXT", "README.TXT"}};
    const Case cases[] = {
        {"everything kept; a folder entry is no loss", all, {target, {}, {}, false}, Status()},
        {"the folder entry kept too",
         {{"TOP/", ""}, all[0], all[1], all[2]},
         {target, {}, {}, false},
         Status()},
        {"a file with the folder bit left out",
         {all[1], all[2]},
         {target, {}, {}, false},
         Status(StatusCode::WouldLose, "TOP/GAME.EXE")},
        {"removed by name", {all[1], all[2]}, {target, {"TOP\\GAME.EXE"}, {}, false}, Status()},
        {"an empty file left out",
         {all[0], all[1]},
         {target, {}, {}, false},
         Status(StatusCode::WouldLose, "EMPTY.TXT")},
        {"moved up", movedUp, {target, {}, up, false}, Status()},
        {"moved up, but the keep list kept the old name",
         {{"TOP/GAME.EXE", exe}, movedUp[1], movedUp[2]},
         {target, {}, up, false},
         Status(StatusCode::WouldLose, "TOP/GAME.EXE")},
        {"other data under the name",
         {{"TOP/GAME.EXE", std::string(840, 'y')}, all[1], all[2]},
         {target, {}, {}, false},
         Status(StatusCode::WouldLose, "TOP/GAME.EXE")},
        {"by content, under other names",
         {{"A", exe}, {"B", "read me"}, {"C", ""}},
         {target, {}, {}, true},
         Status()},
        {"by content, one missing",
         {{"A", exe}, {"C", ""}},
         {target, {}, {}, true},
         Status(StatusCode::WouldLose, "TOP/README.TXT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(target, before);
        Status status;
        {
            ZipRebuild rebuild(target);
            rebuild.CheckAgainst(c.plan);
            for (const auto& [name, data] : c.written)
                ASSERT_TRUE(rebuild.AddEntry(name, data, kDate));
            status = rebuild.Commit();
        }
        EXPECT_EQ(status, c.result);
        if (!c.result) {
            EXPECT_EQ(ReadFile(target), before);
        }
        EXPECT_EQ(Folder(), Untouched());
    }
    EXPECT_EQ(FailureReason(Status(StatusCode::WouldLose, "TOP/GAME.EXE")),
              "TOP\\GAME.EXE would be lost");
    // Without a plan a rebuild keeps everything of its target.
    ZipRebuild rebuild(target);
    ASSERT_TRUE(rebuild.AddEntry("TOP/GAME.EXE", exe, kDate));
    EXPECT_EQ(rebuild.Commit(), Status(StatusCode::WouldLose, "TOP/README.TXT"));
}

// One name, one entry: "./ok.txt" and "sub//x" are written as "ok.txt" and "sub/x", and a
// second entry of a name fails the rebuild.
TEST_F(ZipRebuildTest, ANameIsNeverWrittenTwice) {
    ZipRebuild rebuild(target);
    rebuild.CheckAgainst(DroppingAll());
    ASSERT_TRUE(rebuild.AddEntry("ok.txt", "first", kDate));
    ASSERT_TRUE(rebuild.AddEntry("sub//x", "x", kDate));
    EXPECT_EQ(rebuild.AddEntry(".\\ok.txt", "second", kDate),
              Status(StatusCode::DuplicateName, "ok.txt"));
    EXPECT_EQ(rebuild.Commit(), Status(StatusCode::DuplicateName, "ok.txt"));
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_EQ(Folder(), Untouched());
    EXPECT_EQ(FailureReason(Status(StatusCode::DuplicateName, "sub/ok.txt")),
              "sub\\ok.txt would be in the zip twice");
}

// Another program puts a newer zip in the target's place while the rebuild is held at the
// sync of its work file: nothing is replaced, and the newer zip stays whole.
TEST_F(ZipRebuildTest, AZipReplacedWhileItIsRebuiltIsNotOverwritten) {
    RawZipBuilder newer;
    newer.AddStored("NEWER.TXT", "the only file of the newer zip");
    newer.WriteTo(dir.Sub("newer.zip"));
    const std::string newerBytes = ReadFile(dir.Sub("newer.zip"));
    Status status;
    {
        FaultyFileOps ops;
        bool replaced = false;
        ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
            if (replaced || call.kind != FaultyFileOps::Kind::Sync ||
                !IsWorkFileName(fs::path(call.path).filename().string()))
                return;
            fs::rename(dir.Sub("newer.zip"), target); // mv -f newer.zip GAME.zip
            replaced = true;
        });
        status = Rebuild();
        EXPECT_TRUE(replaced);
    }
    EXPECT_EQ(status, Status(StatusCode::Changed, target));
    EXPECT_EQ(ReadFile(target), newerBytes);
    EXPECT_EQ(Folder(), Untouched());
    EXPECT_EQ(FailureReason(status), "The zip was changed by another program while it was rebuilt");

    // Changed after the command read it, before the rebuild began: the same.
    FileIdentity read;
    ASSERT_TRUE(ReadIdentity(target, read));
    WriteFile(target, oldBytes);
    ZipRebuild rebuild(target);
    rebuild.ExpectTarget(read);
    EXPECT_EQ(rebuild.Commit(), Status(StatusCode::Changed, target));
    EXPECT_EQ(ReadFile(target), oldBytes);
}

// A second Quillmark process holds the folder: the rebuild says so rather than wait, and
// changes nothing. Within one process the lock is shared.
TEST_F(ZipRebuildTest, AFolderHeldByAnotherProcessIsBusy) {
    const int held = ::open(dir.Sub().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    {
        ZipRebuild rebuild(target);
        EXPECT_EQ(rebuild.status(), Status(StatusCode::Busy, dir.Sub()));
        EXPECT_EQ(rebuild.Commit(), Status(StatusCode::Busy, dir.Sub()));
    }
    EXPECT_EQ(FailureReason(Status(StatusCode::Busy, dir.Sub())),
              "Another Quillmark process is changing " + dir.Sub());
    ::close(held);
    EXPECT_EQ(ReadFile(target), oldBytes);
    EXPECT_EQ(Folder(), Untouched());

    FolderLock mine;
    ASSERT_TRUE(mine.Acquire(dir.Sub()));
    EXPECT_TRUE(Rebuild());
    EXPECT_EQ(Entries(target), Rebuilt());
}

// What killed processes left (work files of today's and of earlier versions) goes when the
// folder is next changed; a work file a live process holds, one just made, and files that
// only look alike stay.
TEST_F(ZipRebuildTest, LeftOverWorkFilesAreSweptWhenTheFolderIsNextChanged) {
    const auto make = [&](const std::string& name, bool old) {
        WriteFile(dir.Sub(name), "left over");
        if (old) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, dir.Sub(name).c_str(), times, 0);
        }
    };
    make(".qm-0badc0de", true);
    make(".GAME.zip.qm-12345678", true);
    make(".qm-11111111", false); // made a moment ago: its writer may not hold it yet
    make(".qm-22222222", true);
    make(".qm-2222222x", true);
    make("GAME.zip.qm-12345678", true);
    make(".qm-123456789", true);
    const int live = ::open(dir.Sub(".qm-22222222").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(Rebuild());
    ::close(live);
    std::set<std::string> expected = Untouched();
    expected.insert(
        {".qm-11111111", ".qm-22222222", ".qm-2222222x", "GAME.zip.qm-12345678", ".qm-123456789"});
    EXPECT_EQ(Folder(), expected);
}
