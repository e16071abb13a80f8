// SPDX-License-Identifier: GPL-3.0-or-later
// Directories read ahead on workers come out in the order given, each as a read of its own
// finds it.
#include "zip/ZipDirectoryReadAhead.h"

#include "support/RawZipBuilder.h"
#include "support/StatusPrint.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <string>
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

    // The names as the read-ahead takes them: views of texts that outlive it.
    std::vector<std::string_view> Views() const { return {names.begin(), names.end()}; }

    TempDir dir;
    std::vector<std::string> names;
};

TEST_F(ZipDirectoryReadAheadTest, GivesEveryDirectoryInOrder) {
    const ZipFolder folder(dir.Sub() + "/");
    for (int workers : {0, 1, 2, 3})
        for (size_t depth : {2u, 5u, 64u}) {
            SCOPED_TRACE(StrFormat("%d workers, depth %zu", workers, depth));
            ZipDirectoryReadAhead ahead(folder, Views(), workers, depth);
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
}

TEST_F(ZipDirectoryReadAheadTest, StopsWhenLeftEarly) {
    const ZipFolder folder(dir.Sub() + "/");
    for (int taken : {0, 1, 150}) {
        ZipDirectoryReadAhead ahead(folder, Views(), 2, 8);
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
