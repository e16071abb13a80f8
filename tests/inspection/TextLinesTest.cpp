// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Checks how TextLines splits text into lines and how TextColumns measures width. Lines end at
// CRLF, LF or a lone CR, and a line longer than kTextLineWrap is cut into pieces of that width.
// Start and LineOf map between lines and byte offsets. Tabs advance to the next multiple of 8
// columns. AllLines reads every line by index below Count, so a whole split can be compared with
// one EXPECT.
std::vector<std::string> AllLines(const TextLines& lines) {
    std::vector<std::string> all;
    for (uint64_t i = 0; i < lines.Count(); ++i)
        all.emplace_back(lines.Line(i));
    return all;
}

TEST(TextLinesTest, LinesEndAtEveryKindOfLineEndAndLongOnesWrap) {
    // A line exactly kTextLineWrap long is the longest that does not wrap, so "wide" ends at its
    // own line end. One more character, as in the wide + "z" case, starts a new line.
    const std::string wide(kTextLineWrap, 'x');
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b", ""}},
        {"a\rb", {"a", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"\r", {"", ""}},
        // A line of exactly the wrap width ends at its own line end.
        {wide + "\r\ny", {wide, "y"}},
        {wide + "\r\n", {wide, ""}},
        {wide + "z", {wide, "z"}},
        {wide + wide + "\nq", {wide, wide, "q"}},
    };
    for (const auto& c : cases) {
        const TextLines lines(c.text);
        EXPECT_EQ(AllLines(lines), c.lines) << c.text.substr(0, 20);
    }
}

TEST(TextLinesTest, StartsAndLinesOfOffsetsAcrossManyLines) {
    std::string text;
    std::vector<size_t> starts;
    for (int i = 0; i < 300; ++i) {
        starts.push_back(text.size());
        // Every third line ends with CRLF and the others with LF, so the start offsets cover both
        // widths of line end.
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    const TextLines lines(text);
    ASSERT_EQ(lines.Count(), 301u); // and the empty line after the last line end
    for (uint64_t i = 0; i < 300; ++i) {
        ASSERT_EQ(lines.Start(i), starts[i]) << i;
        EXPECT_EQ(lines.Line(i), "line " + std::to_string(i));
        EXPECT_EQ(lines.LineOf(starts[i]), i);
        // The line end belongs to the line it ends.
        EXPECT_EQ(lines.LineOf(starts[i] + lines.Line(i).size()), i);
        // The byte just before the next line's start is the last byte of this line's end (the \n
        // of a \r\n), and it still maps to line i.
        EXPECT_EQ(lines.LineOf((i + 1 < 300 ? starts[i + 1] : text.size()) - 1), i);
    }
    EXPECT_EQ(lines.LineOf(text.size()), 300u);
    // Offsets at or past the end of the text map to the final empty line, 300.
    EXPECT_EQ(lines.LineOf(text.size() + 10), 300u);
    EXPECT_EQ(lines.Line(301), "");
    EXPECT_EQ(lines.Start(301), text.size());
}

TEST(TextLinesTest, ColumnsCountTabsToTheNextStop) {
    EXPECT_EQ(TextColumns(""), 0u);
    EXPECT_EQ(TextColumns("abc"), 3u);
    EXPECT_EQ(TextColumns("\t"), 8u);
    EXPECT_EQ(TextColumns("a\tb"), 9u);
    EXPECT_EQ(TextColumns("12345678\t"), 16u);
    // The 7 characters reach column 7, the first tab goes to 8, the second tab goes to 16, and the
    // x makes 17.
    EXPECT_EQ(TextColumns("1234567\t\tx"), 17u);
    // The widths of the three lines are 2, 17 (8 + 8 + 1) and 10, and MaxColumns takes the
    // largest, 17.
    EXPECT_EQ(TextLines("ab\n\t\tc\nabcdefghij").MaxColumns(), 17u);
}

} // namespace
} // namespace qm
