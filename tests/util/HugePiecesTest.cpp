// SPDX-License-Identifier: GPL-3.0-or-later
// Memory taken in order from pieces of whole huge pages: aligned, never overlapping, refused
// rather than thrown for, and given back whole.
#include "util/HugePieces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace qm;

namespace {

constexpr size_t kHuge = HugePieces::kHugePage;

TEST(HugePiecesTest, TakesAlignedRunsThatHoldWhatIsWritten) {
    const size_t before = HugePieces::BytesHeld();
    {
        HugePieces pieces(kHuge * 2);
        std::vector<std::pair<char*, size_t>> taken;
        // Odd sizes, a run larger than a piece, and enough to need several pieces.
        for (size_t size : {size_t{1}, size_t{7}, size_t{100}, kHuge - 5, kHuge * 3, size_t{33},
                            kHuge, kHuge, size_t{2}}) {
            auto* p = static_cast<char*>(pieces.Take(size));
            ASSERT_NE(p, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
            std::memset(p, static_cast<int>(taken.size() + 1), size);
            taken.emplace_back(p, size);
        }
        for (size_t i = 0; i < taken.size(); ++i) {
            const auto& [p, size] = taken[i];
            EXPECT_EQ(std::string(p, size), std::string(size, static_cast<char>(i + 1))) << i;
        }
        // Whole huge pages of what was taken: more than the bytes, less than the pieces.
        const size_t held = HugePieces::BytesHeld() - before;
        EXPECT_EQ(held % kHuge, 0u);
        EXPECT_GE(held, kHuge * 6);
        EXPECT_LE(held, kHuge * 10);
        pieces.Release();
        EXPECT_EQ(HugePieces::BytesHeld(), before);
        // Taken again after the release.
        EXPECT_NE(pieces.Take(10), nullptr);
    }
    EXPECT_EQ(HugePieces::BytesHeld(), before);
}

TEST(HugePiecesTest, RefusesPastItsPiecesAndWhatCannotBeMapped) {
    HugePieces two(kHuge, 2);
    EXPECT_NE(two.Take(kHuge), nullptr);
    EXPECT_NE(two.Take(kHuge), nullptr);
    EXPECT_EQ(two.Take(1), nullptr);
    HugePieces any;
    EXPECT_EQ(any.Take(SIZE_MAX), nullptr);
    EXPECT_EQ(any.Take(SIZE_MAX - 100), nullptr);
    EXPECT_EQ(any.Take(size_t{1} << 62), nullptr); // more than any address space holds
}

} // namespace
