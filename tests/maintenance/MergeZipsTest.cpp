// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/MergeZips.h"

#include "platform/ListText.h"
#include "support/FakeUi.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/FileUtils.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {
namespace {

using Progressed = std::vector<std::pair<std::string, std::string>>;

// One entry to write into a test zip or read back from one. The defaulted comparison also compares
// deflated, and Entries always leaves it false, so expected lists must leave it false even for
// entries that were written deflated.
struct File {
    std::string name; // "/" between folders; a name ending in one is a folder
    std::string content;
    bool deflated = false;
    bool operator==(const File&) const = default;
};

// Prints the size, not the content, so a failed comparison of entries holding large noise data
// stays readable.
std::ostream& operator<<(std::ostream& out, const File& file) {
    return out << file.name << " (" << file.content.size() << " bytes)";
}

// Builds a zip from the files in order, each stored or deflated as marked. Every name must be
// non-empty, since its last character is read to tell a folder.
void MakeZip(const std::string& path, const std::vector<File>& files) {
    RawZipBuilder zip;
    for (const File& file : files) {
        RawZipEntry& entry = file.deflated ? zip.AddDeflated(file.name, file.content)
                                           : zip.AddStored(file.name, file.content);
        // A name ending in '/' is a folder and gets 0x10, the MS-DOS directory attribute, in its
        // external attributes.
        if (file.name.back() == '/')
            entry.externalAttributes = 0x10;
    }
    zip.WriteTo(path);
}

// The entries of a zip as stored, each read whole (CRC checked).
std::vector<File> Entries(const std::string& path) {
    // Reads each entry whole, up to 1 << 24 bytes. A failed read is only an EXPECT, so the entry
    // is still appended with whatever content was read. Folder entries are listed like any other.
    std::vector<File> files;
    ZipReader reader;
    EXPECT_TRUE(reader.Open(path)) << path;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        ZipEntryInfo info;
        EXPECT_TRUE(reader.GetStoredEntryInfo(info));
        File file{info.name, ""};
        EXPECT_TRUE(reader.ReadCurrentEntry(file.content, 1 << 24)) << info.name;
        files.push_back(file);
    }
    return files;
}

// Every file and folder under the folder, as paths relative to it, so a zip in a subfolder shows
// as "sub/a.zip" beside "sub". Being a set, the order of the walk does not matter.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Each test gets a fresh temporary tree with a reset working folder and a zip folder at "zips/".
// dir must stay declared before working, because working is built from dir when it is initialised.
class MergeZipsTest : public ::testing::Test {
protected:
    MergeZipsTest() {
        EXPECT_TRUE(ResetWorkingFolder(working, ui));
        app.zipList.SetHeadings(kZipListColumns);
        UseFolder(dir.Sub("zips") + "/");
    }
    // The folder must end in '/', because the tests join names to it by plain concatenation.
    void UseFolder(const std::string& folder) {
        app.zipFolder = folder;
        fs::create_directories(folder);
    }
    // Rows for the zips, in this order, all selected.
    void Select(const std::vector<std::string>& filenames) {
        // Replaces every row and record, so each call starts from exactly the given zips. zipCount
        // is set to match the row count.
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        for (const std::string& filename : filenames) {
            // Seven columns: a zero first column, the filename, and five empty ones.
            const int row = app.zipList.AddItem({"0x000000", filename, "", "", "", "", ""});
            ZipRecordOf(app, row);
            app.zipList.SetSelected(row, true);
        }
        app.zipCount = static_cast<int>(filenames.size());
    }
    bool Merge() { return MergeSelectedZips(app, ui, progress, working); }
    // The working folder holds its mark and nothing else: no scratch file is left.
    void ExpectNoScratchLeft() const {
        // Passes only when the listing is exactly the mark. Any scratch file or folder the merge
        // leaves in the working folder makes the sets differ.
        EXPECT_EQ(Listing(working), std::set<std::string>{kWorkingFolderMark});
    }

    TempDir dir;
    std::string working = dir.Sub("Quillmark");
    Workspace app;
    FakeUi ui;
    FakeProgress progress;
};

// Only the first name's last extension is cut, whatever its case: "x.y.zip" keeps "x.y", and
// "A.ZIP" gives "A". The merged name is put in the first zip's folder, and the last zip's folder
// is dropped.
TEST(MergedZipNameTest, FirstAndLastNamesCutByTheFirstsExtension) {
    struct Case {
        const char* first;
        const char* last;
        const char* merged;
    };
    const Case cases[] = {
        {"Gamma1.zip", "Gamma1b.zip", "Gamma1_Gamma1b_merged.zip"},
        {"Alpha.zip", "Alpha.zip", "Alpha_Alpha_merged.zip"},
        {"A.ZIP", "b.zip", "A_b_merged.zip"},
        {"x.y.zip", "Last.zip", "x.y_Last_merged.zip"},
        // Beside the first zip, whatever folder the last one is in.
        {"sub/a.zip", "other/b.zip", "sub/a_b_merged.zip"},
        {"a.zip", "deeper/b.zip", "a_b_merged.zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergedZipName(c.first, c.last), c.merged) << c.first << " " << c.last;
}

// Three zips are merged, but the name uses only the first and the last. README.TXT has the same
// data in both Gamma zips, so it raises no question. GAME.EXE differs and raises one. Because the
// comparison is byte order, "Z.TXT" sorts before "a.TXT", and the folder entry "DATA/" is not
// written.
TEST_F(MergeZipsTest, MergesInByteOrderWithTheDataOfTheLaterZip) {
    MakeZip(app.zipFolder + "Gamma1.zip", {{"README.TXT", "same read me"},
                                           {"GAME.EXE", "MZ first", true},
                                           {"DATA/", ""},
                                           {"DATA/X.DAT", "x data"},
                                           {"b.txt", "b"}});
    MakeZip(app.zipFolder + "Middle.zip", {{"Z.TXT", "z"}});
    MakeZip(app.zipFolder + "Gamma1b.zip", {{"README.TXT", "same read me"},
                                            {"GAME.EXE", "MZ second", true},
                                            {"a.TXT", "a"},
                                            {"game.exe", "lower case"}});
    std::map<std::string, std::string> sources;
    for (const char* name : {"Gamma1.zip", "Middle.zip", "Gamma1b.zip"})
        sources[name] = ReadFile(app.zipFolder + name);
    Select({"Gamma1.zip", "Middle.zip", "Gamma1b.zip"});

    // One yes, for the one collision expected.
    ui.yesNoAnswers = {true};
    ASSERT_TRUE(Merge());
    // The same name with the same CRC-32 is no collision; "game.exe" is another name.
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Question,
                           "Filename/crc collision in zip files! GAME.EXE\r\nContinue?", true}}));
    // The merged zip holds the later zip's GAME.EXE. The deflated flag is not compared here, since
    // Entries never sets it.
    const std::string merged = app.zipFolder + "Gamma1_Gamma1b_merged.zip";
    EXPECT_EQ(Entries(merged), (std::vector<File>{{"DATA/X.DAT", "x data"},
                                                  {"GAME.EXE", "MZ second"},
                                                  {"README.TXT", "same read me"},
                                                  {"Z.TXT", "z"},
                                                  {"a.TXT", "a"},
                                                  {"b.txt", "b"},
                                                  {"game.exe", "lower case"}}));
    // The entries keep their dates.
    ZipReader reader;
    ASSERT_TRUE(reader.Open(merged));
    ZipEntryInfo info;
    // Only the first entry is checked. Every source entry carries RawZipEntry's default time, so a
    // merged entry with that time kept it.
    ASSERT_TRUE(reader.GetEntryInfo(info));
    EXPECT_EQ(info.dosDateTime, RawZipEntry().dosDateTime);
    reader.Close();

    // The merge leaves every source byte for byte as it was. Besides the sources, it adds only the
    // merged zip.
    for (const auto& [name, bytes] : sources)
        EXPECT_EQ(ReadFile(app.zipFolder + name), bytes) << name;
    EXPECT_EQ(Listing(app.zipFolder),
              (std::set<std::string>{"Gamma1.zip", "Middle.zip", "Gamma1b.zip",
                                     "Gamma1_Gamma1b_merged.zip"}));
    ExpectNoScratchLeft();
    // The four steps in order. The progress window is shown once and is closed at the end.
    EXPECT_EQ(progress.texts, (Progressed{{"Checking for CRC/Filename collisions...", ""},
                                          {"Unzipping files...", ""},
                                          {"Creating new zip:Gamma1_Gamma1b_merged.zip", ""},
                                          {"Cleaning up...", ""}}));
    EXPECT_EQ(progress.shown, 1);
    EXPECT_FALSE(progress.open);

    // A new black row, not scanned, with its record.
    ASSERT_EQ(app.zipList.GetItemCount(), 4);
    for (int column = 0; column < app.zipList.GetColumnCount(); ++column)
        EXPECT_EQ(app.zipList.GetItemText(3, column), column == 0   ? "0x000000"
                                                      : column == 1 ? "Gamma1_Gamma1b_merged.zip"
                                                                    : "");
    EXPECT_EQ(ZipPathAt(app, 3), "Gamma1_Gamma1b_merged.zip");
    EXPECT_FALSE(ZipRecordOf(app, 3).scanned);
    EXPECT_EQ(app.zipCount, 4);
}

// "./ok.txt" and "ok.txt", "sub//ok.txt" and "sub/ok.txt" are one name each: met again
// with another CRC-32 they are a collision, and the new zip holds each once, in its one
// form, with the data of the later zip.
TEST_F(MergeZipsTest, NamesAreComparedAndWrittenInOneForm) {
    // b names the same two files in other forms and with other data, so each is a collision.
    MakeZip(app.zipFolder + "a.zip", {{"ok.txt", "a's"}, {"sub/ok.txt", "a's sub"}});
    MakeZip(app.zipFolder + "b.zip", {{"./ok.txt", "b's"}, {"sub//ok.txt", "b's sub"}});
    Select({"a.zip", "b.zip"});
    // One yes for each of the two collisions.
    ui.yesNoAnswers = {true, true};
    ASSERT_TRUE(Merge());
    // The question shows the name as b stores it, with each '/' turned into '\'. In C++ source,
    // ".\\ok.txt" is .\ok.txt and "sub\\\\ok.txt" is sub\\ok.txt.
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{
                  {RecordedMessage::Question, CollisionQuestion(".\\ok.txt"), true, true},
                  {RecordedMessage::Question, CollisionQuestion("sub\\\\ok.txt"), true, true}}));
    EXPECT_EQ(Entries(app.zipFolder + "a_b_merged.zip"),
              (std::vector<File>{{"ok.txt", "b's"}, {"sub/ok.txt", "b's sub"}}));
}

TEST_F(MergeZipsTest, NoToACollisionStopsWithNothingWritten) {
    MakeZip(app.zipFolder + "a.zip", {{"GAME.EXE", "first"}, {"README.TXT", "first"}});
    MakeZip(app.zipFolder + "b.zip", {{"README.TXT", "second"}, {"GAME.EXE", "second"}});
    Select({"a.zip", "b.zip"});
    // Asked in the order met: zips in list order, entries in stored order.
    ui.yesNoAnswers = {true, false};
    EXPECT_FALSE(Merge());
    EXPECT_EQ(ui.log,
              (std::vector<RecordedMessage>{
                  {RecordedMessage::Question,
                   "Filename/crc collision in zip files! README.TXT\r\nContinue?", true, true},
                  {RecordedMessage::Question,
                   "Filename/crc collision in zip files! GAME.EXE\r\nContinue?", true, true}}));
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"a.zip", "b.zip"}));
    EXPECT_EQ(progress.texts, (Progressed{{"Checking for CRC/Filename collisions...", ""}}));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(app.zipList.GetItemCount(), 2);
    EXPECT_EQ(app.zipCount, 2);
    ExpectNoScratchLeft();
}

// What a dry run shows: the same questions and refusals, from the directories alone.
TEST_F(MergeZipsTest, ThePlanForeseesTheQuestionsAndFailures) {
    MakeZip(app.zipFolder + "a.zip", {{"GAME.EXE", "first"}, {"README.TXT", "first"}});
    MakeZip(app.zipFolder + "b.zip", {{"README.TXT", "second"}, {"GAME.EXE", "second"}});
    MakeZip(app.zipFolder + "c.zip", {{"GAME.EXE", "third"}});
    WriteFile(app.zipFolder + "bad.zip", "not a zip");
    MergePlan plan = PlanMerge(app.zipFolder, {"a.zip", "b.zip", "bad.zip", "c.zip"});
    EXPECT_EQ(plan.name, "a_c_merged.zip");
    EXPECT_FALSE(plan.nameTaken);
    EXPECT_EQ(plan.collisions, (std::vector<std::string>{"README.TXT", "GAME.EXE", "GAME.EXE"}));
    EXPECT_EQ(plan.unreadable, std::vector<std::string>{"bad.zip"});
    // Once a file of that name exists, the plan for a and b reports its name as taken.
    WriteFile(app.zipFolder + "a_b_merged.zip", "taken");
    EXPECT_TRUE(PlanMerge(app.zipFolder, {"a.zip", "b.zip"}).nameTaken);
    EXPECT_EQ(CollisionQuestion("X.EXE"),
              "Filename/crc collision in zip files! X.EXE\r\nContinue?");
    // The listing holds only the files the test wrote, so planning creates nothing.
    EXPECT_EQ(Listing(app.zipFolder),
              (std::set<std::string>{"a.zip", "b.zip", "c.zip", "bad.zip", "a_b_merged.zip"}));
}

// Each bad zip is merged after good.zip. The unzipping step has begun but the creating step never
// comes, and cleanup still runs.
TEST_F(MergeZipsTest, AZipThatCannotBeUnpackedStopsTheMerge) {
    MakeZip(app.zipFolder + "good.zip", {{"GAME.EXE", "game"}});
    WriteFile(app.zipFolder + "bad.zip", "not a zip");
    MakeZip(app.zipFolder + "hostile.zip", {{"OK.TXT", "ok"}, {"../escaped.txt", "outside"}});
    MakeZip(app.zipFolder + "absolute.zip", {{"/tmp/absolute.txt", "outside"}});
    // The second line says why.
    const std::pair<std::string, std::string> cases[] = {
        {"bad.zip", "Not a zip file"},
        {"hostile.zip", "..\\escaped.txt: the name leaves its folder"},
        {"absolute.zip", "\\tmp\\absolute.txt: the name leaves its folder"},
    };
    // State is reset on each pass so every case is judged on its own messages and steps.
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        ui.log.clear();
        progress.texts.clear();
        Select({"good.zip", name});
        EXPECT_FALSE(Merge());
        EXPECT_EQ(ui.MessageTexts(),
                  std::vector<std::string>{"Error unzipping file! " + name + "\r\n" + why});
        EXPECT_EQ(progress.texts, (Progressed{{"Checking for CRC/Filename collisions...", ""},
                                              {"Unzipping files...", ""},
                                              {"Cleaning up...", ""}}));
        EXPECT_FALSE(progress.open);
        EXPECT_EQ(Listing(app.zipFolder),
                  (std::set<std::string>{"good.zip", "bad.zip", "hostile.zip", "absolute.zip"}));
        ExpectNoScratchLeft();
    }
    // Neither the zip's parent folder nor the working folder got the "../" entry, so the hostile
    // name was refused before anything was written.
    EXPECT_FALSE(fs::exists(dir.Sub("escaped.txt")));
    EXPECT_FALSE(fs::exists(working + "/escaped.txt"));
}

// The existing file leads to a warning, not a question, and the progress window is never shown.
// The user's file keeps its content.
TEST_F(MergeZipsTest, AFileOfTheNewNameIsNeverReplaced) {
    MakeZip(app.zipFolder + "a.zip", {{"GAME.EXE", "first"}});
    MakeZip(app.zipFolder + "b.zip", {{"GAME.EXE", "second"}});
    WriteFile(app.zipFolder + "a_b_merged.zip", "the user's own");
    Select({"a.zip", "b.zip"});
    EXPECT_FALSE(Merge());
    // Said before any question is asked or anything unpacked.
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Warning, "Error writing zip file! " + app.zipFolder +
                                                         "a_b_merged.zip\r\nFile exists"}}));
    EXPECT_EQ(ReadFile(app.zipFolder + "a_b_merged.zip"), "the user's own");
    EXPECT_EQ(progress.shown, 0);
    ExpectNoScratchLeft();
}

// The merged zip goes into the first zip's folder "sub", and its new row at index 2 shows that
// relative path.
TEST_F(MergeZipsTest, ZipsInSubFoldersMergeBesideTheFirst) {
    MakeZip(app.zipFolder + "sub/a.zip", {{"A.TXT", "a"}});
    MakeZip(app.zipFolder + "other/b.zip", {{"B.TXT", "b"}});
    Select({"sub/a.zip", "other/b.zip"});
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Entries(app.zipFolder + "sub/a_b_merged.zip"),
              (std::vector<File>{{"A.TXT", "a"}, {"B.TXT", "b"}}));
    EXPECT_EQ(app.zipList.GetItemText(2, kZipFilename), "sub/a_b_merged.zip");

    // Nothing selected: nothing to merge.
    ui.log.clear();
    progress.texts.clear();
    // With no row selected, Merge returns false without a message or any progress text.
    app.zipList.ClearSelection();
    EXPECT_FALSE(Merge());
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(progress.texts.empty());
}

// Fails each system call of a merge in turn: a failure says what went wrong, the sources
// are as they were and nothing is left behind; or the merge is whole.
TEST_F(MergeZipsTest, EveryFailedSystemCallLeavesTheSourcesAndNoNewZip) {
    // Large noise data and a mix of stored and deflated entries, so the merge makes many reads and
    // writes. GAME/ is a folder entry, which the expected result leaves out.
    const std::vector<File> a = {{"A.DAT", Noise(150000, 1)}, {"README.TXT", "read me", true}};
    const std::vector<File> b = {
        {"B.DAT", Noise(100000, 2), true}, {"GAME/", ""}, {"GAME/B.EXE", "MZ b"}};
    MakeZip(app.zipFolder + "A.zip", a);
    MakeZip(app.zipFolder + "B.zip", b);
    const std::string aBytes = ReadFile(app.zipFolder + "A.zip");
    const std::string bBytes = ReadFile(app.zipFolder + "B.zip");
    const std::string target = app.zipFolder + "A_B_merged.zip";
    const std::vector<File> expected = {{"A.DAT", a[0].content},
                                        {"B.DAT", b[0].content},
                                        {"GAME/B.EXE", "MZ b"},
                                        {"README.TXT", "read me"}};

    // A run with no failure records every call the merge makes, in order. Call n of that trace is
    // then failed in a later run.
    std::vector<FaultyFileOps::Call> trace;
    {
        FaultyFileOps ops;
        Select({"A.zip", "B.zip"});
        ASSERT_TRUE(Merge());
        trace = ops.calls();
    }
    ASSERT_EQ(Entries(target), expected);
    fs::remove(target);

    int failures = 0;
    // n counts from 1, matching FailCall's numbering of the trace.
    for (size_t n = 1; n <= trace.size(); ++n) {
        const FaultyFileOps::Call& call = trace[n - 1];
        SCOPED_TRACE(std::to_string(n) + ": " + KindName(call.kind) + " " + call.path);
        ui.log.clear();
        Select({"A.zip", "B.zip"});
        bool merged;
        {
            FaultyFileOps ops;
            ops.FailCall(n);
            merged = Merge();
        }
        EXPECT_TRUE(ReadFile(app.zipFolder + "A.zip") == aBytes) << "changed";
        EXPECT_TRUE(ReadFile(app.zipFolder + "B.zip") == bBytes) << "changed";
        ExpectNoScratchLeft();
        if (merged) {
            EXPECT_TRUE(ui.log.empty());
            EXPECT_EQ(Entries(target), expected);
            fs::remove(target);
            continue;
        }
        ++failures;
        EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"A.zip", "B.zip"}));
        EXPECT_EQ(app.zipList.GetItemCount(), 2);
        ASSERT_EQ(ui.MessageTexts().size(), 1u);
        const std::string message = ui.MessageTexts()[0];
        // The sources are read again before the new zip takes its name: a failure then is
        // one of writing.
        const bool writing =
            std::any_of(trace.begin(), trace.begin() + static_cast<long>(n), [](const auto& c) {
                return IsWorkFileName(fs::path(c.path).filename().string());
            });
        if (!writing &&
            (call.path == app.zipFolder + "A.zip" || call.path == app.zipFolder + "B.zip")) {
            // The failing call's error is EIO: its text ends every failure message.
            EXPECT_EQ(message, "Error unzipping file! " + fs::path(call.path).filename().string() +
                                   "\r\n" + std::strerror(EIO));
        } else {
            // rfind at position 0 returns 0 only when the message starts with the prefix.
            EXPECT_EQ(message.rfind("Error writing zip file! " + target + "\r\n", 0), 0u)
                << message;
            EXPECT_TRUE(message.ends_with(std::strerror(EIO))) << message;
        }
    }
    // At least half of the failed calls must stop the merge, and not merely be survived.
    EXPECT_GE(failures, static_cast<int>(trace.size() / 2));
}

TEST_F(MergeZipsTest, AFullDiskLeavesTheSourcesAndNoNewZip) {
    // The sources hold stored entries, so each zip is a little over 60000 bytes.
    constexpr size_t kEntry = 60000;
    // Room for the sources but not for the merged zip: on a small file system of its own,
    // or, where none can be mounted, under a limit on the size of any one file.
    const bool mountable = SmallDisk(dir.Sub("probe"), 1 << 20).mounted();
    // Mounted: 3 × 60000 + 8192 = 188192 bytes, enough for the two sources of about 120000 but not
    // for another 120000 of merged zip. Otherwise each file is held to 90000 bytes, which fits a
    // source but not the merged zip of about 120000.
    SmallDisk disk(dir.Sub("full"), mountable ? 3 * kEntry + 8192 : kEntry * 3 / 2);
    UseFolder(dir.Sub("full") + "/");
    MakeZip(app.zipFolder + "a.zip", {{"A.DAT", Noise(kEntry, 3)}});
    MakeZip(app.zipFolder + "b.zip", {{"B.DAT", Noise(kEntry, 4)}});
    const std::string aBytes = ReadFile(app.zipFolder + "a.zip");
    const std::string bBytes = ReadFile(app.zipFolder + "b.zip");
    Select({"a.zip", "b.zip"});
    disk.Arm();
    const bool merged = Merge();
    disk.Disarm();
    EXPECT_FALSE(merged);
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<std::string>{"Error writing zip file! " + app.zipFolder +
                                       "a_b_merged.zip\r\n" + disk.FullText()});
    EXPECT_TRUE(ReadFile(app.zipFolder + "a.zip") == aBytes) << "changed";
    EXPECT_TRUE(ReadFile(app.zipFolder + "b.zip") == bBytes) << "changed";
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"a.zip", "b.zip"}));
    ExpectNoScratchLeft();
    // Even after the write fails, the last step shown is cleanup.
    EXPECT_EQ(progress.texts.back(), (std::pair<std::string, std::string>{"Cleaning up...", ""}));
}

// The parent folder stays traversable, the zip folder becomes read and execute only, and the
// working folder is open to all. That way only creating the merged zip can fail.
TEST_F(MergeZipsTest, AZipFolderWithoutWritePermission) {
    MakeZip(app.zipFolder + "a.zip", {{"A.TXT", "a"}});
    MakeZip(app.zipFolder + "b.zip", {{"B.TXT", "b"}});
    const std::string aBytes = ReadFile(app.zipFolder + "a.zip");
    ::chmod(dir.Sub().c_str(), 0755);
    ::chmod(app.zipFolder.c_str(), 0555);
    ::chmod(working.c_str(), 0777); // the scratch folder may be made
    Select({"a.zip", "b.zip"});
    // The child's verdict and messages come back joined into one string. No value means the
    // unprivileged run could not be made.
    const std::optional<std::string> said = RunUnprivileged(
        [&] {
            FakeUi childUi;
            std::vector<std::string> texts{
                MergeSelectedZips(app, childUi, progress, working) ? "merged" : "not merged"};
            for (const std::string& text : childUi.MessageTexts())
                texts.push_back(text);
            return JoinTexts(texts);
        },
        app.zipFolder);
    ::chmod(app.zipFolder.c_str(), 0755);
    // The zip folder's mode is restored before this check, so it is restored even when the test is
    // skipped.
    if (!said)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    // The merge reports EACCES for the merged zip's path, and the sources and folders are left as
    // they were.
    EXPECT_EQ(
        SplitTexts(*said),
        (std::vector<std::string>{"not merged", "Error writing zip file! " + app.zipFolder +
                                                    "a_b_merged.zip\r\n" + std::strerror(EACCES)}));
    EXPECT_TRUE(ReadFile(app.zipFolder + "a.zip") == aBytes) << "changed";
    EXPECT_EQ(Listing(app.zipFolder), (std::set<std::string>{"a.zip", "b.zip"}));
    ExpectNoScratchLeft();
}

} // namespace
} // namespace qm::test
