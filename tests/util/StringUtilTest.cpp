// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using namespace qm;

// The 1000-character argument is larger than the small buffer the test name refers to. "%08x" pads
// 0x1f to eight digits, giving "0000001f".
TEST(StringUtil, FormatGrowsPastTheSmallBuffer) {
    std::string longText(1000, 'x');
    EXPECT_EQ(StrFormat("%s|%08x", longText.c_str(), 0x1fu), longText + "|0000001f");
}

// Spaces, tabs, CR and LF go from both ends, and a text of blanks trims to "". "zip" is shorter
// than ".zip", so it cannot end with it.
TEST(StringUtil, TrimAndCase) {
    EXPECT_EQ(Trim(" \t\r\nab c \r\n"), "ab c");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_TRUE(EndsWithNoCase("x.ZIP", ".zip"));
    EXPECT_FALSE(EndsWithNoCase("zip", ".zip"));
    EXPECT_EQ(ReplaceAll("__DATE__ and __DATE__", "__DATE__", "d"), "d and d");
}

// Only '/' separates folders, so a backslash stays in the name and a trailing '/' leaves "".
TEST(StringUtil, FileNamePartIsWhatFollowsTheLastSlash) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Game (1990).zip", "Game (1990).zip"},
        {"sub/deeper/Game.zip", "Game.zip"},
        {"sub\\Game.zip", "sub\\Game.zip"}, // a backslash is part of a Linux file name
        {"sub/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(FileNamePart(path), name) << path;
}
