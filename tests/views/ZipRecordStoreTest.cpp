// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ZipRecordStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace {

std::vector<RowId> Ids(const ZipRecordStore& store) {
    std::vector<RowId> ids;
    store.ForEach([&ids](RowId id, const ZipRecord&) { ids.push_back(id); });
    return ids;
}

// Ids come from a list that never hands one out twice, but not always in rising order:
// a row added by hand before the listing, rows removed in between, a store cleared while
// older rows stay. Each record is found by its own id and keeps its place while others are
// made, also across blocks and when older ids go in front.
TEST(ZipRecordStoreTest, RecordsAreFoundByIdAndStayPut) {
    ZipRecordStore store;
    EXPECT_EQ(store.Find(1), nullptr);

    ZipRecord& first = store.Make(5000);
    first.gameIndex = 5000;
    std::vector<ZipRecord*> made;
    for (RowId id = 5001; id < 8000; ++id) {
        made.push_back(&store.Make(id));
        made.back()->score.score = static_cast<int>(id);
    }
    ZipRecord& older = store.Make(7); // in front of every block so far
    older.gameIndex = 7;
    EXPECT_EQ(store.size(), 3001u);

    EXPECT_EQ(&store.Make(5000), &first) << "made again: the same record";
    EXPECT_EQ(first.gameIndex, 5000);
    EXPECT_EQ(store.Find(7), &older);
    for (RowId id = 5001; id < 8000; ++id)
        ASSERT_EQ(store.Find(id), made[id - 5001]);
    for (RowId id : {RowId{0}, RowId{6}, RowId{8}, RowId{4999}, RowId{8000}, RowId{1u << 20}})
        EXPECT_EQ(store.Find(id), nullptr) << id;

    store.Erase(6000);
    store.Erase(6000);
    store.Erase(123456); // never made
    EXPECT_EQ(store.Find(6000), nullptr);
    EXPECT_EQ(store.size(), 3000u);
    EXPECT_EQ(store.Make(6000).score.score, 0) << "made again after an erase: empty";

    const std::vector<RowId> ids = Ids(store);
    ASSERT_EQ(ids.size(), 3001u);
    EXPECT_EQ(ids.front(), 7u);
    EXPECT_EQ(ids[1], 5000u);
    EXPECT_EQ(ids.back(), 7999u);

    // A read failure is kept apart, for its row only, until the next scan of the row says Ok,
    // the record goes or the store is cleared.
    const Status unreadable(StatusCode::NotAZip, "x.zip");
    store.SetReadStatus(5001, unreadable);
    store.SetReadStatus(5002, unreadable);
    EXPECT_EQ(store.ReadStatus(5001).code(), StatusCode::NotAZip);
    EXPECT_TRUE(store.ReadStatus(5003));
    store.SetReadStatus(5001, Status::Ok());
    store.Erase(5002);
    EXPECT_TRUE(store.ReadStatus(5001));
    EXPECT_TRUE(store.ReadStatus(5002));
    store.SetReadStatus(5003, unreadable);

    store.clear();
    EXPECT_TRUE(store.ReadStatus(5003));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.Find(5000), nullptr);
    EXPECT_TRUE(Ids(store).empty());
    store.Make(3).gameIndex = 3;
    EXPECT_EQ(Ids(store), std::vector<RowId>{3});
}

} // namespace
} // namespace qm
