// SPDX-License-Identifier: GPL-3.0-or-later
// Fix and Merge stopped by the user: between zips, and inside the rebuild of a large zip.
// Every zip is then whole (the old one byte for byte or the new one complete), no work
// file or scratch file is left, nothing is called a failure, and the rows done show their
// results.
#include "maintenance/DroppedFiles.h"
#include "maintenance/FixZips.h"
#include "maintenance/MergeZips.h"
#include "maintenance/ZipEdits.h"
#include "maintenance/ZipEditsFixture.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "util/StopRequest.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Data deflate cannot shrink, so that writing it takes many pieces.
std::string Noise(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

class StopInRebuildTest : public ZipEditsFixture, public ::testing::Test {
protected:
    StopInRebuildTest() { fs::create_directories(dir.Sub("packs")); }

    void Select(const std::vector<std::string>& names) {
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        for (const std::string& name : names)
            app.zipList.SetSelected(app.zipList.AddItem({"0x000000", name, "", "", "", "", ""}),
                                    true);
    }

    // A game whose zip on disk holds its files under lower-case names: a fix rebuilds it
    // and renames it to the game's name.
    void AddFixable(const std::string& game, const std::string& zip,
                    const std::vector<TestFile>& files) {
        AddGame(app.catalog, game, files);
        std::vector<TestFile> lower;
        for (const TestFile& file : files) {
            std::string name = file.name;
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            lower.push_back({name, file.content});
        }
        MakeZip(ZipPath(zip), lower);
    }

    std::map<std::string, std::string> ZipFolderBytes() const {
        std::map<std::string, std::string> bytes;
        for (const auto& e : fs::directory_iterator(dir.Sub("zips")))
            bytes[e.path().filename().string()] = ReadFile(e.path().string());
        return bytes;
    }

    bool ScratchEmpty() const { return !fs::exists(Scratch()) || fs::is_empty(Scratch()); }
};

// Stopped after each zip of a batch in turn (the stop comes with zip k's result): the zips
// before and at k are fixed, renamed and show it in their rows; the rest are byte for byte
// as they were with their rows untouched; the end says how many of how many.
TEST_F(StopInRebuildTest, AFixStoppedAfterEachZipLeavesTheRestAsTheyWere) {
    const std::vector<std::pair<std::string, std::string>> zips = {
        {"one.zip", "One.zip"}, {"two.zip", "Two.zip"}, {"three.zip", "Three.zip"}};
    for (size_t k = 0; k < zips.size(); ++k) {
        SCOPED_TRACE(k);
        fs::remove_all(dir.Sub("zips"));
        fs::create_directories(dir.Sub("zips"));
        app.catalog.Clear();
        for (const auto& [zip, game] : zips)
            AddFixable(game, zip, {{"GAME.EXE", "program of " + game}, {"README", game}});
        const auto before = ZipFolderBytes();
        Select({"one.zip", "two.zip", "three.zip"});
        ClearLog();

        StopRequest stop;
        FixApplier applier(app);
        std::vector<FixStep> steps;
        FixEnd end = ComputeFix(SelectedFixInputs(app, dir.Sub("packs"), false), app.catalog,
                                app.ignoreList, ui, progress, &stop, [&](FixStep& step) {
                                    applier.Apply(step);
                                    steps.push_back(step);
                                    if (steps.size() == k + 1)
                                        stop.Request();
                                });
        applier.Finish(end);

        EXPECT_EQ(end.done, k + 1);
        EXPECT_EQ(end.total, zips.size());
        EXPECT_EQ(end.stopped, k + 1 < zips.size());
        EXPECT_TRUE(ui.log.empty());
        std::set<std::string> names;
        for (size_t i = 0; i < zips.size(); ++i) {
            const auto& [zip, game] = zips[i];
            if (i <= k) {
                names.insert(game);
                EXPECT_EQ(steps[i].outcome.result, FixResult::Fixed);
                EXPECT_EQ(ReadBack(ZipPath(game)),
                          (std::vector<StoredEntry>{{"GAME.EXE", "program of " + game},
                                                    {"README", game}}));
                EXPECT_EQ(app.zipList.GetItemText(static_cast<int>(i), kZipFilename), game);
                EXPECT_EQ(app.zipList.GetItemText(static_cast<int>(i), kZipNewFilename),
                          kPerfectText);
            } else {
                names.insert(zip);
                EXPECT_EQ(ReadFile(ZipPath(zip)), before.at(zip));
                EXPECT_EQ(app.zipList.GetItemText(static_cast<int>(i), kZipFilename), zip);
                EXPECT_EQ(app.zipList.GetItemText(static_cast<int>(i), kZipNewFilename), "");
            }
        }
        EXPECT_EQ(ZipFolderFiles(), names); // no work file
        EXPECT_FALSE(progress.open);
    }
    EXPECT_EQ(StoppedText(1, 3), "Stopped: 1 of 3 zips done");
}

// STOP while the new zip is written, read back, or its sources are read: the fix ends
// within a piece of the large entry, the zip stays byte for byte, the work file is gone,
// no message is shown and the zip is not counted as done.
TEST_F(StopInRebuildTest, AStopInsideALargeFixKeepsTheOldZip) {
    const std::string big = Noise(6u << 20);
    AddGame(app.catalog, "Big.zip", {{"BIG.DAT", big}, {"README", "read me"}});
    MakeZip(ZipPath("big.zip"), {{"big.dat", big}, {"readme", "read me"}});
    const std::string before = ReadFile(ZipPath("big.zip"));
    struct Case {
        const char* when;
        // Whether the call is the moment to stop.
        std::function<bool(const FaultyFileOps::Call&, size_t& seen)> at;
    };
    const auto isWork = [](const FaultyFileOps::Call& call) {
        return IsWorkFileName(fs::path(call.path).filename().string());
    };
    const std::vector<Case> cases = {
        {"reading the zip for its files",
         [](const FaultyFileOps::Call& call, size_t& seen) {
             return call.kind == FaultyFileOps::Kind::Read &&
                    fs::path(call.path).filename() == "big.zip" && ++seen == 4;
         }},
        {"writing the new zip",
         [&](const FaultyFileOps::Call& call, size_t& seen) {
             return call.kind == FaultyFileOps::Kind::Write && isWork(call) && ++seen == 3;
         }},
        {"reading the new zip back",
         [&](const FaultyFileOps::Call& call, size_t& seen) {
             return call.kind == FaultyFileOps::Kind::Read && isWork(call) && ++seen == 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        Select({"big.zip"});
        ClearLog();
        StopRequest stop;
        size_t seen = 0;
        size_t callsAfterStop = 0;
        FaultyFileOps ops;
        ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
            if (stop.Requested())
                ++callsAfterStop;
            else if (c.at(call, seen))
                stop.Request();
        });
        std::string packs = dir.Sub("packs");
        const std::vector<FixOutcome> outcomes =
            FixSelectedZips(app, packs, ui, progress, false, &stop);

        EXPECT_TRUE(stop.Requested());
        EXPECT_TRUE(outcomes.empty());
        EXPECT_TRUE(ui.log.empty());
        EXPECT_EQ(ReadFile(ZipPath("big.zip")), before);
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"big.zip"});
        EXPECT_EQ(app.zipList.GetItemText(0, kZipNewFilename), "");
        // Within a piece: far from the hundreds of calls the rest of the 6 MB would take.
        EXPECT_LT(callsAfterStop, 40u);
    }
}

// A merge stopped while it unpacks a large zip or writes the new one writes nothing: no
// new zip, no work file, the scratch folder empty, the sources as they were, no message
// and no new row.
TEST_F(StopInRebuildTest, AStopInsideAMergeWritesNothing) {
    const std::string big = Noise(6u << 20);
    MakeZip(ZipPath("a.zip"), {{"BIG.DAT", big}});
    MakeZip(ZipPath("b.zip"), {{"SMALL.TXT", "small"}});
    const auto before = ZipFolderBytes();
    for (const FaultyFileOps::Kind kind : {FaultyFileOps::Kind::Read, FaultyFileOps::Kind::Write}) {
        SCOPED_TRACE(KindName(kind));
        Select({"a.zip", "b.zip"});
        ClearLog();
        StopRequest stop;
        size_t seen = 0;
        size_t callsAfterStop = 0;
        FaultyFileOps ops;
        ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
            if (stop.Requested()) {
                ++callsAfterStop;
                return;
            }
            const std::string name = fs::path(call.path).filename().string();
            const bool at = kind == FaultyFileOps::Kind::Read
                                ? call.kind == kind && name == "a.zip"
                                : call.kind == kind && IsWorkFileName(name);
            if (at && ++seen == 3)
                stop.Request();
        });
        EXPECT_FALSE(MergeSelectedZips(app, ui, progress, working, &stop));
        EXPECT_TRUE(stop.Requested());
        EXPECT_TRUE(ui.log.empty());
        EXPECT_EQ(ZipFolderBytes(), before);
        EXPECT_TRUE(ScratchEmpty());
        EXPECT_EQ(app.zipList.GetItemCount(), 2);
        EXPECT_FALSE(progress.open);
        // Within a piece: far from the hundreds of calls the rest of the 6 MB would take.
        EXPECT_LT(callsAfterStop, 40u);
    }
}

// The file list's edits and a drop, stopped while the new zip of a large one is written:
// the zip byte for byte, no new zip, no work file, the scratch folder empty, no message.
TEST_F(StopInRebuildTest, AStopInsideAZipEditKeepsTheZip) {
    const std::string big = Noise(6u << 20);
    MakeZip(ZipPath("big.zip"), {{"TOP\\BIG.DAT", big}, {"TOP\\README", "read me"}});
    WriteFile(dir.Sub("DROPPED.TXT"), "dropped");
    const auto before = ZipFolderBytes();
    ZipEditInputs inputs;
    inputs.name = "big.zip";
    inputs.path = ZipPath("big.zip");
    inputs.zipFolder = app.zipFolder;
    inputs.workingFolder = working;
    const std::vector<std::pair<const char*, std::function<ZipEditEnd(const StopRequest*)>>> edits =
        {
            {"Delete",
             [&](const StopRequest* stop) {
                 ZipEditInputs in = inputs;
                 in.selected = {"TOP\\README"};
                 return ComputeDeleteFiles(in, ui, progress, stop);
             }},
            {"Move Files Up",
             [&](const StopRequest* stop) {
                 return ComputeMoveFilesUp(inputs, ui, progress, stop);
             }},
            {"Extract to zip",
             [&](const StopRequest* stop) {
                 ZipEditInputs in = inputs;
                 in.selected = {"TOP\\BIG.DAT"};
                 in.newName = "new.zip";
                 return ComputeExtractToZip(in, ui, progress, stop);
             }},
            {"Drop",
             [&](const StopRequest* stop) {
                 DropInputs drop;
                 drop.name = inputs.name;
                 drop.zipPath = inputs.path;
                 drop.workingFolder = working;
                 drop.files = {{dir.Sub("DROPPED.TXT"), "DROPPED.TXT"}};
                 return ComputeDrop(drop, ui, stop);
             }},
        };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        ClearLog();
        StopRequest stop;
        size_t seen = 0;
        size_t callsAfterStop = 0;
        FaultyFileOps ops;
        ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
            if (stop.Requested())
                ++callsAfterStop;
            else if (call.kind == FaultyFileOps::Kind::Write &&
                     IsWorkFileName(fs::path(call.path).filename().string()) && ++seen == 3)
                stop.Request();
        });
        const ZipEditEnd end = edit(&stop);
        EXPECT_TRUE(stop.Requested());
        EXPECT_EQ(end.outcome, EditOutcome::Stopped);
        EXPECT_FALSE(end.listNew);
        EXPECT_TRUE(ui.log.empty());
        EXPECT_EQ(ZipFolderBytes(), before);
        EXPECT_TRUE(ScratchEmpty());
        EXPECT_FALSE(progress.open);
        EXPECT_LT(callsAfterStop, 40u);
    }
}

} // namespace
} // namespace qm::test
