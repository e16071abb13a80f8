// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/DeleteMoveZips.h"

#include "platform/ListText.h"
#include "support/FakeUi.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "util/StopRequest.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

// Tests the commands that delete, move and unpack the selected zips of a Workspace list, with a
// FakeUi that answers questions and folder choosers from queued answers and records every message.
// The fixture writes real zips into a temporary folder with RawZipBuilder and adds a selected row,
// a record and a count for each one. ExpectRecordsMatchRows then checks that those three still
// agree after a command. A move between file systems is forced by AcrossFileSystems, which refuses
// renames of one path with EXDEV. Its FaultyFileOps base records each call and can fail a chosen
// call or lose a chosen write. Permission cases run in RunUnprivileged and bring their outcome
// back as text through Encode and Decode.
const char kOldZipText[] =
    "Zip file is compressed with 1.x version of zip.  This zlib can't handle those files.  "
    "You can convert zips in bulk with winRAR.  Sorry.\n";

// What a command run elsewhere left: its result and its messages.
struct Outcome {
    bool result = false;
    std::vector<std::string> messages;
    // The number of list rows left after the command, read where the command ran.
    int rows = 0;
};

// Joins the fields with the 0x1f unit separator: the result as "0" or "1", then rows, then each
// message. For example, {true, {"x"}, rows 1} becomes "1\x1f1\x1fx".
std::string Encode(const Outcome& outcome) {
    std::string out = std::to_string(outcome.result) + "\x1f" + std::to_string(outcome.rows);
    for (const std::string& message : outcome.messages)
        out += "\x1f" + message;
    return out;
}

// Splits at every 0x1f and keeps the piece after the last separator. "1\x1f1\x1fx" gives
// {"1","1","x"}, which is result true, rows 1 and messages {"x"}. The first two pieces are
// required; at() throws if they are missing.
Outcome Decode(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\x1f', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    Outcome outcome;
    outcome.result = parts.at(0) == "1";
    outcome.rows = std::stoi(parts.at(1));
    outcome.messages.assign(parts.begin() + 2, parts.end());
    return outcome;
}

// Runs `body` as a user without privileges (root writes where permissions forbid it).
std::optional<Outcome> AsUnprivilegedUser(const std::function<Outcome()>& body) {
    // When RunUnprivileged yields no text, nullopt is passed on, and the caller skips the test.
    const std::optional<std::string> text = RunUnprivileged([&] { return Encode(body()); });
    if (!text)
        return std::nullopt;
    return Decode(*text);
}

// A move between two file systems, wherever the test runs: the first rename of `from` is
// refused as the system refuses one across devices.
class AcrossFileSystems : public FaultyFileOps {
public:
    explicit AcrossFileSystems(std::string from) : from_(std::move(from)) {}
    // Compares the whole path string exactly. Each rename of that path fails with EXDEV, and every
    // other path goes on to the base class.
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

// Relative names of every entry below the folder, directories included. A zip in "sub" therefore
// lists as both "sub" and "sub/b.zip".
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

class DeleteMoveZipsTest : public ::testing::Test {
protected:
    DeleteMoveZipsTest() {
        app.zipList.SetHeadings(kZipListColumns);
        // The trailing slash lets the tests and the commands join zipFolder and a filename
        // directly.
        app.zipFolder = dir.Sub("zips") + "/";
        fs::create_directories(dir.Sub("zips"));
    }

    // A zip of one entry whose content names it, and its selected row.
    int AddZip(const std::string& filename, const std::string& content = "") {
        RawZipBuilder zip;
        // With no content given, the entry holds the zip's own filename, so a moved copy can be
        // traced back to its source.
        zip.AddStored("README.TXT", content.empty() ? filename : content);
        zip.WriteTo(app.zipFolder + filename);
        return AddRow(filename);
    }
    // A listed zip's selected row; the count of zips listed counts it.
    int AddRow(const std::string& filename) {
        // Seven column texts. These tests read back only the filename column.
        const int row = app.zipList.AddItem({"0x000000", filename, "", "", "", "", ""});
        // Called only for the record it gives the row; ExpectRecordsMatchRows needs one record per
        // row.
        ZipRecordOf(app, row);
        app.zipList.SetSelected(row, true);
        ++app.zipCount;
        return row;
    }
    std::vector<std::string> Filenames() const {
        std::vector<std::string> names;
        for (int row = 0; row < app.zipList.GetItemCount(); ++row)
            names.push_back(app.zipList.GetItemText(row, kZipFilename));
        return names;
    }
    std::vector<std::string> SelectedFilenames() const {
        std::vector<std::string> names;
        for (int row : app.zipList.GetSelectedRows())
            names.push_back(app.zipList.GetItemText(row, kZipFilename));
        return names;
    }
    // Every row has its record, no record is left without its row, and the count of zips
    // listed (the label's) is the rows'.
    void ExpectRecordsMatchRows() const {
        // The record count, the zipCount label and the row count must all agree, and each row's id
        // must find its record.
        EXPECT_EQ(app.zipRecords.size(), static_cast<size_t>(app.zipList.GetItemCount()));
        EXPECT_EQ(app.zipCount, app.zipList.GetItemCount());
        for (int row = 0; row < app.zipList.GetItemCount(); ++row)
            EXPECT_NE(app.zipRecords.Find(app.zipList.GetItemId(row)), nullptr) << row;
    }

    TempDir dir;
    Workspace app;
    FakeUi ui;
};

// Without a trash the zips are deleted outright, and the question says so.
TEST_F(DeleteMoveZipsTest, DeleteAsksOnceThenDeletesEverySelectedZipAndItsRow) {
    const std::string kDeleteForGood =
        "Delete 3 file(s)?\r\nThere is no Trash on their drive: they will be deleted for good.";
    AddZip("a.zip");
    AddZip("keep.zip");
    fs::create_directories(app.zipFolder + "sub");
    AddZip("sub/b.zip");
    AddZip("c.zip");
    // Row 1 is keep.zip, in the order the rows were added.
    app.zipList.SetSelected(1, false);

    // A "no" to the one question leaves every file and row where it was, and the command returns
    // false.
    ui.yesNoAnswers = {false};
    EXPECT_FALSE(DeleteSelectedZips(app, ui));
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::Question, kDeleteForGood, true}}));
    EXPECT_EQ(Filenames(), (std::vector<std::string>{"a.zip", "keep.zip", "sub/b.zip", "c.zip"}));
    EXPECT_TRUE(fs::exists(app.zipFolder + "a.zip"));

    ui.log.clear();
    ui.yesNoAnswers = {true};
    EXPECT_TRUE(DeleteSelectedZips(app, ui));
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::Question, kDeleteForGood, true}}));
    EXPECT_EQ(Filenames(), std::vector<std::string>{"keep.zip"});
    // The emptied "sub" folder stays; only the selected zips are removed.
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"keep.zip", "sub"}));
    ExpectRecordsMatchRows();

    // Nothing selected: nothing to ask.
    ui.log.clear();
    app.zipList.ClearSelection();
    EXPECT_FALSE(DeleteSelectedZips(app, ui));
    EXPECT_TRUE(ui.log.empty());
}

TEST_F(DeleteMoveZipsTest, AZipThatCannotBeDeletedKeepsItsRowAndIsNamed) {
    AddZip("a.zip");
    // A folder named folder.zip cannot be deleted as a file, so its delete fails while the others
    // succeed.
    fs::create_directories(app.zipFolder + "folder.zip/inside");
    AddRow("folder.zip");
    AddRow("gone.zip"); // deleted by someone else meanwhile: as good as deleted
    AddZip("c.zip");
    ui.yesNoAnswers = {true};
    // One failed delete makes the whole command return false, but the zips that could go are still
    // gone.
    EXPECT_FALSE(DeleteSelectedZips(app, ui));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Unable to delete file(s):\r\n" +
                                                          app.zipFolder + "folder.zip"});
    EXPECT_EQ(Filenames(), std::vector<std::string>{"folder.zip"});
    // Only the failed row is left, and it stays selected so the command can be repeated on it.
    EXPECT_EQ(SelectedFilenames(), std::vector<std::string>{"folder.zip"});
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"folder.zip", "folder.zip/inside"}));
    ExpectRecordsMatchRows();
}

TEST_F(DeleteMoveZipsTest, MoveToAChosenFolderPutsEveryZipDirectlyThere) {
    fs::create_directories(app.zipFolder + "sub");
    AddZip("sub/a.zip");
    AddZip("b.zip");
    AddZip("stays.zip");
    app.zipList.SetSelected(2, false);
    const std::string target = dir.Sub("moved");
    fs::create_directories(target);
    // The folder the chooser starts in. The command updates it only after a folder is chosen.
    std::string defaultMovePath = dir.Sub("start");

    // nullopt stands for a cancelled chooser: nothing moves and defaultMovePath is kept.
    ui.folderAnswers = {std::nullopt};
    EXPECT_FALSE(MoveSelectedZipsBrowse(app, ui, defaultMovePath));
    EXPECT_EQ(defaultMovePath, dir.Sub("start"));
    EXPECT_EQ(Filenames().size(), 3u);

    ui.log.clear();
    ui.folderAnswers = {target};
    EXPECT_TRUE(MoveSelectedZipsBrowse(app, ui, defaultMovePath));
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{{RecordedMessage::Folder, "Move file(s) to..."}}));
    EXPECT_EQ(ui.lastStartPath, dir.Sub("start"));
    EXPECT_EQ(defaultMovePath, target); // where the chooser opens next time
    EXPECT_EQ(Listing(target), (std::set<std::string>{"a.zip", "b.zip"}));
    // The moved a.zip still holds "sub/a.zip", so it came from the subfolder and landed directly
    // in the target, not in a copy of "sub".
    EXPECT_NE(ReadFile(target + "/a.zip").find("sub/a.zip"), std::string::npos);
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"stays.zip", "sub"}));
    EXPECT_EQ(Filenames(), std::vector<std::string>{"stays.zip"});
    ExpectRecordsMatchRows();
}

TEST_F(DeleteMoveZipsTest, AMoveThatMeetsAFileOfTheSameNameStopsThere) {
    AddZip("a.zip");
    AddZip("b.zip");
    AddZip("c.zip");
    const std::string home = dir.Sub("home") + "/";
    fs::create_directories(home);
    WriteFile(home + "b.zip", "the one at home");
    const std::string b = ReadFile(app.zipFolder + "b.zip");

    // a.zip moves first, then b.zip meets the file at home and the command stops. c.zip is never
    // tried.
    EXPECT_FALSE(MoveSelectedZipsHome(app, ui, home));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error moving file!? " + app.zipFolder +
                                                          "b.zip\r\n" + std::strerror(EEXIST)});
    EXPECT_EQ(Listing(home), (std::set<std::string>{"a.zip", "b.zip"}));
    // Neither b.zip is overwritten: the one at home and the one in the collection keep their
    // bytes.
    EXPECT_EQ(ReadFile(home + "b.zip"), "the one at home");
    EXPECT_EQ(ReadFile(app.zipFolder + "b.zip"), b);
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"b.zip", "c.zip"}));
    EXPECT_EQ(Filenames(), (std::vector<std::string>{"b.zip", "c.zip"}));
    // The zips that did not move keep their rows and their selection.
    EXPECT_EQ(SelectedFilenames(), (std::vector<std::string>{"b.zip", "c.zip"}));
    ExpectRecordsMatchRows();
}

TEST_F(DeleteMoveZipsTest, HomeWithoutACollectionFolderMovesNothing) {
    AddZip("a.zip");
    EXPECT_FALSE(MoveSelectedZipsHome(app, ui, ""));
    // An empty home path is refused before any file is touched.
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error, no path to the DOS collection has been defined."
                                       "\r\nUse the settings and tools button to set it."});
    EXPECT_EQ(Filenames(), std::vector<std::string>{"a.zip"});
    EXPECT_TRUE(fs::exists(app.zipFolder + "a.zip"));
}

TEST_F(DeleteMoveZipsTest, AMoveToAnotherFileSystemCopiesChecksThenDeletes) {
    const std::string from = app.zipFolder + "a.zip";
    RawZipBuilder zip;
    // 3 << 20 is 3145728 bytes of noise.
    zip.AddStored("BIG.DAT", Noise(3 << 20, 5)); // more than one piece of the copy
    zip.WriteTo(from);
    ::chmod(from.c_str(), 0640);
    // For utimensat, times[0] is the access time and times[1] the modification time. The copy must
    // keep the modification time to the nanosecond.
    struct timespec times[2] = {{1000000000, 5}, {1100000000, 123456789}};
    ::utimensat(AT_FDCWD, from.c_str(), times, 0);
    const std::string bytes = ReadFile(from);
    AddRow("a.zip");
    const std::string target = dir.Sub("other") + "/";
    fs::create_directories(target);

    AcrossFileSystems ops(from);
    // The rename of a.zip is refused with EXDEV, so the move has to copy, check and delete.
    EXPECT_TRUE(MoveSelectedZips(app, ui, target));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(ReadFile(target + "a.zip") == bytes) << "changed";
    struct stat st;
    ASSERT_EQ(::stat((target + "a.zip").c_str(), &st), 0);
    // Masking with 07777 compares only the permission bits, including setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(Listing(target), std::set<std::string>{"a.zip"});
    EXPECT_TRUE(Listing(app.zipFolder).empty());
    EXPECT_EQ(app.zipList.GetItemCount(), 0);
    // The copy reached the disk under its work name, before it took the zip's name.
    bool workSynced = false;
    for (const auto& call : ops.calls())
        workSynced |= call.kind == FaultyFileOps::Kind::Sync &&
                      IsWorkFileName(fs::path(call.path).filename().string());
    EXPECT_TRUE(workSynced);
}

// Fails each system call of a move between file systems in turn, and loses each write: the
// zip is always in exactly one place, whole, and a failure says so.
TEST_F(DeleteMoveZipsTest, EveryFailedCallOfACopyLeavesTheZipInOnePlace) {
    const std::string from = app.zipFolder + "a.zip";
    RawZipBuilder zip;
    zip.AddStored("BIG.DAT", Noise(1500000, 6));
    zip.WriteTo(from);
    const std::string bytes = ReadFile(from);
    const std::string folder = dir.Sub("other") + "/";
    fs::create_directories(folder);
    const std::string to = folder + "a.zip";

    std::vector<FaultyFileOps::Call> trace;
    {
        AcrossFileSystems ops(from);
        ASSERT_TRUE(MoveZipFile(from, to));
        trace = ops.calls();
    }
    size_t writes = 0;
    std::set<FaultyFileOps::Kind> kinds;
    for (const auto& call : trace) {
        kinds.insert(call.kind);
        writes += call.kind == FaultyFileOps::Kind::Write;
    }
    // The trace of a clean move contains 6 different kinds of call.
    EXPECT_EQ(kinds.size(), 6u); // every kind of call is on the way
    // At least two writes, so losing the first or a later one are distinct cases.
    ASSERT_GE(writes, 2u);

    // After any outcome, the zip is whole in exactly one of its two places. The two folders
    // together hold just that one entry, so no work file is left behind. Each check then resets
    // the files for the next run.
    auto check = [&](const Status& status) {
        if (status) {
            EXPECT_TRUE(ReadFile(to) == bytes) << "changed";
            EXPECT_FALSE(fs::exists(from));
        } else {
            EXPECT_TRUE(ReadFile(from) == bytes) << "changed";
            EXPECT_FALSE(fs::exists(to));
        }
        // No work file anywhere.
        EXPECT_EQ(Listing(folder).size() + Listing(app.zipFolder).size(), 1u);
        fs::remove(to);
        WriteFile(from, bytes);
    };
    fs::remove(to);
    WriteFile(from, bytes);
    int failures = 0;
    // n is the 1-based index of the call to fail. There is one run per call of the clean trace.
    for (size_t n = 1; n <= trace.size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + ": " + KindName(trace[n - 1].kind) + " " +
                     trace[n - 1].path);
        Status status;
        {
            AcrossFileSystems ops(from);
            ops.FailCall(n);
            status = MoveZipFile(from, to);
        }
        failures += !status;
        check(status);
    }
    // Each failed write has to fail the move, so there are at least as many failures as writes.
    EXPECT_GE(failures, static_cast<int>(writes));
    for (size_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE("lost write " + std::to_string(n));
        Status status;
        {
            AcrossFileSystems ops(from);
            // The copy check has to catch a lost write, so every one of these moves must fail.
            ops.LoseWrite(n);
            status = MoveZipFile(from, to);
        }
        EXPECT_FALSE(status);
        check(status);
    }
}

TEST_F(DeleteMoveZipsTest, AMoveToAFullDiskLeavesTheZipWhereItWas) {
    const std::string from = app.zipFolder + "a.zip";
    RawZipBuilder zip;
    zip.AddStored("BIG.DAT", Noise(200000, 7));
    zip.WriteTo(from);
    const std::string bytes = ReadFile(from);
    AddRow("a.zip");
    // Room for 65536 bytes, far less than the 200000-byte zip, and the disk is full only between
    // Arm and Disarm.
    SmallDisk disk(dir.Sub("full"), 65536);
    {
        AcrossFileSystems ops(from);
        disk.Arm();
        EXPECT_FALSE(MoveSelectedZips(app, ui, dir.Sub("full") + "/"));
        disk.Disarm();
    }
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error moving file!? " + app.zipFolder +
                                                          "a.zip\r\n" + disk.FullText()});
    EXPECT_TRUE(ReadFile(from) == bytes) << "changed";
    // The part of the copy that was written is removed from the full disk.
    EXPECT_TRUE(Listing(dir.Sub("full")).empty());
    EXPECT_EQ(Filenames(), std::vector<std::string>{"a.zip"});
}

// Folders the user may not write to, on one file system and across two: the zip stays
// where it was, and nothing is left behind.
TEST_F(DeleteMoveZipsTest, FoldersWithoutWritePermission) {
    const std::string from = app.zipFolder + "a.zip";
    RawZipBuilder zip;
    zip.AddStored("GAME.EXE", Noise(100000, 8));
    zip.WriteTo(from);
    const std::string bytes = ReadFile(from);
    const std::string open = dir.Sub("open") + "/", closed = dir.Sub("closed") + "/";
    fs::create_directories(open);
    fs::create_directories(closed);
    ::chmod(dir.Sub().c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    ::chmod(closed.c_str(), 0555);
    ::chmod(from.c_str(), 0644);
    struct Case {
        const char* what;
        std::string zipFolderMode; // "closed": the source's folder is read-only too
        std::string destination;
        bool across;
    };
    const Case cases[] = {
        {"into a read-only folder", "open", closed, false},
        {"into a read-only folder on another file system", "open", closed, true},
        {"out of a read-only folder", "closed", open, false},
        // The copy is made and checked, but the source cannot go: so the copy goes.
        {"out of a read-only folder to another file system", "closed", open, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::chmod(app.zipFolder.c_str(), c.zipFolderMode == "closed" ? 0555 : 0777);
        std::optional<Outcome> outcome = AsUnprivilegedUser([&] {
            Outcome out;
            FakeUi childUi;
            // The row is added inside the body, so the move sees one selected row.
            AddRow("a.zip");
            if (c.across) {
                AcrossFileSystems ops(from);
                out.result = MoveSelectedZips(app, childUi, c.destination);
            } else {
                out.result = MoveSelectedZips(app, childUi, c.destination);
            }
            out.messages = childUi.MessageTexts();
            out.rows = app.zipList.GetItemCount();
            return out;
        });
        ::chmod(app.zipFolder.c_str(), 0755);
        if (!outcome)
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_FALSE(outcome->result);
        EXPECT_EQ(outcome->messages,
                  std::vector<std::string>{"Error moving file!? " + app.zipFolder + "a.zip\r\n" +
                                           std::strerror(EACCES)});
        // A failed move keeps the row in the list.
        EXPECT_EQ(outcome->rows, 1);
        EXPECT_TRUE(ReadFile(from) == bytes) << "changed";
        EXPECT_EQ(Listing(app.zipFolder), std::set<std::string>{"a.zip"});
        EXPECT_TRUE(Listing(open).empty());
        EXPECT_TRUE(Listing(closed).empty());
    }
}

class UnzipToDOSBoxTest : public DeleteMoveZipsTest {
protected:
    // A path inside the temporary folder, not created by the fixture, so the tests can see whether
    // unpacking created it.
    std::string dosbox = dir.Sub("dosbox") + "/";
};

TEST_F(UnzipToDOSBoxTest, UnpacksTheFirstSelectedZipIntoTheFolderItself) {
    RawZipBuilder game;
    game.AddStored("GAME.EXE", "MZ game");
    // 0x10 is the MS-DOS directory attribute, which marks "DATA/" as a folder entry.
    game.AddStored("DATA/", "").externalAttributes = 0x10;
    game.AddStored("DATA/X.DAT", "x data");
    game.WriteTo(app.zipFolder + "game.zip");
    AddRow("game.zip");
    // other.zip is the second selected row, after game.zip, so it is not the one unpacked.
    AddZip("other.zip");
    // A file already in the target is overwritten by the zip's entry of the same name.
    WriteFile(dosbox + "GAME.EXE", "an older game");

    EXPECT_TRUE(UnzipToDOSBox(app, ui, dosbox));
    EXPECT_TRUE(ui.log.empty());
    // Only game.zip's entries appear; nothing of other.zip is unpacked.
    EXPECT_EQ(Listing(dosbox), (std::set<std::string>{"GAME.EXE", "DATA", "DATA/X.DAT"}));
    EXPECT_EQ(ReadFile(dosbox + "GAME.EXE"), "MZ game");
    EXPECT_EQ(ReadFile(dosbox + "DATA/X.DAT"), "x data");
    EXPECT_EQ(Filenames().size(), 2u); // the list is as it was
}

// The whole 16-bit "version made by" of the first entry counts: 1 to 15 is a DOS zip of
// version 1.x; the same version made on another system has a high byte.
TEST_F(UnzipToDOSBoxTest, ZipsOfVersionOneAreRefused) {
    struct Case {
        uint16_t firstMadeBy;
        uint16_t secondMadeBy;
        bool refused;
    };
    const Case cases[] = {
        {11, 20, true},  {1, 20, true},   {15, 20, true},      {0, 20, false},
        {16, 20, false}, {20, 11, false}, {0x030B, 20, false}, {0x0B0B, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstMadeBy);
        // Each case starts with no target folder, no messages, no rows and no records.
        fs::remove_all(dosbox);
        ui.log.clear();
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        RawZipBuilder zip;
        zip.AddStored("OLD.EXE", "old").versionMadeBy = c.firstMadeBy;
        zip.AddStored("OLD.DAT", "data").versionMadeBy = c.secondMadeBy;
        zip.WriteTo(app.zipFolder + "old.zip");
        AddRow("old.zip");
        EXPECT_EQ(UnzipToDOSBox(app, ui, dosbox), !c.refused);
        if (c.refused) {
            EXPECT_EQ(ui.MessageTexts(),
                      std::vector<std::string>{kOldZipText + app.zipFolder + "old.zip"});
            // A refused zip is turned away before the target folder is created.
            EXPECT_FALSE(fs::exists(dosbox));
        } else {
            EXPECT_TRUE(ui.log.empty());
            EXPECT_EQ(Listing(dosbox), (std::set<std::string>{"OLD.EXE", "OLD.DAT"}));
        }
    }
}

TEST_F(UnzipToDOSBoxTest, AZipThatCannotBeUnpackedSaysSo) {
    WriteFile(app.zipFolder + "bad.zip", "not a zip at all");
    RawZipBuilder hostile;
    hostile.AddStored("GAME.EXE", "first");
    // A relative name that climbs out of the target. The message shows its slashes as backslashes.
    hostile.AddStored("../escaped.txt", "outside");
    hostile.WriteTo(app.zipFolder + "hostile.zip");
    RawZipBuilder absolute;
    absolute.AddStored("/tmp/absolute.txt", "outside");
    absolute.WriteTo(app.zipFolder + "absolute.zip");
    RawZipBuilder empty;
    // A zip written with no entries at all.
    empty.WriteTo(app.zipFolder + "empty.zip");
    // The second line says why.
    const std::pair<std::string, std::string> cases[] = {
        {"bad.zip", "Not a zip file"},
        {"hostile.zip", "..\\escaped.txt: the name leaves its folder"},
        {"absolute.zip", "\\tmp\\absolute.txt: the name leaves its folder"},
        {"empty.zip", "The zip holds no files"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        ui.log.clear();
        app.zipList.DeleteAllItems();
        AddRow(name);
        EXPECT_FALSE(UnzipToDOSBox(app, ui, dosbox));
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error unzipping file! " +
                                                              app.zipFolder + name + "\r\n" + why});
        // Not even the harmless first file of the hostile zip.
        EXPECT_TRUE(!fs::exists(dosbox) || Listing(dosbox).empty());
    }
    // The parent of the target is checked as well, since that is where "../escaped.txt" would have
    // landed.
    EXPECT_FALSE(fs::exists(dir.Sub("escaped.txt")));

    // Nothing selected: nothing happens.
    ui.log.clear();
    app.zipList.ClearSelection();
    EXPECT_FALSE(UnzipToDOSBox(app, ui, dosbox));
    EXPECT_TRUE(ui.log.empty());
}

// A stop while unpacking is no failure: nothing is said and the command ends there.
TEST_F(UnzipToDOSBoxTest, AStopEndsTheUnpackingWithoutAMessage) {
    RawZipBuilder game;
    game.AddStored("GAME.EXE", "MZ game");
    game.AddStored("DATA.DAT", "data");
    game.WriteTo(app.zipFolder + "game.zip");
    StopRequest stop;
    // The stop is requested before the call starts. The stop is passed to UnpackForDOSBox, which
    // returns false without a message, and DATA.DAT is never written.
    stop.Request();
    EXPECT_FALSE(UnpackForDOSBox(app.zipFolder + "game.zip", dosbox, ui, &stop));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_FALSE(fs::exists(dosbox + "DATA.DAT"));
}

} // namespace
} // namespace qm::test
