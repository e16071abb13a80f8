// SPDX-License-Identifier: GPL-3.0-or-later
// A process killed in the middle of a rebuild leaves either the old zip intact or the new
// one complete, never neither: a child deletes a file from a large zip and is killed with
// SIGKILL at chosen system calls of the zip layer, from the first to the last.
#include "maintenance/ZipEdits.h"

#include "maintenance/ZipEditsFixture.h"
#include "support/RawZipBuilder.h"
#include "util/StringUtil.h"
#include "zip/FileOps.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

constexpr int kFiles = 20;
constexpr size_t kFileSize = 1 << 20;

// Counts the zip layer's system calls. At call `stopAt` it tells the parent through a pipe
// and waits to be killed; at the end of a run it reports how many calls there were and
// which one put the new zip in place.
class StoppingFileOps : public FileOps {
public:
    StoppingFileOps(size_t stopAt, int pipe) : stopAt_(stopAt), pipe_(pipe) {}

    int Open(const char* path, int flags, mode_t mode) override {
        Next();
        return FileOps::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t size, off_t offset) override {
        Next();
        return FileOps::Read(fd, buffer, size, offset);
    }
    ssize_t Write(int fd, const void* data, size_t size, off_t offset) override {
        Next();
        return FileOps::Write(fd, data, size, offset);
    }
    int Sync(int fd) override {
        Next();
        return FileOps::Sync(fd);
    }
    int Close(int fd) override {
        Next();
        return FileOps::Close(fd);
    }
    int Rename(const char* from, const char* to) override {
        Next();
        renameAt = calls;
        return FileOps::Rename(from, to);
    }
    int RenameNoReplace(const char* from, const char* to) override {
        Next();
        renameAt = calls;
        return FileOps::RenameNoReplace(from, to);
    }

    size_t calls = 0;
    size_t renameAt = 0;

private:
    void Next() {
        if (++calls != stopAt_)
            return;
        const char stopped = 's';
        (void)!::write(pipe_, &stopped, 1);
        for (;;)
            ::pause();
    }

    size_t stopAt_;
    int pipe_;
};

class KillTest : public ::testing::Test, public ZipEditsFixture {
protected:
    KillTest() {
        RawZipBuilder zip;
        // Data that does not compress, each file its own.
        std::string data = Noise(kFileSize);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = StrFormat("GAME/F%02d.BIN", i);
            data[0] = static_cast<char>(i);
            zip.AddStored(name, data);
            if (i != 5)
                kept.push_back(name);
        }
        oldBytes = zip.Build();
    }

    // Runs the delete in a child that stops at call `stopAt` (0: never) and is killed there.
    // Returns what the child reported when it ran to its end: the number of calls and the
    // call of the rename.
    std::pair<size_t, size_t> RunChild(size_t stopAt) {
        WriteFile(ZipPath("GAME.zip"), oldBytes);
        Examine("GAME.zip");
        SelectFiles({"GAME\\F05.BIN"});
        ui.yesNoAnswers = {true};
        int stop[2], done[2];
        EXPECT_EQ(::pipe(stop), 0);
        EXPECT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(stop[0]);
            ::close(done[0]);
            StoppingFileOps ops(stopAt, stop[1]);
            EditOutcome outcome;
            {
                ScopedFileOps scope(ops);
                outcome = DeleteFilesFromZip(app, matcher, working, ui, progress);
            }
            const size_t report[2] = {ops.calls, ops.renameAt};
            (void)!::write(done[1], report, sizeof report);
            ::_exit(outcome == EditOutcome::Done ? 0 : 1);
        }
        ::close(stop[1]);
        ::close(done[1]);
        // One byte when the child stopped; the end of the pipe when it ran to its end.
        char stopped = 0;
        const bool killed = ::read(stop[0], &stopped, 1) == 1;
        if (killed)
            ::kill(child, SIGKILL);
        size_t report[2] = {0, 0};
        if (!killed) {
            EXPECT_EQ(::read(done[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        }
        ::close(stop[0]);
        ::close(done[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        if (killed)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return {report[0], report[1]};
    }

    // The zip is the old one, byte for byte, or the new one, whole: every entry it must
    // hold, in order, read back with its CRC-32 checked.
    void ExpectOldOrNew() {
        if (ReadFile(ZipPath("GAME.zip")) == oldBytes)
            return;
        ZipReader zip;
        ASSERT_TRUE(zip.Open(ZipPath("GAME.zip")));
        size_t index = 0;
        for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry(), ++index) {
            ZipEntryInfo info;
            ASSERT_TRUE(zip.GetStoredEntryInfo(info));
            ASSERT_LT(index, kept.size());
            EXPECT_EQ(info.name, kept[index]);
            uint64_t size = 0;
            EXPECT_TRUE(zip.ReadCurrentEntry([&size](std::string_view piece) {
                size += piece.size();
                return Status::Ok();
            }));
            EXPECT_EQ(size, kFileSize);
        }
        EXPECT_EQ(index, kept.size());
        ++newSeen;
    }

    std::string oldBytes;
    std::vector<std::string> kept;
    int newSeen = 0;
};

TEST_F(KillTest, AKilledRebuildLeavesTheOldZipOrTheNewOne) {
    const auto [calls, renameAt] = RunChild(0);
    ASSERT_GT(renameAt, 10u);
    ASSERT_GT(calls, renameAt);
    ExpectOldOrNew();
    ASSERT_EQ(newSeen, 1);

    // Moments spread over the run up to the rename (unpacking, writing, reading back), the
    // calls just before and after it, and the last call.
    int killedWhileWriting = 0;
    std::set<size_t> moments;
    for (size_t k = 1; k <= 4; ++k)
        moments.insert(renameAt * k / 5);
    moments.insert({renameAt - 1, renameAt, renameAt + 1, calls});
    for (size_t stopAt : moments) {
        SCOPED_TRACE(stopAt);
        newSeen = 0;
        RunChild(stopAt);
        ExpectOldOrNew();
        // Up to the rename the old zip stays; once it was asked for, the new one stands.
        EXPECT_EQ(newSeen, stopAt > renameAt ? 1 : 0);
        // What a killed run leaves is the working folder's, emptied at the next start, and
        // a hidden work file that is never taken for a zip.
        for (const std::string& name : ZipFolderFiles()) {
            if (name == "GAME.zip")
                continue;
            EXPECT_TRUE(IsWorkFileName(name)) << name;
            fs::remove(ZipPath(name));
            ++killedWhileWriting;
        }
    }
    // Some of the kills came while the new zip was being written or read back.
    EXPECT_GE(killedWhileWriting, 3);
}

} // namespace
} // namespace qm::test
