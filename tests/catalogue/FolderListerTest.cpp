// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/FolderLister.h"

#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

using test::JoinTexts;
using test::RunUnprivileged;
using test::SplitTexts;
using test::TempDir;
using test::WriteFile;

// Paths of the current items in their current order, so the result shows the effect of a Sort.
std::vector<std::string> Paths(const FolderLister& lister) {
    std::vector<std::string> out;
    for (const FileListItem& item : lister.items())
        out.push_back(item.path);
    return out;
}

class FolderListerTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = temp.Sub("Games");
        // A tree with zips whose extensions differ in case, a hidden zip, two non-zips (one ending
        // ".zip.txt"), a folder named folder.zip and an empty folder. The pattern, the file switch
        // and the folder switch each have something to exclude.
        for (const char* name : {"a.zip", "a1.zip", "A/b.zip", "A/X/c.Zip", "B/d.zip", "x.ZIP",
                                 ".hidden.zip", "notes.txt", "A/X/e.zip.txt"})
            WriteFile(base + "/" + name, "z");
        fs::create_directories(base + "/folder.zip");
        fs::create_directories(base + "/B/Empty");
    }

    TempDir temp;
    std::string base;
};

TEST_F(FolderListerTest, FoldersComeDepthFirstEachAfterItsSubfolders) {
    FolderLister lister;
    // The trailing slash on the base is dropped, as baseFolder() shows.
    lister.List(base + "/", true);
    EXPECT_EQ(lister.baseFolder(), base);
    // Post order: each folder comes after its subfolders, so A/X precedes A and B/Empty precedes
    // B, and the base comes last. Siblings run A, B, folder.zip.
    std::vector<std::string> expected = {base + "/A/X", base + "/A",          base + "/B/Empty",
                                         base + "/B",   base + "/folder.zip", base};
    EXPECT_EQ(lister.folders(), expected);
}

TEST_F(FolderListerTest, FindsAndSortsTheZipsOfATree) {
    struct Case {
        const char* what;
        bool recursive, files, folders;
        std::vector<std::string> expected; // below base
    };
    const Case cases[] = {
        {"recursive files",
         true,
         true,
         false,
         {"/.hidden.zip", "/a.zip", "/a1.zip", "/A/b.zip", "/A/X/c.Zip", "/B/d.zip", "/x.ZIP"}},
        {"base folder only", false, true, false, {"/.hidden.zip", "/a.zip", "/a1.zip", "/x.ZIP"}},
        {"folders only", true, false, true, {"/folder.zip"}},
        {"nothing asked for", true, false, false, {}},
    };
    for (const Case& c : cases) {
        FolderLister lister;
        lister.ClearFolders();
        lister.ClearFiles();
        lister.List(base, c.recursive);
        // The pattern matches the extension in any case, picking c.Zip and x.ZIP but not
        // e.zip.txt. `files` and `folders` choose which kinds are added.
        lister.FindFiles("*.zip", c.files, c.folders);
        // Ascending path order ignores case, so a1.zip sorts before A/b.zip; see PathLessNoCase
        // below.
        lister.Sort(FolderLister::SortByPath, false);
        std::vector<std::string> expected;
        for (const std::string& e : c.expected)
            expected.push_back(base + e);
        EXPECT_EQ(Paths(lister), expected) << c.what;
    }
}

TEST_F(FolderListerTest, ItemsCarryKindSizeAndAttributes) {
    WriteFile(base + "/big.zip", std::string(1234, 'x'));
    // A 1234-byte zip made read-only, so its size and attribute can be checked.
    chmod((base + "/big.zip").c_str(), 0444);
    FolderLister lister;
    lister.List(base, false);
    lister.FindFiles("*.zip", true, true);
    lister.Sort(FolderLister::SortByPath, false);
    // Non-recursive with both kinds: the four base zips, big.zip and folder.zip make six. Sorted,
    // index 3 is big.zip and index 4 is folder.zip.
    ASSERT_EQ(lister.items().size(), 6u);
    const FileListItem& hidden = lister.items()[0];
    EXPECT_EQ(hidden.path, base + "/.hidden.zip");
    // A leading dot alone gives the hidden attribute.
    EXPECT_EQ(hidden.attributes, FileAttributeHidden);
    const FileListItem& big = lister.items()[3];
    EXPECT_EQ(big.path, base + "/big.zip");
    EXPECT_FALSE(big.isFolder);
    EXPECT_EQ(big.size, 1234u);
    EXPECT_EQ(big.attributes, FileAttributeReadOnly);
    EXPECT_GT(big.lastWriteTime, 0);
    EXPECT_NE(big.creationTime, 0);
    const FileListItem& folder = lister.items()[4];
    EXPECT_EQ(folder.path, base + "/folder.zip");
    EXPECT_TRUE(folder.isFolder);
    EXPECT_EQ(folder.attributes, FileAttributeFolder);
    EXPECT_EQ(folder.size, 0u);
}

TEST_F(FolderListerTest, SortsBySizeAndWriteTimeBothWays) {
    TempDir other;
    const struct {
        const char* name;
        size_t size;
        int age; // seconds before now
    } files[] = {{"m.zip", 30, 10}, {"n.zip", 10, 30}, {"o.zip", 20, 20}};
    for (const auto& f : files) {
        std::string path = other.Sub(f.name);
        WriteFile(path, std::string(f.size, 'x'));
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(f.age));
    }
    FolderLister lister;
    lister.List(other.Sub(), false);
    lister.FindFiles("*.zip", true, false);
    const struct {
        int key;
        bool descending;
        std::vector<std::string> order;
    } cases[] = {{FolderLister::SortBySize, false, {"n", "o", "m"}},
                 {FolderLister::SortBySize, true, {"m", "o", "n"}},
                 {FolderLister::SortByWriteTime, false, {"n", "o", "m"}},
                 {FolderLister::SortByWriteTime, true, {"m", "o", "n"}},
                 {FolderLister::SortByPath, true, {"o", "n", "m"}}};
    for (const auto& c : cases) {
        // Each Sort reorders the items left by the previous one, so every case must fix the order
        // by itself.
        lister.Sort(c.key, c.descending);
        std::vector<std::string> expected;
        for (const std::string& n : c.order)
            expected.push_back(other.Sub(n + ".zip"));
        EXPECT_EQ(Paths(lister), expected) << c.key << (c.descending ? " descending" : "");
    }
}

TEST_F(FolderListerTest, FoldersThatCannotBeListedGiveNothing) {
    FolderLister lister;
    // A missing folder, a file and an empty path each add nothing, so FindFiles then finds no
    // items.
    lister.List(base + "/missing", true);
    lister.List(base + "/a.zip", true); // a file, not a folder
    lister.List("", true);
    lister.FindFiles("*.zip", true, true);
    EXPECT_TRUE(lister.items().empty());

    // A folder that cannot be entered is passed over; root would enter it.
    chmod((base + "/A").c_str(), 0);
    // The listing runs as a user who cannot enter A and comes back as one joined text. An empty
    // optional means no such user could be used.
    const std::optional<std::string> listed = RunUnprivileged(
        [&] {
            lister.ClearFolders();
            lister.List(base, true);
            lister.FindFiles("*.zip", true, false);
            lister.Sort(FolderLister::SortByPath, false);
            return JoinTexts(Paths(lister));
        },
        base + "/A");
    // Permissions are restored before the result is looked at, so a skip or failure still leaves A
    // usable.
    chmod((base + "/A").c_str(), 0755);
    if (!listed)
        GTEST_SKIP() << "cannot run as a user kept out of " << base << "/A";
    // Everything below A is missing, while B/d.zip one level down is still found.
    EXPECT_EQ(SplitTexts(*listed),
              (std::vector<std::string>{base + "/.hidden.zip", base + "/a.zip", base + "/a1.zip",
                                        base + "/B/d.zip", base + "/x.ZIP"}));
}

// The paths-only listing gives what FindFiles and a sort by path give: links are what they
// lead to, a link to nowhere is left out, a FIFO is a file; the order is the same for names
// that differ in case, bytes above 0x7f and neighbours of the separator.
TEST_F(FolderListerTest, PathsOnlyListTheSameFiles) {
    for (const char* name : {"Same.zip", "same.zip", "SAME.ZIP", "sub.zip", "sub-x.zip",
                             "sub_x.zip", "sub/x.zip", "caf\xe9.zip", "Caf\xc3\xa9.zip"})
        WriteFile(base + "/" + name, "z");
    // Links, a link to nowhere and a FIFO join the names whose order is hard to get right.
    fs::create_symlink("a.zip", base + "/link.zip");
    fs::create_symlink("A", base + "/linked folder.zip");
    fs::create_symlink("nowhere", base + "/dead.zip");
    ASSERT_EQ(mkfifo((base + "/fifo.zip").c_str(), 0644), 0);
    for (bool recursive : {false, true}) {
        FolderLister full, paths;
        full.List(base, recursive);
        full.FindFiles("*.zip", true, false);
        full.Sort(FolderLister::SortByPath, false);
        paths.List(base, recursive);
        paths.FindFilePaths("*.zip");
        EXPECT_EQ(Paths(paths), Paths(full)) << recursive;
        // Non-recursive, the 4 base zips, the 8 new names, link.zip and fifo.zip make 14.
        // Recursive adds A/b.zip, A/X/c.Zip, B/d.zip and sub/x.zip for 18, with nothing reached
        // through "linked folder.zip".
        EXPECT_EQ(paths.items().size(), recursive ? 18u : 14u);
        // The zip list's block of relative paths: the same, in the same order, also for a
        // folder named with separators the lister drops.
        for (const std::string& folder : {base + "/", base + "//", base}) {
            std::vector<std::string> relative;
            for (const std::string& path : Paths(full))
                relative.push_back(RelativeToFolder(path, folder));
            std::vector<std::string> block;
            for (std::string_view path : paths.RelativeFilePaths("*.zip", folder))
                block.emplace_back(path);
            EXPECT_EQ(block, relative) << recursive << " " << folder;
        }
    }
}

TEST_F(FolderListerTest, LinkedFoldersAreNotEntered) {
    // A link inside A pointing back at the base would loop without end if it were followed.
    fs::create_directory_symlink(base, base + "/A/loop");
    FolderLister lister;
    lister.List(base, true);
    for (const std::string& folder : lister.folders())
        EXPECT_EQ(folder.find("loop"), std::string::npos) << folder;
}

TEST(PathLessNoCaseTest, OrdersAsTheBackslashPathsWould) {
    const struct {
        const char* a;
        const char* b;
    } ordered[] = {
        {"/g/a.zip", "/g/A/b.zip"},   // "." before the separator
        {"/g/a1.zip", "/g/A/b.zip"},  // digits before the separator, as before "\\"
        {"/g/A/z.zip", "/g/a_b.zip"}, // the separator before "_"
        {"/g/ABC.zip", "/g/abd.zip"},
        {"/g/Ab.zip", "/g/ab.zip"}, // equal but for case: decided by the bytes
    };
    for (const auto& o : ordered) {
        // Each pair is checked both ways, so a pair judged equal fails the second expectation. For
        // Ab.zip and ab.zip the byte 'A' comes before 'a'.
        EXPECT_TRUE(PathLessNoCase(o.a, o.b)) << o.a << " < " << o.b;
        EXPECT_FALSE(PathLessNoCase(o.b, o.a)) << o.b << " < " << o.a;
    }
}

} // namespace
} // namespace qm

namespace qm {
namespace {

// Deeper than MaxListDepth levels the lister stops (a loop through bind mounts would never
// end), but not silently: the folder whose subfolders it left out is named.
TEST(FolderListerDepth, AFolderTooDeepToDescendIsNamed) {
    TempDir temp;
    std::string folder = temp.Sub("g");
    std::string atLimit;
    // Builds g/d/d/... MaxListDepth + 2 levels deep and remembers the folder at depth
    // MaxListDepth.
    for (int depth = 1; depth <= MaxListDepth + 2; ++depth) {
        folder += "/d";
        if (depth == MaxListDepth)
            atLimit = folder;
    }
    fs::create_directories(folder);
    // last.zip sits in the deepest folder that is entered. lost.zip, one level below, is out of
    // reach.
    WriteFile(atLimit + "/last.zip", "z");
    WriteFile(atLimit + "/d/lost.zip", "z");

    FolderLister lister;
    lister.List(temp.Sub("g"), true);
    lister.FindFiles("*.zip", true, false);
    ASSERT_EQ(lister.items().size(), 1u);
    EXPECT_EQ(lister.items()[0].path, atLimit + "/last.zip");
    // The one folder whose subfolders were skipped is named.
    EXPECT_EQ(lister.notDescended(), std::vector<std::string>{atLimit});
    // ClearFolders also empties the not-descended list.
    lister.ClearFolders();
    EXPECT_TRUE(lister.notDescended().empty());

    // One level less deep, nothing is left out.
    fs::remove_all(atLimit + "/d");
    // With atLimit/d removed, atLimit has no subfolders to leave out, so nothing is named.
    lister.List(temp.Sub("g"), true);
    EXPECT_TRUE(lister.notDescended().empty());
}

} // namespace
} // namespace qm
