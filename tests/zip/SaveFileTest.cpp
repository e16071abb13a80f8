// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/SaveFile.h"
#include "support/FaultyFileOps.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

using namespace qm;
using namespace qm::test;
namespace fs = std::filesystem;

namespace {

// Each test starts from QUILL.DAT holding the old catalogue in a fresh temporary folder, and
// checks the folder afterwards so that a work file left behind would show up.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        target = dir.Sub("QUILL.DAT");
        WriteFile(target, "old catalogue\r\n");
    }

    // The names found directly in the folder, sorted by the set, so a whole listing can be
    // compared in one expectation.
    std::set<std::string> Folder() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        return names;
    }

    // Writes in pieces, as the catalogue builder does.
    static bool Save(SaveFile& file, const std::string& text) {
        if (!file.Open())
            return false;
        // The fixture's 600002 bytes go out as seven Write calls: six of 100000 bytes and a last
        // one of 2.
        for (size_t at = 0; at < text.size(); at += 100000)
            if (!file.Write(std::string_view(text).substr(at, 100000)))
                return false;
        // Commit is reached only when Open and every Write succeeded, so a false result can come
        // from any of the three steps.
        return file.Commit();
    }
    static bool Save(const std::string& path, const std::string& text) {
        SaveFile file(path);
        return Save(file, text);
    }

    TempDir dir;
    std::string target;
    // More than one buffer's worth, so that it goes out in several writes.
    std::string text = std::string(600000, 'n') + "\r\n";
};

} // namespace

// Setting 0600 first means that a replacement created with some other mode would fail the
// permissions check below.
TEST_F(SaveFileTest, ReplacesTheFileWholeAndKeepsItsPermissions) {
    ::chmod(target.c_str(), 0600);
    ASSERT_TRUE(Save(target, text));
    EXPECT_EQ(ReadFile(target), text);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the target remains, so the work file was renamed onto it and not left beside it.
    EXPECT_EQ(Folder(), std::set<std::string>{"QUILL.DAT"});

    // A path with no file yet is saved as well.
    ASSERT_TRUE(Save(dir.Sub("NEW.DAT"), "new"));
    EXPECT_EQ(ReadFile(dir.Sub("NEW.DAT")), "new");
}

TEST_F(SaveFileTest, ALinkStaysALink) {
    fs::create_directory(dir.Sub("real"));
    fs::rename(target, dir.Sub("real/QUILL.DAT"));
    // The target becomes a symlink into real/, so the save has to write through the link to the
    // linked file and leave the link in place.
    fs::create_symlink(dir.Sub("real/QUILL.DAT"), target);
    ASSERT_TRUE(Save(target, "through the link"));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(ReadFile(dir.Sub("real/QUILL.DAT")), "through the link");
}

// The SaveFile is destroyed at the end of this block without Commit, and the test expects the old
// contents and no work file afterwards.
TEST_F(SaveFileTest, WithoutCommitNothingChanges) {
    {
        SaveFile file(target);
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(IsWorkFileName(fs::path(file.workPath()).filename().string()));
        ASSERT_TRUE(file.Write(text));
    }
    EXPECT_EQ(ReadFile(target), "old catalogue\r\n");
    EXPECT_EQ(Folder(), std::set<std::string>{"QUILL.DAT"});
}

TEST_F(SaveFileTest, OnlyARegularFileIsReplaced) {
    fs::create_directory(dir.Sub("FOLDER.DAT"));
    // Open has to refuse a directory and a FIFO and leave no work file, which the folder listing
    // at the end checks.
    ASSERT_EQ(::mkfifo(dir.Sub("FIFO.DAT").c_str(), 0644), 0);
    for (const char* name : {"FOLDER.DAT", "FIFO.DAT"}) {
        SCOPED_TRACE(name);
        SaveFile file(dir.Sub(name));
        EXPECT_FALSE(file.Open());
        EXPECT_EQ(file.status(), Status(StatusCode::NotRegularFile, dir.Sub(name)));
        EXPECT_EQ(file.errorText(), "Not a regular file");
    }
    EXPECT_EQ(Folder(), (std::set<std::string>{"FIFO.DAT", "FOLDER.DAT", "QUILL.DAT"}));
}

// Fails each system call of a save in turn: up to the rename the old file stays and the
// reason is the system's; after it the new file stands.
TEST_F(SaveFileTest, EveryFailedSystemCallLeavesTheTargetWhole) {
    std::vector<FaultyFileOps::Call> trace;
    {
        FaultyFileOps ops;
        ASSERT_TRUE(Save(target, text));
        trace = ops.calls();
    }
    auto renamed = std::find_if(trace.begin(), trace.end(), [](const FaultyFileOps::Call& c) {
        return c.kind == FaultyFileOps::Kind::Rename;
    });
    ASSERT_NE(renamed, trace.end());
    // This is the 1-based position of the rename, the same counting that FailCall uses below.
    const size_t renameAt = static_cast<size_t>(renamed - trace.begin()) + 1;
    // At least two writes come before the rename, so the loop below also fails a write in the
    // middle of the text.
    EXPECT_GE(std::count_if(trace.begin(), renamed,
                            [](const FaultyFileOps::Call& c) {
                                return c.kind == FaultyFileOps::Kind::Write;
                            }),
              2);

    // Each pass fails exactly the nth recorded call with ENOSPC, covering every call of a save
    // once.
    for (size_t n = 1; n <= trace.size(); ++n) {
        const FaultyFileOps::Call& call = trace[n - 1];
        SCOPED_TRACE(std::to_string(n) + ": " + KindName(call.kind) + " " + call.path);
        // The old contents are written back each time, because a pass after the rename leaves the
        // new text in place.
        WriteFile(target, "old catalogue\r\n");
        bool saved;
        Status status;
        std::string errorText;
        {
            FaultyFileOps ops;
            ops.FailCall(n, ENOSPC);
            SaveFile file(target);
            saved = Save(file, text);
            status = file.status();
            errorText = file.errorText();
        }
        EXPECT_EQ(Folder(), std::set<std::string>{"QUILL.DAT"});
        // A failure after the rename does not undo the save: it still reports success and the new
        // text stands.
        if (n > renameAt) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(ReadFile(target), text);
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadFile(target), "old catalogue\r\n");
        // The test expects a failed rename to be reported as RenameFailed and any earlier failed
        // call as WriteFailed, both carrying the target path and ENOSPC.
        StatusCode code = call.kind == FaultyFileOps::Kind::Rename ? StatusCode::RenameFailed
                                                                   : StatusCode::WriteFailed;
        EXPECT_EQ(status, Status(code, target, ENOSPC));
        EXPECT_EQ(errorText, "No space left on device");
    }
}
