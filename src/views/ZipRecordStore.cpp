// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ZipRecordStore.h"

#include <iterator>

namespace qm {

ZipRecordStore::ZipRecordStore() = default;
ZipRecordStore::~ZipRecordStore() = default;

// Gives npos for ids below first_ or at or past the end of present_, and always when the store is
// empty. Otherwise the slot is the id's distance from first_: with first_ 2048, id 3000 lies in
// slot 952.
size_t ZipRecordStore::SlotOf(RowId id) const {
    if (present_.empty() || id < first_ || id - first_ >= present_.size())
        return static_cast<size_t>(-1);
    return static_cast<size_t>(id - first_);
}

ZipRecord* ZipRecordStore::Find(RowId id) {
    const size_t slot = SlotOf(id);
    if (slot == static_cast<size_t>(-1) || !present_[slot])
        return nullptr;
    // The slot divided by kBlock picks the block and the remainder picks the record; slot 1500 is
    // block 1, record 476. The block is allocated, because Make sets a present_ flag only after it
    // has allocated that block.
    return &blocks_[slot / kBlock][slot % kBlock];
}

const ZipRecord* ZipRecordStore::Find(RowId id) const {
    // Delegates to the mutable Find, which only reads.
    return const_cast<ZipRecordStore*>(this)->Find(id);
}

ZipRecord& ZipRecordStore::Make(RowId id) {
    if (ZipRecord* record = Find(id))
        return *record;
    // Rounding down to a whole block keeps first_ a multiple of kBlock, so slot / kBlock stays a
    // block index; id 3000 gives base 2048.
    const RowId base = id - id % kBlock;
    if (present_.empty()) {
        first_ = base;
    } else if (id < first_) {
        // An id older than the first one: whole blocks go in front, the others stay put.
        const size_t blocks = static_cast<size_t>((first_ - base) / kBlock);
        std::vector<std::unique_ptr<ZipRecord[]>> front(blocks);
        blocks_.insert(blocks_.begin(), std::make_move_iterator(front.begin()),
                       std::make_move_iterator(front.end()));
        present_.insert(present_.begin(), blocks * kBlock, false);
        first_ = base;
    }
    const size_t slot = static_cast<size_t>(id - first_);
    // Flags and block pointers grow only up to this id; blocks in between stay null until an id in
    // them is made.
    if (slot >= present_.size())
        present_.resize(slot + 1, false);
    if (slot / kBlock >= blocks_.size())
        blocks_.resize(slot / kBlock + 1);
    auto& block = blocks_[slot / kBlock];
    if (!block)
        block = std::make_unique<ZipRecord[]>(kBlock);
    ZipRecord& record = block[slot % kBlock];
    // The record starts empty, whatever the slot held before.
    record = ZipRecord();
    // A read failure left under this id from before does not carry over to the new record.
    readFailures_.erase(id);
    present_[slot] = true;
    ++count_;
    return record;
}

void ZipRecordStore::Erase(RowId id) {
    const size_t slot = SlotOf(id);
    if (slot == static_cast<size_t>(-1) || !present_[slot])
        return;
    // The block stays allocated; only clear frees blocks.
    blocks_[slot / kBlock][slot % kBlock] = ZipRecord();
    present_[slot] = false;
    --count_;
    readFailures_.erase(id);
}

Status ZipRecordStore::ReadStatus(RowId id) const {
    auto found = readFailures_.find(id);
    return found == readFailures_.end() ? Status::Ok() : found->second;
}

void ZipRecordStore::SetReadStatus(RowId id, const Status& status) {
    if (status)
        readFailures_.erase(id);
    else
        readFailures_[id] = status;
}

void ZipRecordStore::clear() {
    blocks_.clear();
    present_.clear();
    count_ = 0;
    // With kNoRow and no slots, the next Make sets first_ from its own id.
    first_ = kNoRow;
    readFailures_.clear();
}

} // namespace qm
