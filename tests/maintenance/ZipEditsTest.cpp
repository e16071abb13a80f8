// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ZipEdits.h"

#include "maintenance/DroppedFiles.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/ZipEditsFixture.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/SmallDisk.h"
#include "support/Unprivileged.h"
#include "util/StringUtil.h"
#include "zip/WorkFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

using Progressed = std::vector<std::pair<std::string, std::string>>;
using Log = std::vector<RecordedMessage>;

// Expected-log helpers: each builds the RecordedMessage that a FakeUi call should record, so a
// test can compare a whole log with == and get readable failures through PrintTo.
RecordedMessage Question(const std::string& text) {
    return {RecordedMessage::Question, text, true}; // Enter answers No
}
RecordedMessage Warning(const std::string& text) {
    return {RecordedMessage::Warning, text};
}
RecordedMessage Dialog(const std::string& preset) {
    return {RecordedMessage::NewFilename, preset};
}

// Writes a zip whose entries are all deflated and kept in the order given, since several tests
// check that a rebuild keeps that order. An entry whose name ends in '/' also gets external
// attributes 0x10, so it is written as a folder entry.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& files) {
    RawZipBuilder zip;
    for (const auto& [name, data] : files) {
        RawZipEntry& entry = zip.AddDeflated(name, data);
        if (name.back() == '/')
            entry.externalAttributes = 0x10;
    }
    zip.WriteTo(path);
}

// Keeps only the stored names. The rename cases compare these names, because they check where an
// entry ends up and not what it holds.
std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
    std::vector<std::string> names;
    for (const StoredEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Joins gtest's Test with the shared fixture. Each TEST_F therefore starts with its own fresh temp
// folders, an empty zip folder and a reset working folder.
class ZipEditsTest : public ::testing::Test, public ZipEditsFixture {};

// Worked count: nine entries go in. Two are selected, and the folder entry "GAME/" is dropped by
// the rebuild, so 9 - 2 - 1 = 6 entries remain. That is the "6 file(s)" in the status line.
TEST_F(ZipEditsTest, DeleteKeepsTheOtherFilesInTheirOrderAndSubFolder) {
    const std::string zip = ZipPath("sub/Game.zip");
    WriteZip(zip, {{"Z.EXE", "z"},
                   {"B.TXT", "b"},
                   {"b.txt", "lower b"},
                   {"GAME/", ""},
                   {"GAME/X.DAT", "x"},
                   {"README", "no extension"},
                   {"\xC9T\xC9.TXT", "high bytes"},
                   {"A.DAT", "a"},
                   {"C.TXT", "c"}});
    // A New Filename is given so the row looks scanned. The row's texts are saved here to show
    // that the rebuild does not rewrite them.
    const int row = Examine("sub/Game.zip", "Game (1990).zip");
    const std::vector<std::string> rowBefore = RowTexts(app.zipList, row);
    // Matching is exact, so "b.txt" stays unselected even though it differs from "B.TXT" only in
    // case.
    SelectFiles({"B.TXT", "README"});
    ClearLog();
    // Scripts the one yes/no question, the delete confirmation, to be answered Yes.
    ui.yesNoAnswers = {true};

    EXPECT_EQ(DeleteFilesFromZip(app, matcher, working, ui, progress), EditOutcome::Done);
    EXPECT_EQ(ui.log, Log{Question("Delete 2 file(s)?")});
    EXPECT_EQ(progress.texts, (Progressed{{"Unzipping file...", ""},
                                          {"Creating new zip:Game.zip", ""},
                                          {"Cleaning up...", ""}}));
    EXPECT_FALSE(progress.open);
    // Folder entries go, files in folders keep their paths, a name differing only in case
    // stays, and the entries keep the zip's own order.
    EXPECT_EQ(ReadBack(zip), (std::vector<StoredEntry>{{"Z.EXE", "z"},
                                                       {"b.txt", "lower b"},
                                                       {"GAME/X.DAT", "x"},
                                                       {"\xC9T\xC9.TXT", "high bytes"},
                                                       {"A.DAT", "a"},
                                                       {"C.TXT", "c"}}));
    // Only the zip and its subfolder remain. A work file left behind by the rebuild would show up
    // in this set.
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"sub", "sub/Game.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
    // The zip is shown again; its row stays as the scan left it.
    EXPECT_EQ(app.statusLine, "sub/Game.zip - 6 file(s)");
    EXPECT_EQ(app.fileList.GetItemCount(), 6);
    EXPECT_EQ(RowTexts(app.zipList, row), rowBefore);
}

// A row names its entry exactly, a trailing dot included, also after a scan of another zip
// refilled the entry table.
TEST_F(ZipEditsTest, SelectedRowsNameTheirEntriesExactly) {
    const std::string zip = ZipPath("Game.zip");
    WriteZip(zip, {{"FILE.", "dot"}, {"FILE", "plain"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
    // No New Filename is passed, so the row is listed as unscanned.
    Examine("Game.zip");
    SelectFiles({"FILE."});
    ui.yesNoAnswers = {true};
    EXPECT_EQ(DeleteFilesFromZip(app, matcher, working, ui, progress), EditOutcome::Done);
    EXPECT_EQ(ReadBack(zip),
              (std::vector<StoredEntry>{{"FILE", "plain"}, {"B.TXT", "b"}, {"C.TXT", "c"}}));

    // The file list now shows the rebuilt three-entry zip, and the C.TXT row is chosen through the
    // current entry table before that table is overwritten.
    SelectFiles({"C.TXT"});
    // What a scan of another zip leaves in the entry table.
    app.zipEntries.resize(3);
    // After this overwrite the table names entries that are not the selected row's. The expected
    // result shows that C.TXT is still the one deleted, so the command must not take the selected
    // name from this table.
    app.zipEntries[0].name = "OTHER.EXE";
    app.zipEntries[1].name = "ZIP.DAT";
    app.zipEntries[2].name = "B.TXT";
    ui.yesNoAnswers = {true};
    EXPECT_EQ(DeleteFilesFromZip(app, matcher, working, ui, progress), EditOutcome::Done);
    EXPECT_EQ(ReadBack(zip), (std::vector<StoredEntry>{{"FILE", "plain"}, {"B.TXT", "b"}}));
}

// No yes/no answer is scripted, and the command must report NothingDone without opening a progress
// window or touching the zip.
TEST_F(ZipEditsTest, AnsweringNoLeavesEverythingAsItWas) {
    const std::string zip = ZipPath("Game.zip");
    WriteZip(zip, {{"A.TXT", "a"}, {"B.TXT", "b"}});
    const std::string before = ReadFile(zip);
    Examine("Game.zip");
    SelectFiles({"B.TXT"});
    ClearLog();
    // NothingDone, not Failed: declining is not an error, so no warning follows the question.
    EXPECT_EQ(DeleteFilesFromZip(app, matcher, working, ui, progress), EditOutcome::NothingDone);
    EXPECT_EQ(ui.log, Log{Question("Delete 1 file(s)?")});
    // The confirmation comes before any work, so a No opens no progress window at all.
    EXPECT_EQ(progress.shown, 0);
    EXPECT_EQ(ReadFile(zip), before);
    EXPECT_FALSE(fs::exists(Scratch()));
}

// The rows are sorted by name, yet the dialogs follow the zip's order: C.TXT comes before A.TXT.
// The first dialog is answered "X.TXT" and the second is cancelled, and the cancel throws away the
// answered rename as well, leaving the zip byte for byte.
TEST_F(ZipEditsTest, TwoDialogsInTheZipsOrderAndCancellingTheSecondChangesNothing) {
    const std::string zip = ZipPath("Game.zip");
    WriteZip(zip, {{"C.TXT", "c"}, {"A.TXT", "a"}, {"B.TXT", "b"}});
    const std::string before = ReadFile(zip);
    Examine("Game.zip");
    app.fileList.SortItems(kFileName, true); // rows A, B, C: the zip's order still rules
    SelectFiles({"A.TXT", "C.TXT"});
    ClearLog();
    // std::nullopt stands for the user cancelling the second New Filename dialog.
    ui.newFilenameAnswers = {"X.TXT", std::nullopt};
    EXPECT_EQ(RenameFileInZip(app, matcher, working, ui), EditOutcome::NothingDone);
    EXPECT_EQ(ui.log, (Log{Dialog("C.TXT"), Dialog("A.TXT")}));
    EXPECT_EQ(progress.shown, 0);
    EXPECT_EQ(ReadFile(zip), before);
    EXPECT_FALSE(fs::exists(Scratch()));
    EXPECT_EQ(app.fileList.GetItemCount(), 3);
}

// Each case types one name for README.TXT and checks the names in the rebuilt zip. A refused name
// still ends in Done with a rebuilt zip, plus a warning whose first line names the scratch copy
// and whose second line gives the reason.
TEST_F(ZipEditsTest, RenameInsideTheZip) {
    const std::string zip = ZipPath("Game.zip");
    // The warning's first line names the unpacked copy inside the scratch folder, which is where
    // the rename is tried.
    const std::string failed = "Error renaming file! " + Scratch() + "/README.TXT\r\n";
    struct Case {
        std::string typed;
        std::vector<std::string> entries; // after the rebuild
        std::string why;                  // the refusal's second line
    };
    // The entry names expected whenever the rename does not happen, in the zip's own order.
    const std::vector<std::string> unchanged = {"README.TXT", "B.TXT", "GAME/X.DAT"};
    // From the cases: surrounding whitespace is trimmed, "\\" becomes "/" and a rename that
    // changes only case is allowed. Typing the same name changes nothing and raises no warning. A
    // name that leaves the folder is quoted with "\\" separators, even when it was typed with "/".
    const Case cases[] = {
        // The renamed entry keeps its place in the zip.
        {" README.DOC\t", {"README.DOC", "B.TXT", "GAME/X.DAT"}, ""},
        {"readme.txt", {"readme.txt", "B.TXT", "GAME/X.DAT"}, ""},
        {"GAME\\README.TXT", {"GAME/README.TXT", "B.TXT", "GAME/X.DAT"}, ""},
        {"GAME/README.TXT", {"GAME/README.TXT", "B.TXT", "GAME/X.DAT"}, ""},
        // Written in the one form: no "." parts, no empty parts.
        {".\\X.EXE", {"X.EXE", "B.TXT", "GAME/X.DAT"}, ""},
        {"GAME\\\\Y.EXE", {"GAME/Y.EXE", "B.TXT", "GAME/X.DAT"}, ""},
        {"README.TXT", unchanged, ""},
        // Another entry's name, a folder the zip lacks, a folder entry, and names that would
        // leave the scratch folder: the file keeps its name and the zip is rebuilt.
        {"B.TXT", unchanged, std::strerror(EEXIST)},
        {"./B.TXT", unchanged, std::strerror(EEXIST)},
        {"NOFOLDER\\README.TXT", unchanged, std::strerror(ENOENT)},
        {"GAME", unchanged, std::strerror(EEXIST)},
        {"..\\README.TXT", unchanged, "..\\README.TXT: the name leaves its folder"},
        {"GAME\\..\\..\\README.TXT", unchanged,
         "GAME\\..\\..\\README.TXT: the name leaves its folder"},
        {dir.Sub("README.TXT"), unchanged,
         ReplaceAll(dir.Sub("README.TXT"), "/", "\\") + ": the name leaves its folder"},
        {"", unchanged, std::strerror(EINVAL)},
    };
    // The zip is rewritten and examined again for each case, so no case sees what an earlier case
    // left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        WriteZip(zip,
                 {{"README.TXT", "read me"}, {"B.TXT", "b"}, {"GAME/", ""}, {"GAME/X.DAT", "x"}});
        Examine("Game.zip");
        SelectFiles({"README.TXT"});
        ClearLog();
        ui.newFilenameAnswers = {c.typed};
        // Done is expected even for a refusal, since the zip is still rebuilt with the file under
        // its old name.
        EXPECT_EQ(RenameFileInZip(app, matcher, working, ui), EditOutcome::Done);
        Log expected{Dialog("README.TXT")};
        if (!c.why.empty())
            expected.push_back(Warning(failed + c.why));
        EXPECT_EQ(ui.log, expected);
        EXPECT_EQ(Names(ReadBack(zip)), c.entries);
        // Together with the next three checks, this shows that names like "..\\README.TXT" or an
        // absolute path wrote nothing beside the zip, the temp folder or the work folder.
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"Game.zip"});
        EXPECT_FALSE(fs::exists(Scratch()));
        EXPECT_FALSE(fs::exists(dir.Sub("README.TXT")));
        EXPECT_FALSE(fs::exists(dir.Sub("work/README.TXT")));
    }
}

// Every entry lies under GAME/, so the zip counts as buried. Examine sets oneFolderWarning, and a
// successful MoveFilesUp clears it.
TEST_F(ZipEditsTest, MoveFilesUpLiftsABuriedZipOutOfItsFolder) {
    const std::string zip = ZipPath("sub/Game.zip");
    WriteZip(zip,
             {{"GAME/", ""}, {"GAME/A.EXE", "a"}, {"GAME/DATA/", ""}, {"GAME/DATA/B.DAT", "b"}});
    Examine("sub/Game.zip");
    EXPECT_TRUE(app.oneFolderWarning);
    ClearLog();
    // No message at all is logged: unlike delete, MoveFilesUp asks no question before it rebuilds.
    EXPECT_EQ(MoveFilesUp(app, matcher, working, ui, progress), EditOutcome::Done);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(progress.texts, (Progressed{{"Unzipping file...", ""},
                                          {"Creating new zip:Game.zip", ""},
                                          {"Cleaning up...", ""}}));
    EXPECT_FALSE(progress.open);
    // The GAME/ prefix is stripped from each path and the folder entries are dropped. That leaves
    // two files, which matches "2 file(s)".
    EXPECT_EQ(ReadBack(zip), (std::vector<StoredEntry>{{"A.EXE", "a"}, {"DATA/B.DAT", "b"}}));
    EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"sub", "sub/Game.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
    EXPECT_FALSE(app.oneFolderWarning);
    EXPECT_EQ(app.statusLine, "sub/Game.zip - 2 file(s)");
}

// A.EXE sits at the top level, so the entries are not all under one folder.
TEST_F(ZipEditsTest, MoveFilesUpOfAZipThatIsNotBuriedChangesNothing) {
    const std::string zip = ZipPath("Game.zip");
    WriteZip(zip, {{"GAME/B.DAT", "b"}, {"A.EXE", "a"}});
    const std::string before = ReadFile(zip);
    Examine("Game.zip");
    ClearLog();
    // Only "Unzipping file..." shows, so the zip is unpacked before the check fails. The zip
    // itself stays byte for byte.
    EXPECT_EQ(MoveFilesUp(app, matcher, working, ui, progress), EditOutcome::NotBuried);
    EXPECT_EQ(ui.log, Log{Warning("Not all files are buried")});
    EXPECT_EQ(progress.texts, (Progressed{{"Unzipping file...", ""}}));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(ReadFile(zip), before);
    EXPECT_FALSE(fs::exists(Scratch()));
}

// The dialog's preset is the scan's New Filename, relative to the zip folder. The selected entries
// are written to that new zip in the old zip's order, and the old zip is not changed.
TEST_F(ZipEditsTest, ExtractToANewZipLeavesTheExaminedOneAlone) {
    const std::string zip = ZipPath("sub/old.zip");
    WriteZip(zip, {{"Z.EXE", "z"}, {"GAME/", ""}, {"GAME/X.DAT", "x"}, {"A.DAT", "a"}});
    const std::string before = ReadFile(zip);
    Examine("sub/old.zip", "New (1990).zip");
    // File-list names use "\\" between folders, while the new zip stores "GAME/X.DAT".
    SelectFiles({"GAME\\X.DAT", "A.DAT"});
    ClearLog();
    ui.newFilenameAnswers = {"sub/New (1990).zip"};
    EXPECT_EQ(ExtractFilesToZip(app, matcher, working, ui, progress), EditOutcome::Done);
    EXPECT_EQ(ui.log, Log{Dialog("sub/New (1990).zip")});
    EXPECT_EQ(progress.texts, (Progressed{{"Unzipping file...", ""},
                                          {"Creating new zip:sub/New (1990).zip", ""},
                                          {"Cleaning up...", ""}}));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(ReadBack(ZipPath("sub/New (1990).zip")),
              (std::vector<StoredEntry>{{"GAME/X.DAT", "x"}, {"A.DAT", "a"}}));
    EXPECT_EQ(ReadFile(zip), before);
    EXPECT_EQ(ZipFolderFiles(),
              (std::set<std::string>{"sub", "sub/New (1990).zip", "sub/old.zip"}));
    EXPECT_FALSE(fs::exists(Scratch()));
    // The new zip is appended as a second row with only its name filled in, since it has not been
    // scanned. The status line still describes the examined zip.
    ASSERT_EQ(app.zipList.GetItemCount(), 2);
    EXPECT_EQ(RowTexts(app.zipList, 1),
              (std::vector<std::string>{"0x000000", "sub/New (1990).zip", "", "", "", "", ""}));
    EXPECT_EQ(app.statusLine, "sub/old.zip - 4 file(s)");
}

// Each case ends without Done. The examined zip, the user's taken.txt and the zip list stay as
// they were, and no scratch folder or escaping file is left.
TEST_F(ZipEditsTest, ExtractNeverWritesOverAFileNorOutsideTheZipFolder) {
    const std::string zip = ZipPath("sub/old.zip");
    WriteZip(zip, {{"A.DAT", "a"}, {"B.DAT", "b"}});
    WriteFile(ZipPath("taken.txt"), "the user's");
    const std::string before = ReadFile(zip);
    struct Case {
        std::optional<std::string> typed;
        Log log;
    };
    // Covered here: a cancel, names of existing files or of a folder (these get kFileExistsText),
    // names that leave the zip folder, an empty name (EINVAL) and a folder that does not exist
    // (ENOENT). The missing folder is not created.
    const Case cases[] = {
        {std::nullopt, {Dialog("sub/old.zip")}},
        {"sub/old.zip", {Dialog("sub/old.zip"), Warning(kFileExistsText + zip)}},
        {"taken.txt", {Dialog("sub/old.zip"), Warning(kFileExistsText + ZipPath("taken.txt"))}},
        {"sub", {Dialog("sub/old.zip"), Warning(kFileExistsText + ZipPath("sub"))}},
        {"../escape.zip",
         {Dialog("sub/old.zip"), Warning(kWriteErrorText + ZipPath("../escape.zip") +
                                         "\r\n../escape.zip: the name leaves its folder")}},
        {dir.Sub("escape.zip"),
         {Dialog("sub/old.zip"), Warning(kWriteErrorText + ZipPath(dir.Sub("escape.zip")) + "\r\n" +
                                         dir.Sub("escape.zip") + ": the name leaves its folder")}},
        {"",
         {Dialog("sub/old.zip"),
          Warning(kWriteErrorText + ZipPath("") + "\r\n" + std::strerror(EINVAL))}},
        {"nofolder/new.zip",
         {Dialog("sub/old.zip"),
          Warning(kWriteErrorText + ZipPath("nofolder/new.zip") + "\r\n" + std::strerror(ENOENT))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("(cancelled)"));
        Examine("sub/old.zip"); // not scanned: the preset is the zip's own name
        SelectFiles({"A.DAT"});
        ClearLog();
        ui.newFilenameAnswers = {c.typed};
        // NE rather than EQ: a cancel and a refusal may report different outcomes, and only "not
        // Done" is part of the rule.
        EXPECT_NE(ExtractFilesToZip(app, matcher, working, ui, progress), EditOutcome::Done);
        EXPECT_EQ(ui.log, c.log);
        EXPECT_EQ(ReadFile(zip), before);
        EXPECT_EQ(ReadFile(ZipPath("taken.txt")), "the user's");
        EXPECT_EQ(ZipFolderFiles(), (std::set<std::string>{"sub", "sub/old.zip", "taken.txt"}));
        EXPECT_FALSE(fs::exists(dir.Sub("escape.zip")));
        EXPECT_FALSE(fs::exists(Scratch()));
        // No row is added to the zip list, because no new zip was written.
        EXPECT_EQ(app.zipList.GetItemCount(), 1);
    }
}

// Two entries of one name unpack to one file; a rebuild would keep only one of them.
TEST_F(ZipEditsTest, ARebuildThatWouldLoseAnEntryKeepsTheZip) {
    // Deleting A.TXT would unpack both README.TXT entries to one file. The rebuilt zip would then
    // hold only one of them, so the command refuses with Failed and names the entry that would be
    // lost.
    const std::string zip = ZipPath("Game.zip");
    WriteZip(zip, {{"README.TXT", "first"}, {"README.TXT", "second"}, {"A.TXT", "a"}});
    const std::string before = ReadFile(zip);
    Examine("Game.zip");
    SelectFiles({"A.TXT"});
    ClearLog();
    ui.yesNoAnswers = {true};
    EXPECT_EQ(DeleteFilesFromZip(app, matcher, working, ui, progress), EditOutcome::Failed);
    EXPECT_EQ(ui.log, (Log{Question("Delete 1 file(s)?"),
                           Warning(kWriteErrorText + zip + "\r\nREADME.TXT would be lost")}));
    EXPECT_EQ(ReadFile(zip), before);
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"Game.zip"});
    EXPECT_FALSE(fs::exists(Scratch()));
}

// The number of GAME/Fnn.BIN files, F00 to F03, that the fault tests put in their zip.
constexpr int kFaultFiles = 4;

// The commands that replace or write a zip, each on the same buried zip of incompressible
// files: `prepare` opens the zip, selects files and scripts the answers; `target` is the
// zip the command writes.
struct EditCommand {
    // Used as the trace label and, in the unpack test, as the key into its table of expected logs.
    const char* name;
    // A path relative to the zip folder. It is the zip whose rename into place the fault test
    // expects to be the first Rename call.
    std::string target;
    std::function<void(ZipEditsFixture&)> prepare;
    std::function<EditOutcome(ZipEditsFixture&)> run;
};

// Each command runs on the same zip. Delete and rename act on F03. MoveFilesUp needs no selection
// because every entry is under GAME/. Extract takes all four files into NEW.zip. AddDroppedFiles
// adds the drop/SETUP.EXE file that ZipEditFaultTest writes.
std::vector<EditCommand> EditCommands() {
    return {
        {"DeleteFilesFromZip", "GAME.zip",
         [](ZipEditsFixture& f) {
             f.Examine("GAME.zip");
             f.SelectFiles({"GAME\\F03.BIN"});
             f.ui.yesNoAnswers = {true};
         },
         [](ZipEditsFixture& f) {
             return DeleteFilesFromZip(f.app, f.matcher, f.working, f.ui, f.progress);
         }},
        {"RenameFileInZip", "GAME.zip",
         [](ZipEditsFixture& f) {
             f.Examine("GAME.zip");
             f.SelectFiles({"GAME\\F03.BIN"});
             f.ui.newFilenameAnswers = {"GAME\\R03.BIN"};
         },
         [](ZipEditsFixture& f) { return RenameFileInZip(f.app, f.matcher, f.working, f.ui); }},
        {"MoveFilesUp", "GAME.zip", [](ZipEditsFixture& f) { f.Examine("GAME.zip"); },
         [](ZipEditsFixture& f) {
             return MoveFilesUp(f.app, f.matcher, f.working, f.ui, f.progress);
         }},
        {"ExtractFilesToZip", "NEW.zip",
         [](ZipEditsFixture& f) {
             f.Examine("GAME.zip");
             std::vector<std::string> all;
             for (int i = 0; i < kFaultFiles; ++i)
                 all.push_back(StrFormat("GAME\\F%02d.BIN", i));
             f.SelectFiles(all);
             f.ui.newFilenameAnswers = {"NEW.zip"};
         },
         [](ZipEditsFixture& f) {
             return ExtractFilesToZip(f.app, f.matcher, f.working, f.ui, f.progress);
         }},
        {"AddDroppedFiles", "GAME.zip", [](ZipEditsFixture& f) { f.Examine("GAME.zip"); },
         [](ZipEditsFixture& f) {
             return AddDroppedFiles(f.app, f.matcher, f.working, {f.dir.Sub("drop/SETUP.EXE")},
                                    f.ui);
         }},
    };
}

// The entries are stored rather than deflated and filled with noise, so the zip's size follows
// fileSize closely. AFullDiskKeepsTheZip relies on this for its size bounds.
class ZipEditFaultTest : public ZipEditsTest {
protected:
    ZipEditFaultTest() {
        // Four entries of 6000 bytes each give about 24000 bytes plus headers.
        MakeZip(6000);
        WriteFile(dir.Sub("drop/SETUP.EXE"), Noise(2000, 99));
    }

    // Only builds the bytes into oldBytes. Restore is what writes them to GAME.zip.
    void MakeZip(size_t fileSize) {
        RawZipBuilder zip;
        zip.AddStored("GAME/", "").externalAttributes = 0x10;
        for (int i = 0; i < kFaultFiles; ++i)
            zip.AddStored(StrFormat("GAME/F%02d.BIN", i),
                          Noise(fileSize, static_cast<unsigned>(i)));
        oldBytes = zip.Build();
    }

    // The zip as it was, nothing else in the zip folder, and the log cleared.
    void Restore() {
        // Also removes anything an earlier command left, such as NEW.zip, so each run starts from
        // the same folder.
        for (const std::string& name : ZipFolderFiles())
            fs::remove_all(ZipPath(name));
        WriteFile(ZipPath("GAME.zip"), oldBytes);
        // Clears the zip list, so a row added by an earlier extract does not carry over.
        app.zipList.DeleteAllItems();
        ClearLog();
    }

    // Nothing changed, and the user was told why.
    void ExpectKept(const EditCommand& command, const std::vector<std::string>& messages) {
        // Compares message texts only, in order, and not the kinds of the messages.
        EXPECT_EQ(ui.MessageTexts(), messages);
        EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), oldBytes);
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"}) << command.name;
        EXPECT_FALSE(fs::exists(Scratch()));
    }

    std::string oldBytes;
};

// Fails every system call of each command in turn. Until the new zip is renamed into place
// each failure leaves the old zip byte for byte, no work file and no scratch folder, and
// says why; after it the new zip stands whole.
TEST_F(ZipEditFaultTest, EveryFailedSystemCallLeavesTheZipWhole) {
    // First a clean run records every file call and finds the commit point: renameAt, the 1-based
    // index of the first Rename. Each call n is then failed in turn. Example: for Open, Write,
    // Close, Rename, Unlink, renameAt is 4, so failing call 5 must still end in Done with the new
    // bytes.
    for (const EditCommand& command : EditCommands()) {
        SCOPED_TRACE(command.name);
        Restore();
        std::vector<FaultyFileOps::Call> trace;
        {
            // prepare runs before FaultyFileOps is created, so the calls made while examining the
            // zip are not in the trace and are never failed.
            command.prepare(*this);
            FaultyFileOps ops;
            ASSERT_EQ(command.run(*this), EditOutcome::Done);
            trace = ops.calls();
        }
        const std::string newBytes = ReadFile(ZipPath(command.target));
        size_t renameAt = 0;
        // The `renameAt == 0` condition stops the loop at the first Rename found.
        for (size_t i = 0; i < trace.size() && renameAt == 0; ++i)
            if (trace[i].kind == FaultyFileOps::Kind::Rename)
                renameAt = i + 1;
        ASSERT_NE(renameAt, 0u);
        // That first rename must put the new zip in place; a rename of anything else would make
        // renameAt the wrong commit point.
        EXPECT_EQ(trace[renameAt - 1].path, ZipPath(command.target));
        // The failed call's reason is expected as EIO in the message.
        const std::string writeError =
            kWriteErrorText + ZipPath(command.target) + "\r\n" + std::strerror(EIO);
        const std::string unzipError = "Error unzipping file! GAME.zip\r\n";

        // Restore and prepare run again for each n, so a failed call never sees what an earlier
        // one left behind.
        for (size_t n = 1; n <= trace.size(); ++n) {
            const FaultyFileOps::Call& call = trace[n - 1];
            SCOPED_TRACE(std::to_string(n) + ": " + KindName(call.kind) + " " + call.path);
            Restore();
            command.prepare(*this);
            EditOutcome outcome;
            {
                FaultyFileOps ops;
                ops.FailCall(n);
                outcome = command.run(*this);
            }
            // Closing a file that was only read cannot matter.
            const bool harmless = call.kind == FaultyFileOps::Kind::Close && !call.writable;
            // Once the rename is done, the new zip must stand whole whatever fails afterwards. A
            // failed close of a read-only file may also pass unnoticed, but if it does make the
            // command fail, the strict checks below apply.
            if (n > renameAt || (harmless && outcome == EditOutcome::Done)) {
                EXPECT_EQ(outcome, EditOutcome::Done);
                EXPECT_EQ(ReadFile(ZipPath(command.target)), newBytes);
                EXPECT_FALSE(fs::exists(Scratch()));
                continue;
            }
            EXPECT_NE(outcome, EditOutcome::Done);
            EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), oldBytes);
            EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
            EXPECT_FALSE(fs::exists(Scratch()));
            const std::vector<std::string> messages = ui.MessageTexts();
            ASSERT_FALSE(messages.empty());
            // Failures of the new zip itself are named as such, with the system's reason; a
            // failed read of the old zip may show first as a zip that cannot be unpacked
            // (or, to the test of a buried zip, as one that is not).
            const bool onWorkFile = call.kind == FaultyFileOps::Kind::Rename ||
                                    IsWorkFileName(fs::path(call.path).filename().string());
            if (onWorkFile)
                EXPECT_EQ(messages[0], writeError);
            else
                EXPECT_TRUE(messages[0] == writeError || messages[0].starts_with(unzipError) ||
                            messages[0] == "Not all files are buried")
                    << messages[0];
        }
    }
}

// Writing is refused in the zip folder: a process that is not root stands in for the user
// (root writes anyway).
TEST_F(ZipEditFaultTest, AFolderWithoutWritePermissionKeepsTheZip) {
    // When run as root, the working folder and everything in it are handed to the unprivileged id,
    // so the lowered process can still use scratch. lchown changes a symlink itself rather than
    // what it points to.
    if (::geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(working))
            ASSERT_EQ(::lchown(e.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        ASSERT_EQ(::chown(working.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    for (const EditCommand& command : EditCommands()) {
        SCOPED_TRACE(command.name);
        Restore();
        command.prepare(*this);
        ClearLog();
        // Mode 0555 keeps reading and listing of the zip folder but takes away writing.
        ASSERT_EQ(::chmod(dir.Sub("zips").c_str(), 0555), 0);
        // The command runs under RunUnprivileged. Its messages and outcome come back as one joined
        // string, which is split again for the comparison.
        const std::optional<std::string> said = RunUnprivileged(
            [&] {
                const EditOutcome outcome = command.run(*this);
                std::vector<std::string> texts = ui.MessageTexts();
                texts.push_back(outcome == EditOutcome::Failed ? "failed" : "not failed");
                return JoinTexts(texts);
            },
            dir.Sub("zips"));
        ::chmod(dir.Sub("zips").c_str(), 0755);
        if (!said)
            GTEST_SKIP() << "no user here is kept from writing to the folder";
        EXPECT_EQ(SplitTexts(*said),
                  (std::vector<std::string>{kWriteErrorText + ZipPath(command.target) + "\r\n" +
                                                std::strerror(EACCES),
                                            "failed"}));
        EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), oldBytes);
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
        EXPECT_FALSE(fs::exists(Scratch()));
    }
}

// The zip folder fills up while the new zip is written: every file of the zip fits the
// disk (or the file-size limit), the new zip does not.
TEST_F(ZipEditFaultTest, AFullDiskKeepsTheZip) {
    // The zip folder is removed so SmallDisk can set up its limited space at that path.
    fs::remove_all(dir.Sub("zips"));
    constexpr size_t kRoom = 32 * 1024;
    SmallDisk disk(dir.Sub("zips"), kRoom);
    // A small file system holds the old zip but not the new one beside it; a file-size
    // limit lets every file of the zip through but not the whole zip.
    if (!disk.mounted())
        MakeZip(12000);
    // The numbers for a mounted disk: about 24000 bytes of zip lie between 16384 + 4096 = 20480
    // and 32768, so the old zip fits but a second copy beside it does not. Without the mount,
    // MakeZip(12000) gives about 48000 bytes, between 36864 and 65536.
    ASSERT_LT(oldBytes.size(), disk.mounted() ? kRoom : 2 * kRoom);
    ASSERT_GT(oldBytes.size(), disk.mounted() ? kRoom / 2 + 4096 : kRoom + 4096);
    for (const EditCommand& command : EditCommands()) {
        SCOPED_TRACE(command.name);
        Restore();
        command.prepare(*this);
        ClearLog();
        // Space is limited only while the command runs, so prepare and Restore can write freely.
        disk.Arm();
        const EditOutcome outcome = command.run(*this);
        disk.Disarm();
        EXPECT_EQ(outcome, EditOutcome::Failed);
        ExpectKept(command, {kWriteErrorText + ZipPath(command.target) + "\r\n" + disk.FullText()});
    }
}

// A zip that cannot be unpacked (a damaged entry, names that would leave the folder) is
// left as it was by every command, with the message of its unpacking.
TEST_F(ZipEditsTest, AZipThatCannotBeUnpackedIsLeftAsItWas) {
    // A small drop file is enough here, because every command must fail before it is added.
    WriteFile(dir.Sub("drop/SETUP.EXE"), "setup");
    const std::pair<std::string, std::string> unzipping{"Unzipping file...", ""};
    const std::pair<std::string, std::string> cleaningUp{"Cleaning up...", ""};
    struct Bad {
        std::string name;
        std::string data;
        std::string why; // the message's second line
    };
    // The reason each bad entry gives for failing to unpack is expected as the message's second
    // line. A name that leaves the folder is shown with "\\" separators.
    const Bad bad[] = {
        {"GAME/../../evil.txt", "evil", "GAME\\..\\..\\evil.txt: the name leaves its folder"},
        {"GAME/BAD.DAT", "damaged", "CRC mismatch"}, // fails its CRC
        {"GAME/BAD.OLD", "imploded",
         "Unsupported compression"}, // a method this program cannot read
    };
    for (const auto& [badName, badData, why] : bad) {
        SCOPED_TRACE(badName);
        const RecordedMessage unzipError = Warning("Error unzipping file! GAME.zip\r\n" + why);
        // From this table: the delete question and the extract dialog come before unpacking, and
        // delete and extract clean up after it. Rename and AddDroppedFiles fail without any
        // progress text, and MoveFilesUp stops after "Unzipping file...".
        const std::map<std::string, std::pair<Log, Progressed>> expected = {
            {"DeleteFilesFromZip",
             {{Question("Delete 1 file(s)?"), unzipError}, {unzipping, cleaningUp}}},
            {"RenameFileInZip", {{unzipError}, {}}},
            {"MoveFilesUp", {{unzipError}, {unzipping}}},
            {"ExtractFilesToZip", {{Dialog("GAME.zip"), unzipError}, {unzipping, cleaningUp}}},
            {"AddDroppedFiles", {{unzipError}, {}}},
        };
        RawZipBuilder zip;
        zip.AddStored("GAME/", "").externalAttributes = 0x10;
        zip.AddStored("GAME/F03.BIN", "three");
        RawZipEntry& entry = zip.AddStored(badName, badData);
        // A stored CRC of 1 does not match "damaged", so the CRC check must reject the entry.
        if (badName == "GAME/BAD.DAT")
            entry.crc = 1;
        // The entry is given method 6, which the table expects to be refused as unsupported
        // compression.
        if (badName == "GAME/BAD.OLD")
            entry.method = 6;
        const std::string bytes = zip.Build();
        for (const EditCommand& command : EditCommands()) {
            SCOPED_TRACE(command.name);
            // The bad zip is written fresh before each command, so the byte comparison afterwards
            // tests only that one command.
            WriteFile(ZipPath("GAME.zip"), bytes);
            command.prepare(*this);
            ClearLog();
            EXPECT_EQ(command.run(*this), EditOutcome::Failed);
            EXPECT_EQ(ui.log, expected.at(command.name).first);
            EXPECT_EQ(progress.texts, expected.at(command.name).second);
            EXPECT_FALSE(progress.open);
            EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), bytes);
            EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
            EXPECT_FALSE(fs::exists(Scratch()));
            // Together with the next check, this shows the "../../evil.txt" entry was never
            // unpacked outside the scratch folder.
            EXPECT_FALSE(fs::exists(dir.Sub("evil.txt")));
            EXPECT_FALSE(fs::exists(dir.Sub("work/evil.txt")));
        }
    }
}

} // namespace
} // namespace qm::test
