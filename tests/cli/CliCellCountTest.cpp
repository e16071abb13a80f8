// SPDX-License-Identifier: GPL-3.0-or-later
// Every tab-separated row of every command of the real quillmark-cli has as many cells as
// its headings, empty cells included.
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include "cli/CliRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {
namespace {

// The name and bytes of one file, used both for the catalogue's records and for the entries
// written into the zips.
struct GameFile {
    std::string name, content;
};

// Splits on '\n' only and starts with one empty line, so output that ends in a line break leaves
// an empty last element: "h\nr\n" gives {"h", "r", ""} and empty text gives {""}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// The count is tabs plus one, so an empty line still counts one cell and "a\t\tb" counts three.
size_t Cells(const std::string& line) {
    size_t cells = 1;
    for (char c : line)
        cells += c == '\t' ? 1 : 0;
    return cells;
}

TEST(CliCellCountTest, EveryRowHasTheHeadingsCellCount) {
    TempDir dir;
    const std::vector<GameFile> game = {{"GAME.EXE", "exe 1991"}, {"GAME.DAT", "data"}};
    WriteFile(
        dir.Sub("test.dat"),
        DatText(std::vector<std::pair<std::string, std::vector<GameFile>>>{{"Game.zip", game}}));
    std::filesystem::create_directories(dir.Sub("zips/sub"));
    std::filesystem::create_directories(dir.Sub("updates"));
    // Every zip goes below zips, so "sub/deep.zip" is reached only by the recursive scan or by
    // naming it.
    auto zip = [&](const std::string& name, const std::vector<GameFile>& files) {
        RawZipBuilder builder;
        for (const GameFile& file : files)
            builder.AddStored(file.name, file.content);
        builder.WriteTo(dir.Sub("zips/" + name));
    };
    zip("a.zip", game);
    zip("b.zip", {{"GAME.EXE", "exe 1991"}});
    zip("sub/deep.zip", {{"DIR/X.TXT", "x"}});
    zip("none.zip", {{"X.BIN", "nothing known"}});
    const std::string dat = dir.Sub("test.dat"), zips = dir.Sub("zips");

    // One command line and the number of rows it must print, which ties each run's output to the
    // collection set up above.
    struct Case {
        std::vector<std::string> args;
        size_t rows; // below the headings
    };
    const Case cases[] = {
        {{"scan", "--dat", dat, "--zips", zips, "--recursive"}, 4},
        {{"contents", "--dat", dat, "--zip", zips + "/b.zip"}, 2},
        {{"games", "--dat", dat}, 1},
        {{"rename", "--dat", dat, "--zips", zips, "--min-score", "0", "--dry-run"}, 2},
        {{"merge", "--zips", zips, "--dry-run", "a.zip", "b.zip"}, 1},
        {{"unbury", "--zips", zips, "--dry-run", "sub/deep.zip", "a.zip"}, 2},
        {{"fix", "--dat", dat, "--zips", zips, "--updates", dir.Sub("updates"), "--dry-run"}, 3},
        {{"yearscan", "--zips", zips, "a.zip", "none.zip"}, 2},
        {{"verify", "--zips", zips}, 0},
        {{"decode", "", "Zeta (1996).zip", "Alpha Quest v1.1 (1992)(Maker Soft)[!].zip"}, 3},
    };
    // A stderr that says nothing of usage shows the arguments were taken, so a missing row is not
    // hidden behind a usage error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliRun run = RunQuillmarkCli(dir.Sub(), c.args);
        EXPECT_EQ(run.err.find("usage"), std::string::npos) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        // At least the heading and the empty tail are needed before lines.size() - 2 can be taken
        // without wrapping around.
        ASSERT_GE(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines.back(), "") << "the output ends with a line break";
        EXPECT_EQ(lines.size() - 2, c.rows) << run.out;
        const size_t headings = Cells(lines[0]);
        // Starts past the heading and stops before the empty element the final line break leaves.
        for (size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_EQ(Cells(lines[i]), headings) << lines[i];
    }

    // A name that decodes to nothing but the defaults: every empty cell keeps its tab.
    const CliRun run = RunQuillmarkCli(dir.Sub(), {"decode", ""});
    // Eight headings against seven tabs in the row: five empty cells, "1.0", "English", then an
    // empty last cell.
    EXPECT_EQ(run.out, "fullName\ttitle\tyear\tpublisher\tgenre\tversion\tlanguageText\tflagText\n"
                       "\t\t\t\t\t1.0\tEnglish\t\n");
}

} // namespace
} // namespace qm::test
