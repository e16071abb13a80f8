// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/FileUtils.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"
#include "util/DosTime.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// Uses EXPECT, so the test goes on after a failed stat; in that case the zero-initialised struct
// is returned.
struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Packs a DOS timestamp. The date goes in the high 16 bits (year-1980 from bit 9, month from bit
// 5, then day) and the time in the low 16 bits (hour from bit 11, minute from bit 5, then seconds
// halved). Odd seconds are therefore lost: 59 stores as 29, which reads back as 58.
uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
}

} // namespace

// The read-only files and the 0555 folder make deletion depend on write permission being restored.
// The two links point outside the tree and must be removed as links, not followed.
TEST(FileUtils, DeleteFolderTreeRemovesReadOnlyFilesAndNestedFolders) {
    TempDir dir;
    std::string top = dir.Sub("scratch");
    WriteFile(top + "/a.txt", "a");
    WriteFile(top + "/GAME/DATA/LEVEL1.DAT", "1");
    WriteFile(top + "/GAME/.hidden", "h");
    WriteFile(dir.Sub("outside.txt"), "keep");
    fs::create_directories(top + "/EMPTY/DEEP");
    // A file link and a folder link, both aimed at the TempDir outside the tree being deleted.
    fs::create_symlink(dir.Sub("outside.txt"), top + "/GAME/link");
    fs::create_directory_symlink(dir.Sub(), top + "/GAME/dirlink");
    ::chmod((top + "/a.txt").c_str(), 0444);
    ::chmod((top + "/GAME/DATA/LEVEL1.DAT").c_str(), 0400);
    ::chmod((top + "/GAME/DATA").c_str(), 0555);
    EXPECT_TRUE(DeleteFolderTree(top + "/"));
    EXPECT_FALSE(fs::exists(top));
    // Links were removed, never followed.
    EXPECT_EQ(ReadFile(dir.Sub("outside.txt")), "keep");
}

// Each refusal returns false: a missing path, a regular file (which is left in place), an empty
// string, and "/".
TEST(FileUtils, DeleteFolderTreeRefusals) {
    TempDir dir;
    EXPECT_FALSE(DeleteFolderTree(dir.Sub("missing")));
    WriteFile(dir.Sub("file"), "f");
    EXPECT_FALSE(DeleteFolderTree(dir.Sub("file")));
    EXPECT_TRUE(fs::exists(dir.Sub("file")));
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree("/"));
}

// TZ is saved and restored at the end, and tzset makes the C library reread it, so the fixed zone
// does not leak into other tests in the same process.
TEST(FileUtils, DosDateTimeMeansLocalTime) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The expected Unix values are for a zone with summer time, so the two cases check that the
    // DOS value is read as local time with the offset of its own season.
    struct Case {
        uint32_t dos;
        int64_t unix;
    };
    const Case cases[] = {
        {Dos(2002, 7, 1, 12, 0, 0), 1025517600},    // summer time, UTC+2
        {Dos(2002, 1, 1, 0, 0, 0), 1009839600},     // winter time, UTC+1
        {Dos(1999, 12, 31, 23, 59, 58), 946681198}, //
        {Dos(1980, 1, 1, 0, 0, 0), 315529200},      // earliest DOS date
        {0, 312764400},                             // rolls over to 1979/11/30 00:00:00
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosDateTimeToUnix(c.dos), c.unix) << std::hex << c.dos;
        // The round trip is skipped for 0: month 0 and day 0 are normalised to an earlier date,
        // which converts back to a different DOS value.
        if (c.dos != 0) {
            EXPECT_EQ(UnixToDosDateTime(c.unix), c.dos) << std::hex << c.dos;
        }
    }
    // A Unix time on an odd second is rounded down to the even second below.
    EXPECT_EQ(UnixToDosDateTime(946681199), Dos(1999, 12, 31, 23, 59, 58));
    // Times before the DOS range clamp to its earliest value.
    EXPECT_EQ(UnixToDosDateTime(0), Dos(1980, 1, 1, 0, 0, 0)); // before DOS time began
    // The year field has 7 bits, so the last representable year is 1980+127=2107. Later times
    // clamp to its last even second.
    EXPECT_EQ(UnixToDosDateTime(int64_t(5000000000)), Dos(2107, 12, 31, 23, 59, 58));
    // If TZ was not set before the test, it is removed rather than set to an empty string.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Both setters must leave the file's mtime equal to DosDateTimeToUnix of the same value, in the
// zone the process has at that moment.
TEST(FileUtils, SetWriteTimeFromDosOnFilesAndFolders) {
    TempDir dir;
    std::string file = dir.Sub("f.txt");
    std::string folder = dir.Sub("folder");
    WriteFile(file, "x");
    fs::create_directory(folder);
    uint32_t dos = Dos(1994, 12, 10, 8, 30, 4);
    struct stat before = Stat(file);
    EXPECT_TRUE(SetWriteTimeFromDos(folder, dos));
    EXPECT_TRUE(SetWriteTimeFromDos(file, dos));
    EXPECT_TRUE(SetFileTimeFromDos(file, dos));
    EXPECT_EQ(Stat(folder).st_mtime, DosDateTimeToUnix(dos));
    EXPECT_EQ(Stat(file).st_mtime, DosDateTimeToUnix(dos));
    // Only the write time is changed; the access time stays as it was before the calls.
    EXPECT_EQ(Stat(file).st_atime, before.st_atime);
    EXPECT_FALSE(SetWriteTimeFromDos(dir.Sub("missing"), dos));
    EXPECT_FALSE(SetFileTimeFromDos(dir.Sub("missing"), dos));
}

TEST(FileUtils, CreateFolderPathAndParent) {
    TempDir dir;
    // Trailing spaces and tabs after the final slash are accepted, and all three levels are
    // created at once. A path that already exists also gives true.
    EXPECT_TRUE(CreateFolderPath(dir.Sub("a/b/c") + "/ \t"));
    EXPECT_TRUE(fs::is_directory(dir.Sub("a/b/c")));
    EXPECT_TRUE(CreateFolderPath(dir.Sub("a/b")));
    WriteFile(dir.Sub("file"), "f");
    EXPECT_FALSE(CreateFolderPath(dir.Sub("file")));
    EXPECT_FALSE(CreateFolderPath(dir.Sub("file/below")));
    EXPECT_FALSE(CreateFolderPath(""));
    EXPECT_FALSE(CreateFolderPath("  "));
    EXPECT_TRUE(CreateFolderPath("/"));

    // Only the folders above the file are made; the file itself is not created.
    EXPECT_TRUE(CreateParentFolder(dir.Sub("p/q/name.txt")));
    EXPECT_TRUE(fs::is_directory(dir.Sub("p/q")));
    EXPECT_FALSE(fs::exists(dir.Sub("p/q/name.txt")));
    // A bare name with no folder part has no parent to create and gives false. So does a parent
    // that would have to pass through a regular file.
    EXPECT_FALSE(CreateParentFolder("name.txt"));
    EXPECT_FALSE(CreateParentFolder(dir.Sub("file/x.txt")));
}

// The first call creates the folder with its mark file. A later call empties everything else in
// it, including read-only leftovers, until only the mark remains.
TEST(FileUtils, ResetWorkingFolderEmptiesOnlyItsOwnFolder) {
    TempDir dir;
    const std::string mark = std::string("/") + kWorkingFolderMark;
    std::string working = dir.Sub("Quillmark");
    FakeUi ui;
    EXPECT_TRUE(ResetWorkingFolder(working, ui));
    EXPECT_TRUE(fs::is_regular_file(working + mark));
    // The leftover is read-only and two levels deep, so emptying the folder must clear permissions
    // as well as descend into subfolders.
    WriteFile(working + "/QuillmarkUz/left/over.txt", "old");
    ::chmod((working + "/QuillmarkUz/left/over.txt").c_str(), 0444);
    EXPECT_TRUE(ResetWorkingFolder(working, ui));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(working), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_regular_file(working + mark));

    // An empty folder of that name holds nothing to lose: it is taken over.
    fs::create_directory(dir.Sub("empty"));
    EXPECT_TRUE(ResetWorkingFolder(dir.Sub("empty"), ui));
    EXPECT_TRUE(fs::is_regular_file(dir.Sub("empty") + mark));
    EXPECT_TRUE(ui.log.empty());
}

TEST(FileUtils, ResetWorkingFolderLeavesTheUsersFolderAlone) {
    TempDir dir;
    WriteFile(dir.Sub("mine/Quillmark/QMignore.ini"), "my list");
    WriteFile(dir.Sub("elsewhere/keep.txt"), "keep");
    fs::create_directory(dir.Sub("linked"));
    fs::create_directory_symlink(dir.Sub("elsewhere"), dir.Sub("linked/Quillmark"));
    WriteFile(dir.Sub("file/Quillmark"), "a file");
    // Three cases are refused: a folder that holds user files but no mark, a link with the
    // folder's name, and a regular file at that path. Each refusal gives a warning naming the
    // path.
    for (const std::string& working :
         {dir.Sub("mine/Quillmark"), dir.Sub("linked/Quillmark"), dir.Sub("file/Quillmark")}) {
        FakeUi ui;
        EXPECT_FALSE(ResetWorkingFolder(working, ui));
        EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                              {RecordedMessage::Warning,
                               "Warning, the temporary working folder was not made by Quillmark "
                               "and is left as it is:\r\n" +
                                   working +
                                   "\r\nChoose another temporary scratch pad in Settings and "
                                   "Tools."}}));
    }
    EXPECT_EQ(ReadFile(dir.Sub("mine/Quillmark/QMignore.ini")), "my list");
    EXPECT_EQ(ReadFile(dir.Sub("elsewhere/keep.txt")), "keep");
    // No mark is written through the link into its target folder.
    EXPECT_FALSE(fs::exists(dir.Sub("elsewhere") + "/" + kWorkingFolderMark));
    EXPECT_EQ(ReadFile(dir.Sub("file/Quillmark")), "a file");
}

// The missing parent is reported with the full path, and the parent is not created.
TEST(FileUtils, ResetWorkingFolderWarnsWhenItsParentIsMissing) {
    TempDir dir;
    std::string working = dir.Sub("missing/Quillmark");
    FakeUi ui;
    ResetWorkingFolder(working, ui);
    ASSERT_EQ(ui.log.size(), 1u);
    EXPECT_EQ(ui.log[0], (RecordedMessage{RecordedMessage::Warning,
                                          "Warning, unable to clean up previous Quillmark "
                                          "temporary working folder.\r\n" +
                                              working}));
    EXPECT_FALSE(fs::exists(dir.Sub("missing")));
}

// The window's start-up empties its working folder, but not while another Quillmark process
// works in it; then the folder is left as it is.
TEST(FileUtils, ResetWorkingFolderLeavesAFolderInUseAlone) {
    // flock locks taken through separate open() calls conflict even within one process, so the
    // held descriptor blocks the reset just as a second process would.
    TempDir dir;
    const std::string working = dir.Sub("Quillmark");
    FakeUi ui;
    ASSERT_TRUE(ResetWorkingFolder(working, ui));
    WriteFile(working + "/QuillmarkUz/GAME/A.EXE", "being rebuilt");
    {
        // Another process: a lock of its own on the folder.
        const int held = ::open(working.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        // Finding the lock held is not an error: the call still returns true and leaves the
        // contents untouched.
        EXPECT_TRUE(ResetWorkingFolder(working, ui));
        EXPECT_EQ(ReadFile(working + "/QuillmarkUz/GAME/A.EXE"), "being rebuilt");
        ::close(held);
    }
    // Once the lock is released, the same call empties the folder.
    EXPECT_TRUE(ResetWorkingFolder(working, ui));
    EXPECT_FALSE(fs::exists(working + "/QuillmarkUz"));
    EXPECT_TRUE(ui.log.empty());
}

// A run of the command line makes its own folder; the folders of runs that were killed go
// then, unless a live run holds one or it is not the program's.
TEST(FileUtils, MakeRunFolderSweepsWhatKilledRunsLeft) {
    // Each candidate folder gets leftover content, plus the mark file only when ours is true.
    TempDir dir;
    const auto make = [&](const std::string& name, bool ours) {
        WriteFile(dir.Sub(name + "/Quillmark/QuillmarkUz/GAME/A.EXE"), "left over");
        if (ours)
            WriteFile(dir.Sub(name + "/Quillmark/" + kWorkingFolderMark), "");
    };
    make("quillmark-killed", true);
    make("quillmark-livingx", true); // not the name of a run folder: seven letters
    make("quillmark-living", true);
    make("quillmark-users1", false);
    // A lock is held on the -living folder so that the sweep must leave it alone. The lock is
    // released only after MakeRunFolder returns.
    const int live = ::open(dir.Sub("quillmark-living").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    const std::string made = MakeRunFolder(dir.Sub());
    ::close(live);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fs::path(made).parent_path(), dir.path());
    EXPECT_EQ(fs::path(made).filename().string().rfind(kRunFolderPrefix, 0), 0u);
    // The new run folder is created with mode 0700.
    EXPECT_EQ(Stat(made).st_mode & 0777, 0700u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"quillmark-livingx", "quillmark-living", "quillmark-users1",
                                     fs::path(made).filename().string()}));
    // The new folder is held for the rest of the run.
    const int other = ::open(made.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // A second lock attempt fails, which shows the new folder stays locked after MakeRunFolder
    // returns.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}
