// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli unbury and checks what it prints, how it ends, and the zips.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"
#include "zip/ZipReader.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

class CliUnburyTest : public ::testing::Test {
protected:
    // Each test has its own TempDir, so "tmp" is made fresh. It must exist before any run because
    // Cli hands it to the program as its temporary folder, and TemporaryFolderEmpty later checks
    // that it is empty.
    CliUnburyTest() { fs::create_directories(dir.Sub("tmp")); }

    // Runs the program in the temporary folder, with a temporary folder of its own.
    CliRun Cli(const std::vector<std::string>& args) {
        return RunQuillmarkCli(dir.Sub(), args, dir.Sub("tmp"));
    }

    // Writes a stored zip under "zips/". A name ending in '/' becomes an empty folder entry. Every
    // other name gets the content "data of " plus its name, so each file's bytes are distinct and
    // known.
    void WriteZip(const std::string& relative, const std::vector<std::string>& names) {
        RawZipBuilder zip;
        for (const auto& name : names)
            zip.AddStored(name, name.back() == '/' ? "" : "data of " + name);
        zip.WriteTo(dir.Sub("zips/" + relative));
    }

    // Lists entry names in stored order. Each entry is also read with ReadCurrentEntry, so an
    // entry whose data cannot be read fails the test, not only a broken directory.
    std::vector<std::string> Names(const std::string& relative) {
        std::vector<std::string> names;
        ZipReader zip;
        EXPECT_TRUE(zip.Open(dir.Sub("zips/" + relative)));
        for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
            ZipEntryInfo info;
            EXPECT_TRUE(zip.GetStoredEntryInfo(info));
            EXPECT_TRUE(zip.ReadCurrentEntry(ZipReader::EntrySink()));
            names.push_back(info.name);
        }
        return names;
    }

    // Nothing of the run is left in its temporary folder.
    bool TemporaryFolderEmpty() const { return fs::is_empty(dir.Sub("tmp")); }

    TempDir dir;
};

// buried.zip holds everything under one top folder, GAME. Unbury drops "GAME/" and the folder
// entry itself. flat.zip already has A.EXE at the top, so it is "not buried": the run still exits
// 0, but it says so on stderr.
TEST_F(CliUnburyTest, MovesUpTheZipsThatAreBuried) {
    WriteZip("sub/buried.zip", {"GAME/", "GAME/A.EXE", "GAME/DATA/B.DAT"});
    WriteZip("flat.zip", {"A.EXE", "GAME/B.DAT"});
    // These bytes are taken before the run so the check at the end proves flat.zip was not
    // rewritten at all.
    const std::string flat = ReadFile(dir.Sub("zips/flat.zip"));

    CliRun run = Cli({"unbury", "--zips", dir.Sub("zips"), "sub/buried.zip", "flat.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tResult\nsub/buried.zip\tmoved up\nflat.zip\tnot buried\n");
    EXPECT_EQ(run.err, "Not all files are buried\n");
    EXPECT_EQ(Names("sub/buried.zip"), (std::vector<std::string>{"A.EXE", "DATA/B.DAT"}));
    EXPECT_EQ(ReadFile(dir.Sub("zips/flat.zip")), flat);
    EXPECT_TRUE(TemporaryFolderEmpty());
}

// Ctrl+C or SIGTERM while a large zip is rebuilt: it stays byte for byte, no work file is
// left, the zips done are printed, and the run says how far it got and ends with 128 + the
// signal.
TEST_F(CliUnburyTest, UnburyStopsOnASignalInsideALargeRebuild) {
    // 24u << 20 is 25,165,824 bytes from a linear congruential step, keeping the top byte of each
    // state. The big file makes the rebuild last long enough for the signal to arrive in the
    // middle of it.
    std::string big(24u << 20, '\0');
    uint32_t x = 11;
    for (char& c : big) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    // The exit status is 128 plus the signal: SIGINT 2 gives 130, SIGTERM 15 gives 143. Each pass
    // rebuilds the zips folder so the second signal starts from the same files.
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        fs::remove_all(dir.Sub("zips"));
        fs::create_directories(dir.Sub("zips"));
        // flat.zip is listed in the run but never written. The run stops inside big.zip before
        // reaching it, so the count reads "1 of 3".
        WriteZip("small.zip", {"GAME/A.EXE"});
        RawZipBuilder zip;
        zip.AddStored("GAME/BIG.DAT", big);
        zip.WriteTo(dir.Sub("zips/big.zip"));
        const std::string before = ReadFile(dir.Sub("zips/big.zip"));
        const std::string small = ReadFile(dir.Sub("zips/small.zip"));
        // Once small.zip is done, a work file is big.zip's.
        const InterruptedRun run = RunQuillmarkCliSignalledWhen(
            dir.Sub(), dir.Sub("tmp"),
            {"unbury", "--zips", dir.Sub("zips"), "small.zip", "big.zip", "flat.zip"}, signal, [&] {
                // small.zip's bytes have changed only once it has been rebuilt. Requiring a work
                // file as well puts the signal during big.zip's rebuild.
                return ReadFile(dir.Sub("zips/small.zip")) != small &&
                       HoldsWorkFile(dir.Sub("zips"));
            });
        // If the run finished before the condition held, the later checks would test nothing, so
        // the test ends here.
        ASSERT_TRUE(run.signalled) << "the rebuild ended before it was seen";
        EXPECT_EQ(run.exitCode, status);
        EXPECT_EQ(run.out, "Filename\tResult\nsmall.zip\tmoved up\n");
        EXPECT_EQ(run.err, "Stopped: 1 of 3 zips done\n");
        EXPECT_EQ(ReadFile(dir.Sub("zips/big.zip")), before);
        EXPECT_FALSE(HoldsWorkFile(dir.Sub("zips")));
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
}

// Unlike a real run with flat.zip in it, the dry run prints nothing on stderr for the zip that is
// not buried.
TEST_F(CliUnburyTest, ADryRunChangesNothing) {
    WriteZip("buried.zip", {"GAME/A.EXE", "GAME/B.DAT"});
    WriteZip("flat.zip", {"A.EXE"});
    const std::string buried = ReadFile(dir.Sub("zips/buried.zip"));

    CliRun run = Cli({"unbury", "--zips", dir.Sub("zips"), "--dry-run", "buried.zip", "flat.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Filename\tResult\nburied.zip\twould move up\nflat.zip\tnot buried\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.Sub("zips/buried.zip")), buried);
    EXPECT_TRUE(TemporaryFolderEmpty());
}

// A zip that cannot be read or unpacked is named with the window's message, and the run
// ends with status 1 after the others were handled. The dry run foresees it.
TEST_F(CliUnburyTest, AZipThatFailsEndsWithStatusOne) {
    // Relative to the zips folder, "GAME/../../evil.txt" resolves to dir.Sub("evil.txt"). The
    // check below makes sure nothing was written there.
    RawZipBuilder hostile;
    hostile.AddStored("GAME/A.EXE", "a");
    hostile.AddStored("GAME/../../evil.txt", "evil");
    hostile.WriteTo(dir.Sub("zips/hostile.zip"));
    const std::string hostileBytes = ReadFile(dir.Sub("zips/hostile.zip"));
    WriteZip("buried.zip", {"GAME/A.EXE"});

    // The dry run goes first, so buried.zip is still buried when it looks. Only the real run
    // changes it, as the check after the loop shows.
    for (bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        // missing.zip is never created; it gives the "No such file or directory" failure.
        std::vector<std::string> args = {"unbury",      "--zips",      dir.Sub("zips"),
                                         "missing.zip", "hostile.zip", "buried.zip"};
        // --dry-run is put after the zip names, so options are also taken at the end.
        if (dryRun)
            args.push_back("--dry-run");
        CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 1);
        const char* buried = dryRun ? "would move up" : "moved up";
        // The line after the message says why, in the dry run as in the run.
        EXPECT_EQ(run.out, std::string("Filename\tResult\n"
                                       "missing.zip\tError unzipping file! missing.zip No such "
                                       "file or directory\n"
                                       "hostile.zip\tError unzipping file! hostile.zip "
                                       "GAME\\..\\..\\evil.txt: the name leaves its folder\n"
                                       "buried.zip\t") +
                               buried + "\n");
        EXPECT_EQ(run.err, "Error unzipping file! missing.zip\r\nNo such file or directory\n"
                           "Error unzipping file! hostile.zip\r\nGAME\\..\\..\\evil.txt: the "
                           "name leaves its folder\n");
        EXPECT_EQ(ReadFile(dir.Sub("zips/hostile.zip")), hostileBytes);
        EXPECT_FALSE(fs::exists(dir.Sub("evil.txt")));
        EXPECT_TRUE(TemporaryFolderEmpty());
    }
    EXPECT_EQ(Names("buried.zip"), std::vector<std::string>{"A.EXE"});
}

// The cases are: no zip names, no --zips, a --zips folder that does not exist, a zip given by its
// path under the folder rather than relative to it, and an unknown option.
TEST_F(CliUnburyTest, UsageErrorsEndWithStatusTwo) {
    WriteZip("buried.zip", {"GAME/A.EXE"});
    const std::vector<std::vector<std::string>> usages = {
        {"unbury", "--zips", dir.Sub("zips")},
        {"unbury", "buried.zip"},
        {"unbury", "--zips", dir.Sub("nowhere"), "buried.zip"},
        {"unbury", "--zips", dir.Sub("zips"), dir.Sub("zips/buried.zip")},
        {"unbury", "--zips", dir.Sub("zips"), "--yes", "buried.zip"},
    };
    for (const auto& args : usages) {
        CliRun run = Cli(args);
        // args.back() tells the failing case apart in the message.
        EXPECT_EQ(run.exitCode, 2) << args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Try 'quillmark-cli --help'."), std::string::npos) << run.err;
    }
    CliRun help = Cli({"--help"});
    EXPECT_NE(help.out.find("unbury --zips FOLDER [--dry-run] ZIP..."), std::string::npos);
}

} // namespace
} // namespace qm::test
