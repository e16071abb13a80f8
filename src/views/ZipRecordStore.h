#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The records of the zip list's rows, found by row id.
#include "matching/ZipMatcher.h"
#include "platform/ListControl.h"
#include "util/Status.h"
#include "views/RowColours.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {

// What the zip list knows of one of its rows beside its cells. The texts are kept in the
// cells only: the zip, relative to the zip folder, is the row's Filename; the game the row
// names (the best candidate, or the one "Switch to this zip?" chose) is its New Filename,
// or for a perfect zip its Filename's name part (RowGameName).
struct ZipRecord {
    ZipScore score;                   // the match score and the ==, xx and ?? counts
    int gameIndex = -1;               // the best candidate's game; -1 when nothing matched
    uint32_t resultCode = ResultNone; // what the scan left on the game
    RowColour colour = RowColour::Unknown;
    // The New Filename shows what a scan proposed: "perfect!", the game, or "no good
    // matches" when it names none. Cleared by a rename; the score stays until the next scan.
    bool scanned = false;
    bool named = false;   // the row names a game
    bool perfect = false; // the zip is its game, exactly: "perfect!"
    bool marked = false;  // the game carries the marker date: the colour is tinted
};

// The rows of a listing get ids one after the other, so the records lie in blocks by id
// rather than in a node each: a list of 100,000 zips costs about the records' own bytes.
// A record stays where it is until it is erased or the store is cleared.
class ZipRecordStore {
public:
    ZipRecordStore();
    ~ZipRecordStore();
    ZipRecordStore(const ZipRecordStore&) = delete;
    ZipRecordStore& operator=(const ZipRecordStore&) = delete;

    ZipRecord* Find(RowId id);
    const ZipRecord* Find(RowId id) const;
    // The record of `id`, made empty when there is none.
    ZipRecord& Make(RowId id);
    void Erase(RowId id);
    void clear();
    // Why the last scan could not read a row's zip (it then matches nothing); Ok when it
    // could. Kept apart: few zips have one.
    Status ReadStatus(RowId id) const;
    void SetReadStatus(RowId id, const Status& status);
    size_t size() const { return count_; }
    // Visits every record in the order of their ids: visit(RowId, const ZipRecord&).
    template <typename Visit> void ForEach(Visit&& visit) const {
        for (size_t slot = 0; slot < present_.size(); ++slot)
            if (present_[slot])
                visit(first_ + slot, blocks_[slot / kBlock][slot % kBlock]);
    }

private:
    static constexpr size_t kBlock = 1024;
    // The slot of an id, or npos when it lies outside the slots.
    size_t SlotOf(RowId id) const;

    RowId first_ = kNoRow; // the id of slot 0, a multiple of kBlock
    std::vector<std::unique_ptr<ZipRecord[]>> blocks_;
    std::vector<bool> present_;
    size_t count_ = 0;
    std::unordered_map<RowId, Status> readFailures_;
};

} // namespace qm
