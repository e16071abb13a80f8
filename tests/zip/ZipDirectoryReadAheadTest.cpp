// SPDX-License-Identifier: GPL-3.0-or-later
// Directories read ahead on workers come out in the order given, each as a read of its own
// finds it.
#include "zip/ZipDirectoryReadAhead.h"

#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qm;
using namespace qm::test;

namespace {

class ZipDirectoryReadAheadTest : public ::testing::Test {
protected:
    // 300 zips, zip n holding n % 7 entries; every tenth name is missing, every 13th is junk.
    ZipDirectoryReadAheadTest() {
        for (int n = 0; n < 300; ++n) {
            const std::string name = StrFormat("sub/z%03d.zip", n);
            names.push_back(name);
            if (n % 10 == 9)
                continue;
            if (n % 13 == 12) {
                WriteFile(dir.Sub(name), "not a zip");
                continue;
            }
            RawZipBuilder zip;
            for (int e = 0; e < n % 7; ++e)
                zip.AddStored(StrFormat("E%d-%d.TXT", n, e), "x");
            WriteFile(dir.Sub(name), zip.Build());
        }
    }

    // What each zip gives read on its own: its status and entry names.
    std::string Expected(const ZipFolder& folder, size_t n) {
        ZipDirectory directory;
        Status status = folder.Read(directory, names[n]);
        std::string text = StatusCodeName(status.code());
        for (const auto& e : directory.entries())
            text.append(" ").append(e.name);
        return text;
    }

    // Every directory handed out as a read of its own finds it, then nothing more.
    void ExpectEveryDirectoryInOrder(ZipDirectoryReadAhead& ahead, const ZipFolder& folder) {
        for (size_t n = 0; n < names.size(); ++n) {
            Status status;
            const ZipDirectory& directory = ahead.Next(status);
            std::string text = StatusCodeName(status.code());
            for (const auto& e : directory.entries())
                text.append(" ").append(e.name);
            ASSERT_EQ(text, Expected(folder, n)) << names[n];
        }
        Status status;
        EXPECT_TRUE(ahead.Next(status).entries().empty());
        EXPECT_EQ(status.code(), StatusCode::NotFound);
    }

    // The names as the read-ahead takes them: views of texts that outlive it, or one block.
    std::vector<std::string_view> Views() const { return {names.begin(), names.end()}; }
    PathList Paths() const {
        PathList paths;
        for (const std::string& name : names)
            paths.Add(name);
        return paths;
    }

    TempDir dir;
    std::vector<std::string> names;
};

TEST_F(ZipDirectoryReadAheadTest, GivesEveryDirectoryInOrder) {
    const ZipFolder folder(dir.Sub() + "/");
    for (int workers : {0, 1, 2, 3})
        for (size_t depth : {2u, 5u, 64u}) {
            SCOPED_TRACE(StrFormat("%d workers, depth %zu", workers, depth));
            ZipDirectoryReadAhead ahead(folder, Views(), workers, depth);
            ExpectEveryDirectoryInOrder(ahead, folder);
        }
}

// Before the consumer begins, the workers read past the ring into what they keep small; the
// consumer then goes through those, and the ring takes over where they end.
TEST_F(ZipDirectoryReadAheadTest, ReadsOnBeforeTheFirstIsAskedFor) {
    const ZipFolder folder(dir.Sub() + "/");
    const PathList paths = Paths();
    const size_t all = names.size();
    struct Case {
        int workers;
        size_t depth;
        size_t earlyBytes;
        size_t readFirst; // reads finished before the first is asked for
    };
    for (const Case& c : {Case{1, 2, size_t{1} << 30, all}, Case{2, 5, size_t{1} << 30, all},
                          Case{2, 4, 1, 5}, Case{3, 8, 4096, 9}, Case{2, 64, 0, 0}}) {
        SCOPED_TRACE(
            StrFormat("%d workers, depth %zu, %zu bytes", c.workers, c.depth, c.earlyBytes));
        ZipDirectoryReadAhead ahead(folder, paths, c.workers, c.depth, c.earlyBytes);
        for (int wait = 0; ahead.Completed() < c.readFirst && wait < 10000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(ahead.Completed(), c.readFirst);
        ExpectEveryDirectoryInOrder(ahead, folder);
    }
}

TEST_F(ZipDirectoryReadAheadTest, StopsWhenLeftEarly) {
    const ZipFolder folder(dir.Sub() + "/");
    const PathList paths = Paths();
    for (size_t earlyBytes : {size_t{0}, size_t{1} << 20})
        for (int taken : {0, 1, 150}) {
            ZipDirectoryReadAhead ahead(folder, paths, 2, 8, earlyBytes);
            Status status;
            for (int n = 0; n < taken; ++n)
                ahead.Next(status);
        }
}

TEST_F(ZipDirectoryReadAheadTest, AFolderThatDoesNotOpenReadsByWholePaths) {
    const ZipFolder relative(""); // the current folder: names as they are
    const std::string whole = dir.Sub(names[0]);
    ZipDirectoryReadAhead ahead(relative, {whole, names[1]}, 1);
    Status status;
    ahead.Next(status);
    EXPECT_TRUE(status);
    ahead.Next(status);
    EXPECT_EQ(status.code(), StatusCode::NotFound);
}

} // namespace
