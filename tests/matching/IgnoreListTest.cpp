// SPDX-License-Identifier: GPL-3.0-or-later
#include "matching/IgnoreList.h"

#include "support/FakeUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sys/stat.h>

using namespace qm;
using namespace qm::test;

namespace {

const std::string Missing =
    "Failed to open QMIgnore.ini!  Should be in the same path as Quillmark.exe.";

// Writes `bytes` to the list's usual name in a temporary folder and loads it on construction.
// `dir` is declared before `path` so it exists when `path`'s initializer calls dir.Sub();
// reordering these members would break that.
struct Loaded {
    TempDir dir;
    FakeUi ui;
    IgnoreList list;
    std::string path;

    explicit Loaded(const std::string& bytes) : path(IgnoreList::PathIn(dir.Sub())) {
        WriteFile(path, bytes);
        list.LoadIgnoreList(path, ui);
    }
};

} // namespace

// For a folder with no installed tree around it, the list is the file QMignore.ini in that folder.
TEST(IgnoreList, PathIsBesideTheProgram) {
    EXPECT_EQ(IgnoreList::PathIn("/opt/quillmark"), "/opt/quillmark/QMignore.ini");
}

// The file is absent, so a warning with the Missing text is shown. The entries and minimum size
// set before the load are kept.
TEST(IgnoreList, MissingFileWarnsAndKeepsTheList) {
    TempDir dir;
    FakeUi ui;
    IgnoreList list;
    list.entries.push_back({"keep", "me", IgnoreAnyCrc});
    list.minFileSize = 7;
    list.LoadIgnoreList(IgnoreList::PathIn(dir.Sub()), ui);
    EXPECT_EQ(ui.log, (std::vector<RecordedMessage>{{RecordedMessage::Warning, Missing}}));
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entries[0].name, "keep");
    EXPECT_EQ(list.minFileSize, 7);
}

// Runs of commas count as one, and fields are trimmed. Three fields give name, extension and CRC
// ("a,,,b,,,,c" gives a, b, 0xc). Two fields give name and CRC, with an empty extension. A CRC is
// read as the hex digits it starts with ("fields" gives 0xf), and "*", no digits ("zz") or no CRC
// field at all means any CRC.
TEST(IgnoreList, ParsesHeadEntriesAndCommaRules) {
    Loaded f("; comment, with, commas\r\n"
             "\r\n"
             "   min_filesize = 10  \r\n"
             "readme,,*\r\n"
             "  FILE_ID , DIZ , 0x1A2B3C4D \r\n"
             "a,,,b,,,,c\r\n"
             "single\r\n"
             "two,fields\r\n"
             "x, y, zz\r\n");
    EXPECT_TRUE(f.ui.log.empty());
    EXPECT_EQ(f.list.minFileSize, 10);
    struct Want {
        const char* name;
        const char* extension;
        uint32_t crc;
    } want[] = {
        {"readme", "", IgnoreAnyCrc},
        {"FILE_ID", "DIZ", 0x1A2B3C4D},
        {"a", "b", 0xc},
        {"single", "", IgnoreAnyCrc},
        {"two", "", 0xf}, // "fields" reads as the hex number f
        {"x", "y", IgnoreAnyCrc},
    };
    // The comment, blank and minimum-size lines form the head, so only six of the nine lines are
    // entries.
    ASSERT_EQ(f.list.entryCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.list.entries[i].name, want[i].name) << i;
        EXPECT_EQ(f.list.entries[i].extension, want[i].extension) << i;
        EXPECT_EQ(f.list.entries[i].crc, want[i].crc) << i;
    }
    // The text is the file's bytes; the head ends where the first entry line begins.
    EXPECT_EQ(f.list.ignoreText.substr(0, f.list.firstEntryOffset),
              "; comment, with, commas\r\n\r\n   min_filesize = 10  \r\n");
}

// CRLF, LF, lone CR and LF-CR all split lines. The last line has no end, and its "12" still reads
// as hex 0x12.
TEST(IgnoreList, AllLineEndFormsGiveTheSameEntries) {
    for (const char* end : {"\r\n", "\n", "\r", "\n\r"}) {
        std::string e = end;
        Loaded f(";head" + e + "min_filesize = 5" + e + "one, txt, *" + e + "two, doc, 12");
        // The first character's code and the length tell the four line-end forms apart in the
        // failure message.
        ASSERT_EQ(f.list.entryCount(), 2) << "line end " << int(e[0]) << " " << e.size();
        EXPECT_EQ(f.list.entries[0].name, "one");
        EXPECT_EQ(f.list.entries[1].crc, 0x12u);
        EXPECT_EQ(f.list.minFileSize, 5);
        // The first entry line starts right after the head as ignoreText holds it.
        EXPECT_EQ(f.list.ignoreText.substr(f.list.firstEntryOffset, 3), "one");
    }
}

// The line is found even when text precedes it ("xx min_filesize = 3"), but not in a comment line.
// It needs "=". A number that is not numeric leaves 0. None of these lines becomes an entry.
TEST(IgnoreList, MinFileSizeLine) {
    struct Case {
        const char* line;
        int expected;
    } cases[] = {
        {"min_filesize = -1", -1}, {"min_filesize=42", 42},    {"min_filesize = x", 0},
        {"min_filesize 42", 0},    {"xx min_filesize = 3", 3}, {";min_filesize = 3", 0},
    };
    for (const Case& c : cases) {
        Loaded f(std::string(c.line) + "\r\n");
        EXPECT_EQ(f.list.minFileSize, c.expected) << c.line;
        EXPECT_EQ(f.list.entryCount(), 0) << c.line;
    }
}

// With no entries, the head runs to the end of the text, so new entries go after all of it.
TEST(IgnoreList, NoEntryLinesPutsTheFirstEntryAtTheEnd) {
    Loaded f("; only a head\r\nmin_filesize = 10\r\n");
    EXPECT_EQ(f.list.entryCount(), 0);
    EXPECT_EQ(f.list.firstEntryOffset, static_cast<int>(f.list.ignoreText.size()));
}

// All 450 entries are read, and a late one still matches.
TEST(IgnoreList, KeepsEveryEntryLine) {
    std::string text = "min_filesize = -1\r\n";
    for (int i = 0; i < 450; ++i)
        text += "name" + std::to_string(i) + ", ext, *\r\n";
    Loaded f(text);
    ASSERT_EQ(f.list.entryCount(), 450);
    EXPECT_EQ(f.list.entries[449].name, "name449");
    EXPECT_TRUE(f.list.IsIgnored("name420", "ext", 1, 100));
}

// Names and extensions match without regard to case, and "*" matches any name or extension. A name
// with a folder part does not match "readme". A name ending in a backslash (a folder) is always
// ignored. Sizes below 10 are ignored and 10 is not. 0x80000000 counts as large, not as below the
// minimum.
TEST(IgnoreList, IsIgnoredTable) {
    Loaded f("min_filesize = 10\r\n"
             "readme,,*\r\n"
             "setup, exe, 0000abcd\r\n"
             "*, bak, *\r\n"
             "File_Id, *, *\r\n");
    struct Case {
        const char* base;
        const char* extension;
        uint32_t crc;
        uint32_t size;
        bool ignored;
    } cases[] = {
        {"README", "", 1, 100, true},         {"README", "TXT", 1, 100, false},
        {"docs\\readme", "", 1, 100, false},  {"SETUP", "EXE", 0xabcd, 100, true},
        {"SETUP", "EXE", 0xabce, 100, false}, {"anything", "BAK", 5, 100, true},
        {"file_id", "diz", 5, 100, true},     {"other", "dat", 5, 100, false},
        {"folder\\", "", 0, 0, true},         {"tiny", "dat", 5, 9, true},
        {"ten", "dat", 5, 10, false},         {"huge", "dat", 5, 0x80000000u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.list.IsIgnored(c.base, c.extension, c.crc, c.size), c.ignored)
            << c.base << "." << c.extension << " " << c.size;

    // With the list turned off nothing is ignored, not even folders or small files.
    f.list.useIgnoreList = false;
    for (const Case& c : cases)
        EXPECT_FALSE(f.list.IsIgnored(c.base, c.extension, c.crc, c.size)) << c.base;
}

// -1 turns the size test off. Without a minimum-size line the minimum is 0, and a size of 0 is not
// below it.
TEST(IgnoreList, SizeTestOffAndUnset) {
    Loaded off("min_filesize = -1\r\n");
    EXPECT_FALSE(off.list.IsIgnored("empty", "", 0, 0));
    Loaded unset("; no minimum\r\n");
    EXPECT_EQ(unset.list.minFileSize, 0);
    EXPECT_FALSE(unset.list.IsIgnored("empty", "", 0, 0));
}

// The folder part before the last backslash is dropped ("DOCS\\README" becomes README). Rows are
// added as "name, ext, crc" with no trailing blank, and every line of the file, the LF-only one
// included, is written with CRLF.
TEST(IgnoreList, AddRowsRewritesTheFileWithCrLf) {
    Loaded f("; head\r\nmin_filesize = 10\nold, txt, *\r\n");
    std::vector<IgnoreRowText> rows = {{"DOCS\\README", "TXT", "0a1b2c3d"},
                                       {"SETUP", "EXE", "00001234"}};
    ASSERT_TRUE(f.list.AddRows(f.path, rows, f.ui));
    EXPECT_TRUE(f.ui.log.empty());
    EXPECT_EQ(ReadFile(f.path), "; head\r\n"
                                "min_filesize = 10\r\n"
                                "old, txt, *\r\n"
                                "README, TXT, 0a1b2c3d\r\n"
                                "SETUP, EXE, 00001234\r\n");
    EXPECT_TRUE(f.list.ignoreListChanged);
    ASSERT_EQ(f.list.entryCount(), 3);
    EXPECT_TRUE(f.list.IsIgnored("readme", "txt", 0x0a1b2c3d, 100));
    EXPECT_FALSE(f.list.IsIgnored("readme", "txt", 0x0a1b2c3e, 100));
}

// "min_filesize=10" has no spaces around "=", so Add to Ignore List finds no line it can use. It
// shows Missing and writes nothing.
TEST(IgnoreList, AddRowsWithoutMinimumLineWritesNothing) {
    const std::string original = "; head\r\nmin_filesize=10\r\nold, txt, *\r\n";
    Loaded f(original);
    EXPECT_FALSE(f.list.AddRows(f.path, {{"A", "B", "00000001"}}, f.ui));
    EXPECT_EQ(f.ui.MessageTexts(), std::vector<std::string>{Missing});
    EXPECT_EQ(ReadFile(f.path), original);
    EXPECT_EQ(f.list.entryCount(), 1);
    EXPECT_FALSE(f.list.ignoreListChanged);
}

// A failed write also reports the Missing text, and it leaves the in-memory text and the changed
// flag untouched.
TEST(IgnoreList, AddRowsThatCannotWriteKeepsTheText) {
    Loaded f("min_filesize = 10\r\n");
    std::string before = f.list.ignoreText;
    std::string badPath = f.dir.Sub("no/such/folder/QMignore.ini");
    EXPECT_FALSE(f.list.AddRows(badPath, {{"A", "B", "00000001"}}, f.ui));
    EXPECT_EQ(f.ui.MessageTexts(), std::vector<std::string>{Missing});
    EXPECT_EQ(f.list.ignoreText, before);
    EXPECT_FALSE(f.list.ignoreListChanged);
}

TEST(IgnoreList, ShippedDefaultLoadsQuietly) {
    FakeUi ui;
    IgnoreList list;
    // QM_SOURCE_DIR comes from the build and points at the source tree's shipped list.
    list.LoadIgnoreList(QM_SOURCE_DIR "/data/QMignore.ini", ui);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_NE(list.ignoreText.find("min_filesize = "), std::string::npos);
    EXPECT_EQ(list.minFileSize, -1);
    // The shipped list sets -1, so the size test is off, and a 0-byte GAME.EXE is not ignored.
    EXPECT_TRUE(list.IsIgnored("FILE_ID", "DIZ", 0x12345678, 300));
    EXPECT_FALSE(list.IsIgnored("GAME", "EXE", 0x12345678, 0));
}

// Both ways of writing the list replace it whole through one helper: nothing lying beside
// it is written through (a stale "QMignore.ini.tmp" link to another file), a linked list
// is updated where the link points and stays a link, and the file keeps its permissions.
TEST(IgnoreList, SavesNeverWriteThroughALinkAndKeepTheFileAsItWas) {
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor's save" : "Add to Ignore List");
        TempDir dir;
        const std::string real = dir.Sub("lists/real.ini");
        const std::string victim = dir.Sub("victim.txt");
        WriteFile(real, "min_filesize = 10\r\nold, txt, *\r\n");
        WriteFile(victim, "not yours");
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        const std::string path = IgnoreList::PathIn(dir.Sub());
        // The list's name is a link to lists/real.ini.
        std::filesystem::create_symlink(real, path);
        std::filesystem::create_symlink(victim, path + ".tmp");
        // Stale .tmp links beside both the link's name and its target point at a file that must
        // not change, whichever of the two names a writer builds its work file from.
        std::filesystem::create_symlink(victim, dir.Sub("lists/real.ini.tmp"));

        FakeUi ui;
        IgnoreList list;
        list.LoadIgnoreList(path, ui);
        if (editor)
            ASSERT_EQ(list.SaveEditedList(path, true, "10", {{"NEW", "TXT", "*"}}, ui),
                      IgnoreList::SaveResult::Saved);
        else
            ASSERT_TRUE(list.AddRows(path, {{"NEW", "TXT", "*"}}, ui));
        EXPECT_EQ(ui.log, std::vector<RecordedMessage>{});

        // The editor replaces the entries with its rows, each with a trailing blank. Add to Ignore
        // List keeps the old entries and appends the new one.
        EXPECT_EQ(ReadFile(real), editor ? "min_filesize = 10\r\nNEW, TXT, * \r\n"
                                         : "min_filesize = 10\r\nold, txt, *\r\nNEW, TXT, *\r\n");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), real);
        EXPECT_EQ(ReadFile(victim), "not yours");
        EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp"));
        struct stat st;
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Nothing else is left beside either name.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Sub("lists")),
                                std::filesystem::directory_iterator()),
                  2);
        // The in-memory list is updated as well as the file, and "new" matches "NEW" without
        // regard to case.
        EXPECT_TRUE(list.IsIgnored("new", "txt", 1, 100));
    }
}
