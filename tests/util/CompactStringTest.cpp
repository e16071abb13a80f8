// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/CompactString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qm;

// Each text owned once: copies are independent, moves leave the source empty and usable,
// assignment to itself keeps the text, and every text reads back whole, '\0' after it.
TEST(CompactStringTest, OwnsItsTextThroughCopiesMovesAndAssignments) {
    const std::vector<std::string> texts = {"", "a", "Example Game 00001 (1980)(Publisher).zip",
                                            std::string("nul\0inside", 10),
                                            std::string(100000, 'x')};
    for (const std::string& text : texts) {
        CompactString kept(text);
        EXPECT_EQ(kept.view(), text);
        EXPECT_EQ(kept.size(), text.size());
        EXPECT_EQ(kept.empty(), text.empty());
        EXPECT_EQ(kept.c_str()[text.size()], '\0');

        CompactString copy = kept;
        copy = "changed";
        EXPECT_EQ(kept.view(), text);
        EXPECT_EQ(copy.view(), "changed");

        const CompactString& same = kept;
        kept = same;
        EXPECT_EQ(kept.view(), text);

        CompactString moved = std::move(kept);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(kept.empty()); // NOLINT(bugprone-use-after-move): left empty on purpose
        kept = std::string("again");
        EXPECT_EQ(kept.str(), "again");
        kept = std::move(moved);
        EXPECT_EQ(kept, text);
    }
    EXPECT_LT(CompactString("a"), CompactString("b"));
    EXPECT_EQ(CompactString("game") + ".zip", "game.zip");
}
