// SPDX-License-Identifier: GPL-3.0-or-later
// Delete (to the trash), Move, Auto Rename and Year Scan as the window runs them: computed
// on a batch taken from the selection, applied row by row, and stoppable between zips and
// inside the copy of a move to another file system.
#include "maintenance/DeleteMoveZips.h"
#include "maintenance/RenameZips.h"
#include "maintenance/YearScan.h"

#include "platform/ListText.h"
#include "platform/Trash.h"
#include "support/FakeUi.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StopRequest.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// A trash folder of the test's own on the zips' file system.
class FakeTrash : public Trash {
public:
    FakeTrash(std::string folder, bool takes, bool fails = false)
        : folder_(std::move(folder)), takes_(takes), fails_(fails) {}
    bool CanTake(const std::string& path) override {
        asked.push_back(path);
        return takes_;
    }
    Status Take(const std::string& path) override {
        if (fails_)
            return Status(StatusCode::RenameFailed, path, EACCES);
        const std::string to = folder_ + "/" + fs::path(path).filename().string();
        if (::rename(path.c_str(), to.c_str()) != 0)
            return Status(StatusCode::RenameFailed, path, errno);
        return Status::Ok();
    }
    std::vector<std::string> asked;

private:
    std::string folder_;
    bool takes_, fails_;
};

// Fails the first rename of `from` as the system fails one across devices.
class AcrossFileSystems : public FaultyFileOps {
public:
    explicit AcrossFileSystems(std::string from) : from_(std::move(from)) {}
    int RenameNoReplace(const char* from, const char* to) override {
        if (from_ == from) {
            errno = EXDEV;
            return -1;
        }
        return FaultyFileOps::RenameNoReplace(from, to);
    }

private:
    std::string from_;
};

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class ZipJobsTest : public ::testing::Test {
public:
    // A fresh zip folder with these zips (each naming itself and a year), listed, selected,
    // scanned as proposing "New <name>" with a score of 100.
    void List(const std::string& run, const std::vector<std::string>& names) {
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        app.zipList.SetHeadings(kZipListColumns);
        app.zipFolder = dir.Sub(run + "/zips") + "/";
        fs::create_directories(app.zipFolder);
        app.zipCount = 0;
        for (const std::string& name : names) {
            RawZipBuilder zip;
            zip.AddStored("README.TXT", name + " (c) 1994");
            zip.WriteTo(app.zipFolder + name);
            const int row =
                app.zipList.AddItem({"0x000000", name, "New " + name, "100", "", "", ""});
            ZipRecord& record = ZipRecordOf(app, row);
            record.scanned = true;
            record.named = true;
            record.score.score = 100;
            app.zipList.SetSelected(row, true);
            ++app.zipCount;
        }
    }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> cells;
        for (int row = 0; row < app.zipList.GetItemCount(); ++row)
            cells.push_back(app.zipList.GetItemText(row, column));
        return cells;
    }

    TempDir dir;
    Workspace app;
    FakeUi ui;
};

TEST_F(ZipJobsTest, DeleteSaysWhetherTheZipsGoToTheTrashOrForGood) {
    const std::string forGood = "Delete 2 file(s)?\r\nThere is no Trash on their drive: they "
                                "will be deleted for good.";
    struct Case {
        const char* name;
        bool hasTrash, takes, fails;
        std::string question;
        bool inTrash; // else deleted outright, or kept when the trash fails
    } cases[] = {
        {"no trash", false, false, false, forGood, false},
        {"a trash for the drive", true, true, false, "Delete 2 file(s)?", true},
        {"no trash for the drive", true, false, false, forGood, false},
        {"a trash that fails", true, true, true, "Delete 2 file(s)?", false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List(std::to_string(++run), {"a.zip", "b.zip"});
        const std::string a = ReadFile(app.zipFolder + "a.zip");
        const std::string trashFolder = dir.Sub(std::to_string(run) + "/trash");
        fs::create_directories(trashFolder);
        FakeTrash trash(trashFolder, c.takes, c.fails);
        ui.log.clear();
        ui.yesNoAnswers = {true};
        EXPECT_EQ(DeleteSelectedZips(app, ui, c.hasTrash ? &trash : nullptr), !c.fails);
        ASSERT_FALSE(ui.log.empty());
        EXPECT_EQ(ui.log[0], (RecordedMessage{RecordedMessage::Question, c.question, true}));
        // Both zips are on one drive: the trash is asked about it once.
        EXPECT_EQ(trash.asked.size(), c.hasTrash ? 1u : 0u);
        if (c.inTrash) {
            EXPECT_EQ(Listing(trashFolder), (std::set<std::string>{"a.zip", "b.zip"}));
            EXPECT_TRUE(ReadFile(trashFolder + "/a.zip") == a);
        } else {
            EXPECT_TRUE(Listing(trashFolder).empty());
        }
        if (c.fails) {
            // Told the Trash would take them, so they are not deleted for good instead.
            EXPECT_EQ(ui.MessageTexts(),
                      std::vector<std::string>{"Unable to delete file(s):\r\n" + app.zipFolder +
                                               "a.zip\r\n" + app.zipFolder + "b.zip"});
            EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"a.zip", "b.zip"}));
            EXPECT_EQ(Column(kZipFilename), (std::vector<std::string>{"a.zip", "b.zip"}));
        } else {
            EXPECT_EQ(ui.log.size(), 1u);
            EXPECT_TRUE(Listing(app.zipFolder).empty());
            EXPECT_EQ(app.zipList.GetItemCount(), 0);
            EXPECT_EQ(app.zipCount, 0);
        }
    }
}

// Zips on two drives, one with a trash and one without: the question counts those that go
// for good, and each zip goes its own way.
TEST_F(ZipJobsTest, DeleteOverTwoDrivesSaysHowManyGoForGood) {
    List("1", {"a.zip"});
    struct stat zipsVolume, shm;
    if (::stat(app.zipFolder.c_str(), &zipsVolume) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        zipsVolume.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than " << app.zipFolder;
    char otherTemplate[] = "/dev/shm/qm-delete-XXXXXX";
    ASSERT_NE(::mkdtemp(otherTemplate), nullptr);
    const std::string other = otherTemplate;
    fs::create_directory_symlink(other, app.zipFolder + "other");
    for (const std::string name : {"other/b.zip", "other/c.zip"}) {
        WriteFile(app.zipFolder + name, name);
        app.zipList.SetSelected(app.zipList.AddItem({"0x000000", name, "", "", "", "", ""}), true);
    }
    const std::string trashFolder = dir.Sub("trash");
    fs::create_directories(trashFolder);
    // A trash for the zips' own drive only.
    class OneDriveTrash : public FakeTrash {
    public:
        using FakeTrash::FakeTrash;
        bool CanTake(const std::string& path) override {
            FakeTrash::CanTake(path);
            return path.find("/other/") == std::string::npos;
        }
    } trash(trashFolder, true);
    ui.yesNoAnswers = {true};
    EXPECT_TRUE(DeleteSelectedZips(app, ui, &trash));
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Question,
                           "Delete 3 file(s)?\r\nOf these, 2 will be deleted for good (no "
                           "Trash on their drive).",
                           true}}));
    EXPECT_EQ(trash.asked.size(), 2u); // once for each drive
    EXPECT_EQ(Listing(trashFolder), std::set<std::string>{"a.zip"});
    EXPECT_TRUE(Listing(other).empty());
    EXPECT_EQ(app.zipList.GetItemCount(), 0);
    fs::remove_all(other);
}

// A command computed on a batch and applied row by row, as the window runs it; `applied`
// is called after each row's update.
using Command =
    std::function<BatchEnd(ZipJobsTest&, const StopRequest&, const std::function<void()>& applied)>;

TEST_F(ZipJobsTest, AStopBetweenZipsLeavesTheRowsDoneAppliedAndTheRestUntouched) {
    const std::vector<std::string> names = {"a.zip", "b.zip", "c.zip"};
    const std::string destination = dir.Sub("moved") + "/";
    struct Case {
        const char* name;
        Command run;
        // The Filename and New Filename of a row done, and whether its zip left the folder.
        std::function<std::vector<std::string>(const std::string&)> doneRow;
        bool leaves;
    } cases[] = {
        {"delete",
         [](ZipJobsTest& t, const StopRequest& stop, const std::function<void()>& applied) {
             const DeletePlan plan = PlanDelete(SelectedZips(t.app), nullptr);
             return ComputeDelete(plan, nullptr, t.ui, &stop, [&](RowId row) {
                 RemoveZipRow(t.app, row);
                 applied();
             });
         },
         nullptr, true},
        {"move",
         [&](ZipJobsTest& t, const StopRequest& stop, const std::function<void()>& applied) {
             return ComputeMove(SelectedZips(t.app), destination, t.ui, &stop, [&](RowId row) {
                 RemoveZipRow(t.app, row);
                 applied();
             });
         },
         nullptr, true},
        {"auto rename",
         [](ZipJobsTest& t, const StopRequest& stop, const std::function<void()>& applied) {
             const RenameEnd end =
                 ComputeAutoRename(t.app.zipFolder, AutoRenameInputs(t.app, 100), t.ui, nullptr,
                                   &stop, [&](RenameOutcome& outcome) {
                                       ApplyRename(t.app, outcome);
                                       applied();
                                   });
             return BatchEnd{end.done, end.total, end.stopped, false};
         },
         [](const std::string& name) {
             return std::vector<std::string>{"New " + name, ""};
         },
         false},
        {"year scan",
         [](ZipJobsTest& t, const StopRequest& stop, const std::function<void()>& applied) {
             const ScanInputs inputs = SelectedScanInputs(t.app, 0);
             const YearScanEnd end = ComputeYearScan(inputs.zipFolder, inputs.zips, t.ui, nullptr,
                                                     &stop, [&](YearOutcome& outcome) {
                                                         ApplyYearOutcome(t.app, outcome);
                                                         applied();
                                                     });
             return BatchEnd{end.done, end.total, end.stopped, end.failed};
         },
         [](const std::string& name) {
             return std::vector<std::string>{name, name.substr(0, 1) + "_(1994).zip"};
         },
         false},
    };
    int run = 0;
    for (const Case& c : cases) {
        for (size_t stopAfter = 0; stopAfter <= names.size(); ++stopAfter) {
            SCOPED_TRACE(std::string(c.name) + ", stopped after " + std::to_string(stopAfter));
            List(std::to_string(++run), names);
            fs::remove_all(destination);
            fs::create_directories(destination);
            std::vector<std::string> bytes;
            for (const std::string& name : names)
                bytes.push_back(ReadFile(app.zipFolder + name));
            ui.log.clear();
            StopRequest stop;
            size_t applied = 0;
            if (stopAfter == 0)
                stop.Request();
            const BatchEnd end = c.run(*this, stop, [&] {
                if (++applied == stopAfter)
                    stop.Request();
            });
            EXPECT_EQ(end.done, stopAfter);
            EXPECT_EQ(end.total, names.size());
            // A stop after the last zip finds nothing left to stop.
            EXPECT_EQ(end.stopped, stopAfter < names.size());
            EXPECT_FALSE(end.failed);
            EXPECT_TRUE(ui.log.empty());

            std::vector<std::string> filenames, newFilenames;
            for (size_t n = 0; n < names.size(); ++n) {
                const bool done = n < stopAfter;
                const std::string& name = names[n];
                if (done && c.leaves) {
                    EXPECT_FALSE(fs::exists(app.zipFolder + name)) << name;
                    continue;
                }
                const std::vector<std::string> row =
                    done ? c.doneRow(name) : std::vector<std::string>{name, "New " + name};
                filenames.push_back(row[0]);
                newFilenames.push_back(row[1]);
                // Every zip not done is where it was, byte for byte; a renamed one under its
                // new name.
                EXPECT_TRUE(ReadFile(app.zipFolder + row[0]) == bytes[n]) << row[0];
            }
            EXPECT_EQ(Column(kZipFilename), filenames);
            EXPECT_EQ(Column(kZipNewFilename), newFilenames);
            EXPECT_EQ(app.zipCount, app.zipList.GetItemCount());
            // The rows not done are still selected, for the command to be run again.
            EXPECT_EQ(app.zipList.GetSelectedCount(), app.zipList.GetItemCount());
            if (c.leaves && std::string(c.name) == "move") {
                EXPECT_EQ(Listing(destination).size(), stopAfter);
            }
        }
    }
}

// A stop during the copy of a move to another file system, in the copy or while it is read
// back: the copy goes, the zip stays whole with its row, nothing is said.
TEST_F(ZipJobsTest, AMoveAcrossFileSystemsStopsInsideItsCopy) {
    const std::string destination = dir.Sub("other") + "/";
    fs::create_directories(destination);
    struct Case {
        const char* name;
        std::function<bool(const FaultyFileOps::Call&, int&)> when;
    } cases[] = {
        {"in the copy",
         [](const FaultyFileOps::Call& call, int& writes) {
             return call.kind == FaultyFileOps::Kind::Write && ++writes == 2;
         }},
        {"in the read-back",
         [](const FaultyFileOps::Call& call, int&) {
             return call.kind == FaultyFileOps::Kind::Read &&
                    IsWorkFileName(fs::path(call.path).filename().string());
         }},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List(std::to_string(++run), {});
        RawZipBuilder zip;
        zip.AddStored("BIG.DAT", Noise(3 << 20, 9)); // several pieces of the copy
        const std::string from = app.zipFolder + "big.zip";
        zip.WriteTo(from);
        const std::string bytes = ReadFile(from);
        app.zipList.SetSelected(app.zipList.AddItem({"0x000000", "big.zip", "", "", "", "", ""}),
                                true);
        app.zipCount = 1;

        StopRequest stop;
        BatchEnd end;
        int writes = 0;
        bool stoppedInside = false;
        {
            AcrossFileSystems ops(from);
            ops.BeforeEachCall([&](const FaultyFileOps::Call& call) {
                if (!stop.Requested() && c.when(call, writes)) {
                    stop.Request();
                    stoppedInside = true;
                }
            });
            end = ComputeMove(SelectedZips(app), destination, ui, &stop,
                              [&](RowId row) { RemoveZipRow(app, row); });
        }
        ASSERT_TRUE(stoppedInside);
        EXPECT_TRUE(end.stopped);
        EXPECT_EQ(end.done, 0u);
        EXPECT_TRUE(ui.log.empty());
        EXPECT_TRUE(ReadFile(from) == bytes) << "changed";
        EXPECT_TRUE(Listing(destination).empty()); // no copy, no work file
        EXPECT_EQ(Listing(app.zipFolder), std::set<std::string>{"big.zip"});
        EXPECT_EQ(Column(kZipFilename), std::vector<std::string>{"big.zip"});
    }
}

} // namespace
} // namespace qm::test
