// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/StringUtil.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(StringUtil, FormatGrowsPastTheSmallBuffer) {
    std::string longText(1000, 'x');
    EXPECT_EQ(StrFormat("%s|%08x", longText.c_str(), 0x1fu), longText + "|0000001f");
}

TEST(StringUtil, TrimAndCase) {
    EXPECT_EQ(Trim(" \t\r\nab c \r\n"), "ab c");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_TRUE(EndsWithNoCase("x.ZIP", ".zip"));
    EXPECT_FALSE(EndsWithNoCase("zip", ".zip"));
    EXPECT_EQ(ReplaceAll("__DATE__ and __DATE__", "__DATE__", "d"), "d and d");
}
