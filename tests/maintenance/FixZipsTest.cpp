// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/FixZips.h"

#include "inspection/FileIdDiz.h"
#include "inspection/ReleaseName.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/ZipEditsFixture.h"
#include "support/FaultyFileOps.h"
#include "support/RawZipBuilder.h"
#include "support/SmallDisk.h"
#include "support/Unprivileged.h"
#include "util/StringUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// One entry of a zip's central directory, read straight from the bytes: what any other
// zip reader would see.
struct RawEntry {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t dosDateTime = 0;
    bool operator==(const RawEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RawEntry& e) {
    return out << e.name << " crc " << std::hex << e.crc << " size " << std::dec << e.size
               << " date " << std::hex << e.dosDateTime << std::dec;
}

uint32_t Le(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

std::vector<RawEntry> CentralDirectory(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<RawEntry> entries;
    size_t end = bytes.size() < 22 ? std::string::npos : bytes.size() - 22;
    while (end != std::string::npos && Le(bytes, end, 4) != 0x06054b50)
        end = end == 0 ? std::string::npos : end - 1;
    EXPECT_NE(end, std::string::npos) << path;
    if (end == std::string::npos)
        return entries;
    const uint32_t count = Le(bytes, end + 10, 2);
    size_t at = Le(bytes, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(Le(bytes, at, 4), 0x02014b50u);
        RawEntry entry;
        entry.dosDateTime = Le(bytes, at + 14, 2) << 16 | Le(bytes, at + 12, 2);
        entry.crc = Le(bytes, at + 16, 4);
        entry.size = Le(bytes, at + 24, 4);
        const uint32_t nameLength = Le(bytes, at + 28, 2);
        entry.name = bytes.substr(at + 46, nameLength);
        entries.push_back(entry);
        at += 46 + nameLength + Le(bytes, at + 30, 2) + Le(bytes, at + 32, 2);
    }
    return entries;
}

const std::string kExe = "MZ game program";
const std::string kReadme = "the top readme";
const std::string kDocsReadme = "the manual's readme";
const std::string kSound = "sound data from the update pack";
const std::string kJunk = "not in the catalogue";
constexpr uint32_t kDatDate = 0x1E4A5A00; // 1995/02/10 11:16:00

class FixZipsTest : public ZipEditsFixture, public ::testing::Test {
protected:
    FixZipsTest() {
        fs::create_directories(dir.Sub("packs"));
        packFolder = dir.Sub("packs");
    }

    std::string Pack() const { return packFolder + "/" + kUpdatePackName; }

    // Lists these zips in the zip list, all selected.
    void List(const std::vector<std::string>& names) {
        app.zipList.DeleteAllItems();
        app.zipRecords.clear();
        for (const std::string& name : names)
            app.zipList.SetSelected(app.zipList.AddItem({"0x000000", name, "", "", "", "", ""}),
                                    true);
    }

    std::vector<FixOutcome> Fix(bool dryRun = false) {
        return FixSelectedZips(app, packFolder, ui, progress, dryRun);
    }

    std::string packFolder;
};

RawEntry Wanted(const std::string& name, const std::string& data, uint32_t date = kDatDate) {
    return {name, Crc32(data), static_cast<uint32_t>(data.size()), date};
}

// A zip whose files carry other names, lie in other folders, lack one file that the update
// pack holds and one description file nobody holds, and carry an extra file: after the
// question that names the extra file the fix holds exactly the catalogue's files (its
// folder too) in its order, under its names and dates, and has the catalogue's name.
// README and DOCS\README share a bare name and keep their own bytes. The zip holds as many
// files as the catalogue lists: the question comes all the same.
TEST_F(FixZipsTest, RebuildsTheZipInCatalogueOrderNamesAndDates) {
    const std::string game = "Great Game (1993)(Maker).zip";
    AddGame(app.catalog, game,
            {{"GAME.EXE", kExe, kDatDate},
             {"DOCS\\", "", kDatDate},
             {"DOCS\\README", kDocsReadme, kDatDate + 1},
             {"README", kReadme, kDatDate + 2},
             {"SOUND.DAT", kSound, kDatDate + 3},
             {"FILE_ID.DIZ", "whatever the catalogue had", kDatDate + 4}});
    MakeZip(ZipPath("great.zip"), {{"readme.txt", kReadme},
                                   {"manual\\readme", kDocsReadme},
                                   {"junk.txt", kJunk},
                                   {"game.exe", kExe}});
    MakeZip(Pack(), {{"other.dat", "other"}, {"sound.dat", kSound}});
    packFolder.clear();
    ui.folderAnswers.push_back(dir.Sub("packs"));
    ui.yesNoAnswers.push_back(true);
    List({"great.zip"});

    const std::vector<FixOutcome> outcomes = Fix();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, FixResult::Fixed);
    EXPECT_TRUE(outcomes[0].renamed);
    EXPECT_EQ(outcomes[0].gameName, game);
    EXPECT_EQ(packFolder, dir.Sub("packs"));
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{
                          {RecordedMessage::Folder, kUpdatePackQuestion},
                          {RecordedMessage::Question,
                           UnknownFilesQuestion(ZipPath("great.zip"), {"junk.txt"}), true}}));
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{game});

    FakeUi quiet;
    const std::string diz = FileIdDizText(DecodeReleaseName(game, true, quiet));
    EXPECT_EQ(CentralDirectory(ZipPath(game)),
              (std::vector<RawEntry>{Wanted("GAME.EXE", kExe), Wanted("DOCS/", ""),
                                     Wanted("DOCS/README", kDocsReadme, kDatDate + 1),
                                     Wanted("README", kReadme, kDatDate + 2),
                                     Wanted("SOUND.DAT", kSound, kDatDate + 3),
                                     Wanted("FILE_ID.DIZ", diz, kDatDate + 4)}));
    EXPECT_EQ(ReadBack(ZipPath(game)), (std::vector<StoredEntry>{{"GAME.EXE", kExe},
                                                                 {"DOCS/", ""},
                                                                 {"DOCS/README", kDocsReadme},
                                                                 {"README", kReadme},
                                                                 {"SOUND.DAT", kSound},
                                                                 {"FILE_ID.DIZ", diz}}));
    // The row follows the zip and was scanned again.
    EXPECT_EQ(app.zipList.GetItemText(0, kZipFilename), game);
    EXPECT_EQ(ZipPathAt(app, 0), game);
    EXPECT_TRUE(ZipRecordOf(app, 0).scanned);
    ASSERT_GE(progress.texts.size(), 3u);
    EXPECT_EQ(progress.texts[0], (std::pair<std::string, std::string>{"Scanning file...", ""}));
    EXPECT_EQ(progress.texts[1],
              (std::pair<std::string, std::string>{"Scanning file...", "great.zip"}));
    EXPECT_EQ(progress.texts[2],
              (std::pair<std::string, std::string>{"Fixing file...", "great.zip"}));
    EXPECT_FALSE(progress.open);

    // The folder is asked once per run, even when no update pack is there.
    fs::remove(Pack());
    ui.log.clear();
    List({game});
    Fix();
    for (const RecordedMessage& message : ui.log)
        EXPECT_NE(message.kind, RecordedMessage::Folder);
}

// What is left alone: the zip stays byte for byte and only the question, if any, is asked.
TEST_F(FixZipsTest, ZipsThatAreNotFixedStayAsTheyWere) {
    struct Case {
        const char* name;
        std::vector<TestFile> catalogue;
        std::vector<TestFile> zip;
        std::optional<bool> answer; // the unknown-files question is asked
        FixResult result;
    };
    std::vector<TestFile> ten = TenFiles("t");
    const std::vector<Case> cases = {
        // 2 entries, 1 of 10 files: (1/2 + 1/10) / 2 = 30.
        {"score of exactly 30", ten, {ten[0], {"x.txt", "unknown"}}, {}, FixResult::LowScore},
        {"a file nobody holds", {{"A", "a"}, {"B", "b"}}, {{"a", "a"}}, {}, FixResult::FileMissing},
        {"unknown files kept",
         {{"A", "a"}, {"B", "b"}},
         {{"a", "a"}, {"b", "b"}, {"c", "c"}},
         false,
         FixResult::UnknownKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.catalog.Clear();
        app.catalog.gameCount = 0;
        AddGame(app.catalog, "GAME.zip", c.catalogue);
        fs::remove_all(dir.Sub("zips"));
        fs::create_directories(dir.Sub("zips"));
        MakeZip(ZipPath("old.zip"), c.zip);
        const std::string before = ReadFile(ZipPath("old.zip"));
        ui.log.clear();
        if (c.answer)
            ui.yesNoAnswers.push_back(*c.answer);
        List({"old.zip"});
        const std::vector<FixOutcome> outcomes = Fix();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, c.result);
        EXPECT_FALSE(outcomes[0].renamed);
        EXPECT_EQ(ReadFile(ZipPath("old.zip")), before);
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"old.zip"});
        std::vector<RecordedMessage> asked;
        if (c.answer)
            asked.push_back(
                {RecordedMessage::Question, UnknownFilesQuestion(ZipPath("old.zip"), {"c"}), true});
        EXPECT_EQ(ui.log, asked);
    }
}

// The source of a file that cannot be unpacked (an entry of the update pack whose data is
// not what its CRC-32 says): "Ack." with the error icon, and the file counts as not found,
// so the zip stays.
TEST_F(FixZipsTest, ASourceThatCannotBeUnpackedSaysAckWithTheErrorIcon) {
    AddGame(app.catalog, "GAME.zip", {{"A", "a"}, {"B", "b"}});
    MakeZip(ZipPath("old.zip"), {{"a", "a"}});
    RawZipBuilder pack;
    pack.AddStored("b", "X").crc = Crc32("b");
    pack.WriteTo(Pack());
    const std::string before = ReadFile(ZipPath("old.zip"));
    List({"old.zip"});
    const std::vector<FixOutcome> outcomes = Fix();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, FixResult::FileMissing);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Error, kUnzipErrorText}}));
    EXPECT_EQ(ReadFile(ZipPath("old.zip")), before);
}

// Yes to the question drops the unknown file; two catalogue files of one CRC-32 are both
// made from the one entry; the lower-case description file is generated under its name.
TEST_F(FixZipsTest, YesDropsUnknownFilesAndOneSourceServesTwoNames) {
    AddGame(app.catalog, "GAME.zip",
            {{"A.TXT", "same"}, {"B\\A.TXT", "same"}, {"file_id.diz", "x"}});
    MakeZip(ZipPath("GAME.zip"),
            {{"one", "same"}, {"two", "unknown"}, {"three", "more"}, {"four", "extra"}});
    ui.yesNoAnswers.push_back(true);
    List({"GAME.zip"});
    const std::vector<FixOutcome> outcomes = Fix();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, FixResult::Fixed);
    EXPECT_FALSE(outcomes[0].renamed);
    // The question first (the name decoder's warning about "GAME" follows).
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log[0],
              (RecordedMessage{RecordedMessage::Question,
                               UnknownFilesQuestion(ZipPath("GAME.zip"), {"two", "three", "four"}),
                               true}));
    FakeUi quiet;
    const std::string diz = FileIdDizText(DecodeReleaseName("GAME.zip", true, quiet));
    const uint32_t date = TestFile{}.dosDateTime;
    EXPECT_EQ(CentralDirectory(ZipPath("GAME.zip")),
              (std::vector<RawEntry>{Wanted("A.TXT", "same", date), Wanted("B/A.TXT", "same", date),
                                     Wanted("file_id.diz", diz, date)}));
}

// A catalogue name that would leave the zip stops the fix of that zip with a message.
TEST_F(FixZipsTest, CatalogueNamesThatLeaveTheFolderFailTheFix) {
    for (const std::string bad : {"..\\EVIL.TXT", "\\EVIL.TXT", "C:EVIL.TXT", "A\\..\\..\\E"}) {
        SCOPED_TRACE(bad);
        app.catalog.Clear();
        app.catalog.gameCount = 0;
        AddGame(app.catalog, "GAME.zip", {{"A", "a"}, {bad, "evil"}});
        MakeZip(ZipPath("GAME.zip"), {{"A", "a"}, {"E", "evil"}});
        const std::string before = ReadFile(ZipPath("GAME.zip"));
        ui.log.clear();
        List({"GAME.zip"});
        const std::vector<FixOutcome> outcomes = Fix();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, FixResult::Failed);
        EXPECT_EQ(outcomes[0].message, kUnsafeDatNameText + bad);
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kUnsafeDatNameText + bad});
        EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), before);
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
    }
}

// A dry run looks for every file and changes nothing.
TEST_F(FixZipsTest, ADryRunChangesNothing) {
    AddGame(app.catalog, "GAME.zip", {{"A", "a"}, {"B", "b"}});
    MakeZip(ZipPath("old.zip"), {{"b", "b"}, {"a", "a"}});
    const std::string before = ReadFile(ZipPath("old.zip"));
    List({"old.zip"});
    const std::vector<FixOutcome> outcomes = Fix(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, FixResult::Fixed);
    EXPECT_TRUE(outcomes[0].renamed);
    EXPECT_EQ(ReadFile(ZipPath("old.zip")), before);
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"old.zip"});
    EXPECT_EQ(app.zipList.GetItemText(0, kZipFilename), "old.zip");

    // It promises nothing the run cannot do: a zip the user made read-only is not replaced.
    ASSERT_EQ(::chmod(ZipPath("old.zip").c_str(), 0444), 0);
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun);
        ui.log.clear();
        const std::vector<FixOutcome> outcomes = Fix(dryRun);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, FixResult::Failed);
        EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kWriteErrorText + ZipPath("old.zip") +
                                                              "\r\n" + std::strerror(EACCES)});
        EXPECT_EQ(ReadFile(ZipPath("old.zip")), before);
    }
}

class FixFaultTest : public FixZipsTest {
protected:
    FixFaultTest() {
        AddGame(app.catalog, "GAME.zip", {{"A.TXT", std::string(9000, 'a')}, {"B.TXT", kExe}});
    }
    void MakeOld(size_t noise = 0) {
        fs::create_directories(dir.Sub("zips"));
        std::vector<TestFile> files = {{"b", kExe}, {"a", std::string(9000, 'a')}};
        if (noise)
            files.push_back({"noise", Noise(noise)});
        MakeZip(ZipPath("GAME.zip"), files);
        before = ReadFile(ZipPath("GAME.zip"));
    }
    std::string before;
};

// Each system call of the fix fails in turn: the zip is then either fixed or as it was,
// and a failed write says so.
TEST_F(FixFaultTest, AFailingCallKeepsTheZip) {
    MakeOld();
    const std::string fixedWith = [&] {
        List({"GAME.zip"});
        Fix();
        return ReadFile(ZipPath("GAME.zip"));
    }();
    ASSERT_NE(fixedWith, before);
    for (size_t n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        MakeOld();
        ui.log.clear();
        List({"GAME.zip"});
        std::vector<FixOutcome> outcomes;
        size_t calls = 0;
        {
            FaultyFileOps faults;
            faults.FailCall(n);
            outcomes = Fix();
            calls = faults.calls().size();
        }
        ASSERT_EQ(outcomes.size(), 1u);
        const std::string after = ReadFile(ZipPath("GAME.zip"));
        if (outcomes[0].result == FixResult::Fixed) {
            EXPECT_EQ(after, fixedWith);
        } else {
            EXPECT_EQ(after, before);
            if (outcomes[0].result == FixResult::Failed) {
                EXPECT_EQ(outcomes[0].message,
                          kWriteErrorText + ZipPath("GAME.zip") + "\r\n" + std::strerror(EIO));
            }
        }
        EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
        if (calls < n)
            break; // no call failed: every one has had its turn
    }
}

// The disk fills up while the new zip is written.
TEST_F(FixFaultTest, AFullDiskKeepsTheZip) {
    fs::remove_all(dir.Sub("zips"));
    constexpr size_t kRoom = 32 * 1024;
    SmallDisk disk(dir.Sub("zips"), kRoom);
    // The new zip does not fit beside the old one on the small disk; under a file-size
    // limit instead, it is larger than the limit.
    const std::string noise = Noise(disk.mounted() ? 20000 : 40000);
    AddGame(app.catalog, "BIG.zip", {{"A.TXT", std::string(9000, 'a')}, {"N", noise}});
    MakeZip(ZipPath("BIG.zip"), {{"n", noise}, {"a", std::string(9000, 'a')}});
    const std::string bigBefore = ReadFile(ZipPath("BIG.zip"));
    List({"BIG.zip"});
    disk.Arm();
    const std::vector<FixOutcome> outcomes = Fix();
    disk.Disarm();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, FixResult::Failed);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kWriteErrorText + ZipPath("BIG.zip") +
                                                          "\r\n" + disk.FullText()});
    EXPECT_EQ(ReadFile(ZipPath("BIG.zip")), bigBefore);
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"BIG.zip"});
}

// The zip folder cannot be written to: a process that is not root stands in for the user.
TEST_F(FixFaultTest, AFolderWithoutWritePermissionKeepsTheZip) {
    MakeOld();
    List({"GAME.zip"});
    // The unprivileged child must reach and read the zip, not write beside it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ZipPath("GAME.zip").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.Sub("zips").c_str(), 0555), 0);
    const std::optional<std::string> said = RunUnprivileged(
        [&] {
            const std::vector<FixOutcome> outcomes = Fix();
            std::vector<std::string> texts = ui.MessageTexts();
            texts.push_back(outcomes.size() == 1 && outcomes[0].result == FixResult::Failed
                                ? "failed"
                                : "not failed");
            return JoinTexts(texts);
        },
        dir.Sub("zips"));
    ::chmod(dir.Sub("zips").c_str(), 0755);
    if (!said)
        GTEST_SKIP() << "no user here is kept from writing to the folder";
    EXPECT_EQ(SplitTexts(*said), (std::vector<std::string>{kWriteErrorText + ZipPath("GAME.zip") +
                                                               "\r\n" + std::strerror(EACCES),
                                                           "failed"}));
    EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), before);
    EXPECT_EQ(ZipFolderFiles(), std::set<std::string>{"GAME.zip"});
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// As many entries as the game has files, one of them the user's TRAINER.EXE and one
// catalogue file missing (the update pack has it): the trainer goes only after the question
// that names the zip and the file, by content and not by count.
TEST_F(FixZipsTest, AFileTheRebuiltZipWillNotHoldIsNamedInAQuestionWhateverTheCounts) {
    AddGame(app.catalog, "GAME.zip",
            {{"GAME.EXE", kExe}, {"README.TXT", kReadme}, {"SOUND.DAT", kSound}});
    MakeZip(ZipPath("GAME.zip"),
            {{"GAME.EXE", kExe}, {"README.TXT", kReadme}, {"TRAINER.EXE", "the user's own"}});
    MakeZip(Pack(), {{"SOUND.DAT", kSound}});
    const std::string before = ReadFile(ZipPath("GAME.zip"));
    const RecordedMessage question{RecordedMessage::Question,
                                   UnknownFilesQuestion(ZipPath("GAME.zip"), {"TRAINER.EXE"}),
                                   true};
    EXPECT_EQ(question.text, "Warning, there are unknown files in this zip.\r\n" +
                                 ZipPath("GAME.zip") +
                                 "\r\n    TRAINER.EXE\r\nThis operation will delete those files "
                                 "out of your target zip, and you will lose them.  Are you ok "
                                 "with that?");
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ui.log.clear();
        ui.yesNoAnswers = {answer};
        List({"GAME.zip"});
        const std::vector<FixOutcome> outcomes = Fix();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].result, answer ? FixResult::Fixed : FixResult::UnknownKept);
        EXPECT_EQ(ui.log, std::vector<RecordedMessage>{question});
        if (!answer) {
            EXPECT_EQ(ReadFile(ZipPath("GAME.zip")), before);
        }
    }
    EXPECT_EQ(ReadBack(ZipPath("GAME.zip")),
              (std::vector<StoredEntry>{
                  {"GAME.EXE", kExe}, {"README.TXT", kReadme}, {"SOUND.DAT", kSound}}));
    // Many such files: the first twenty are named, then how many more.
    std::vector<std::string> many;
    for (int i = 0; i < 22; ++i)
        many.push_back(StrFormat("F%02d", i));
    const std::string text = UnknownFilesQuestion("Z.zip", many);
    EXPECT_NE(text.find("    F19\r\n    and 2 more\r\nThis operation"), std::string::npos) << text;
    EXPECT_EQ(text.find("F20"), std::string::npos);
}

// The catalogue's folders are folder entries of the fixed zip: it scans at least as well as
// it did, never with fewer files matched.
TEST_F(FixZipsTest, AFixedZipScansAtLeastAsWellAsBefore) {
    AddGame(app.catalog, "GAME.zip",
            {{"DATA\\", ""}, {"DATA\\LEVEL.DAT", kSound}, {"GAME.EXE", kExe}, {"README", kReadme}});
    MakeZip(
        ZipPath("GAME.zip"),
        {{"DATA\\", ""}, {"DATA\\LEVEL.DAT", kSound}, {"GAME.EXE", kExe}, {"readme.1st", kReadme}});
    const ZipScore before = matcher.ScanZip("GAME.zip");
    List({"GAME.zip"});
    const std::vector<FixOutcome> outcomes = Fix();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_EQ(outcomes[0].result, FixResult::Fixed);
    const ZipScore after = matcher.ScanZip("GAME.zip");
    EXPECT_GE(after.score, before.score);
    EXPECT_GE(after.matched, before.matched);
    EXPECT_EQ(after.matched, 4);
    std::vector<std::string> names;
    for (const StoredEntry& entry : ReadBack(ZipPath("GAME.zip")))
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DATA/", "DATA/LEVEL.DAT", "GAME.EXE", "README"}));
}

// The fixed zip takes the game's name, and that rename reaches the disk as the zip did: the
// folder is synced after it.
TEST_F(FixZipsTest, TheFolderIsSyncedAfterTheFinalRename) {
    AddGame(app.catalog, "Game (1990).zip", {{"GAME.EXE", kExe}});
    MakeZip(ZipPath("old.zip"), {{"game.exe", kExe}});
    List({"old.zip"});
    std::vector<FaultyFileOps::Call> calls;
    {
        FaultyFileOps ops;
        const std::vector<FixOutcome> outcomes = Fix();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].renamed);
        calls = ops.calls();
    }
    auto renamed = std::find_if(calls.begin(), calls.end(), [&](const FaultyFileOps::Call& c) {
        return c.kind == FaultyFileOps::Kind::Rename && c.path == ZipPath("Game (1990).zip");
    });
    ASSERT_NE(renamed, calls.end());
    EXPECT_TRUE(std::any_of(renamed, calls.end(), [&](const FaultyFileOps::Call& c) {
        return c.kind == FaultyFileOps::Kind::Sync && c.path == dir.Sub("zips");
    }));
}

// Over several zips the question names the zip on its first line and offers the "to all"
// answers: "Yes to all" answers it for every zip after, "No to all" keeps their files.
TEST_F(FixZipsTest, ABatchNamesTheZipAndTakesAnAnswerForTheRestOfTheRun) {
    const std::vector<std::string> zips = {"A.zip", "B.zip", "C.zip"};
    for (const std::string& name : zips)
        AddGame(app.catalog, name, {{"GAME.EXE", kExe}, {"README.TXT", kReadme}});
    for (const Answer toAll : {Answer::YesToAll, Answer::NoToAll}) {
        SCOPED_TRACE(toAll == Answer::YesToAll);
        for (const std::string& name : zips) {
            MakeZip(ZipPath(name),
                    {{"GAME.EXE", kExe}, {"README.TXT", kReadme}, {"MINE.TXT", "mine"}});
        }
        MakeZip(Pack(), {{"SOUND.DAT", kSound}});
        ui.log.clear();
        // The first zip: No; the second: the "to all" answer; the third is not asked.
        ui.answers = {Answer::No, toAll};
        List(zips);
        const std::vector<FixOutcome> outcomes = Fix();
        ASSERT_EQ(outcomes.size(), 3u);
        std::vector<RecordedMessage> asked;
        for (const std::string& name : {zips[0], zips[1]})
            asked.push_back({RecordedMessage::Question,
                             name + "\r\n" + UnknownFilesQuestion(ZipPath(name), {"MINE.TXT"}),
                             true, true});
        EXPECT_EQ(ui.log, asked);
        const FixResult rest =
            toAll == Answer::YesToAll ? FixResult::Fixed : FixResult::UnknownKept;
        EXPECT_EQ(outcomes[0].result, FixResult::UnknownKept);
        EXPECT_EQ(outcomes[1].result, rest);
        EXPECT_EQ(outcomes[2].result, rest);
    }
}

} // namespace
} // namespace qm::test
