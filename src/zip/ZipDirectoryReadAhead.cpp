// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipDirectoryReadAhead.h"

#include "zip/ZipBatchReader.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <system_error>
#include <utility>

namespace qm {

ZipFolder::ZipFolder(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() == '/')
        fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ZipFolder::~ZipFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

Status ZipFolder::Read(ZipDirectory& directory, const std::string& name) const {
    // A name with a root of its own is not below the folder.
    if (fd_ >= 0 && !name.empty() && name[0] != '/')
        return directory.ReadAt(fd_, name);
    std::string path = folder_;
    path.append(name);
    return directory.Read(path);
}

namespace {

PathList ListOf(const std::vector<std::string_view>& names) {
    PathList list;
    for (std::string_view name : names)
        list.Add(name);
    return list;
}

} // namespace

ZipDirectoryReadAhead::ZipDirectoryReadAhead(const ZipFolder& folder,
                                             const std::vector<std::string_view>& names,
                                             int workers, size_t depth)
    : ZipDirectoryReadAhead(folder, ListOf(names), workers, depth, 0, true) {}

ZipDirectoryReadAhead::ZipDirectoryReadAhead(const ZipFolder& folder, const PathList& names,
                                             int workers, size_t depth, size_t earlyBytes)
    : ZipDirectoryReadAhead(folder, PathList(), workers, depth, earlyBytes, false, &names) {}

ZipDirectoryReadAhead::ZipDirectoryReadAhead(const ZipFolder& folder, PathList own, int workers,
                                             size_t depth, size_t earlyBytes, bool owned,
                                             const PathList* names)
    : folder_(folder), ownNames_(std::move(own)), names_(owned ? ownNames_ : *names),
      slots_(std::max<size_t>(depth, 2)), earlyBudget_(earlyBytes) {
    // A worker may go over the budget by one directory of the largest size held.
    const size_t pieces =
        earlyBytes == 0 ? 0
                        : (earlyBytes + ZipDirectory::kMaxDirectorySize) / (size_t{2} << 20) + 2;
    try {
        for (int i = 0; i < workers && static_cast<size_t>(i) < names_.size(); ++i) {
            keptBytes_.push_back(std::make_unique<HugePieces>(HugePieces::kHugePage, pieces));
            workers_.emplace_back(&ZipDirectoryReadAhead::Work, this, std::ref(*keptBytes_.back()));
        }
    } catch (const std::system_error&) {
        // No thread to spare: the directories are read as they are asked for.
    }
}

ZipDirectoryReadAhead::~ZipDirectoryReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    roomChanged_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool ZipDirectoryReadAhead::RoomForNext() const {
    // A name is taken only when its slot is free: the directory it held last was handed
    // out and the consumer has moved past it. Before the consumer begins, names past the
    // ring are read too, as long as what they hold stays within its budget.
    return claimed_ < released_ + slots_.size() || (!started_ && earlyHeld_ < earlyBudget_);
}

void ZipDirectoryReadAhead::Work(HugePieces& keptBytes) {
    // Made on this thread, the one that uses it.
    ZipBatchReader reader(folder_);
    const size_t batch = reader.batched() ? ZipBatchReader::kBatch : 1;
    struct Claim {
        size_t index = 0;
        Early* early = nullptr;
        Slot* slot = nullptr;
    };
    std::array<Claim, ZipBatchReader::kBatch> claims;
    std::array<std::string, ZipBatchReader::kBatch> names; // kept from batch to batch
    // Where early reads are made before they are kept small.
    std::array<ZipDirectory, ZipBatchReader::kBatch> scratch;
    std::array<ZipDirectory*, ZipBatchReader::kBatch> directories{};
    std::array<Status, ZipBatchReader::kBatch> statuses;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A worker that found no room waits until half the slots are free, so that it wakes
        // once for many reads, not for each.
        if (!stop_ && claimed_ < names_.size() && !RoomForNext()) {
            ++waitingWorkers_;
            roomChanged_.wait(lock, [this] {
                return stop_ || claimed_ + slots_.size() / 2 < released_ + slots_.size();
            });
            --waitingWorkers_;
        }
        if (stop_ || claimed_ >= names_.size())
            return;
        // The next names in a row, as many as there is room for.
        size_t count = 0;
        do {
            Claim& claim = claims[count++];
            claim.index = claimed_++;
            // Past the ring (only before the consumer began): read aside and kept small.
            claim.early = nullptr;
            if (claim.index >= released_ + slots_.size()) {
                earlyEnd_ = claim.index + 1;
                claim.early = &early_.emplace_back();
            }
            claim.slot = &slots_[claim.index % slots_.size()];
        } while (count < batch && claimed_ < names_.size() && RoomForNext());
        lock.unlock();
        for (size_t i = 0; i < count; ++i) {
            names[i].assign(names_[claims[i].index]);
            directories[i] = claims[i].early ? &scratch[i] : &claims[i].slot->directory;
        }
        reader.Read(names.data(), directories.data(), statuses.data(), count);
        for (size_t i = 0; i < count; ++i) {
            Early* early = claims[i].early;
            if (!early)
                continue;
            ZipDirectory::Kept kept = scratch[i].Keep();
            if (!kept.records.empty()) {
                auto* copy = static_cast<char*>(keptBytes.Take(kept.records.size()));
                if (copy) {
                    std::memcpy(copy, kept.records.data(), kept.records.size());
                } else {
                    const auto* bytes = reinterpret_cast<const unsigned char*>(kept.records.data());
                    early->own.assign(bytes, bytes + kept.records.size());
                    copy = reinterpret_cast<char*>(early->own.data());
                }
                kept.records = std::string_view(copy, kept.records.size());
            }
            early->kept = kept;
        }
        lock.lock();
        for (size_t i = 0; i < count; ++i) {
            if (Early* early = claims[i].early) {
                early->status = std::move(statuses[i]);
                early->ready = true;
                earlyHeld_ += sizeof(Early) + early->kept.records.size();
            } else {
                Slot& slot = *claims[i].slot;
                slot.status = std::move(statuses[i]);
                slot.index = claims[i].index;
                slot.ready = true;
            }
        }
        completed_ += count;
        // A consumer that ran out of directories is woken once a good many are ready again.
        if (consumerWaiting_ && ConsumerMayGoOn())
            readyChanged_.notify_one();
    }
}

bool ZipDirectoryReadAhead::Ready(size_t index) const {
    if (IsEarly(index))
        return early_[index - slots_.size() - earlyGone_].ready;
    const Slot& slot = slots_[index % slots_.size()];
    return slot.ready && slot.index == index;
}

bool ZipDirectoryReadAhead::ConsumerMayGoOn() const {
    return Ready(released_) &&
           (completed_ >= released_ + slots_.size() / 4 || completed_ == names_.size());
}

void ZipDirectoryReadAhead::ReadFrom(size_t index) {
    if (!reader_)
        reader_ = std::make_unique<ZipBatchReader>(folder_); // on the thread that asks
    // The slot handed out before this one stays as it is.
    const size_t count =
        !reader_->batched()
            ? 1
            : std::min({ZipBatchReader::kBatch, slots_.size() - 1, names_.size() - index});
    batchNames_.resize(ZipBatchReader::kBatch);
    std::array<ZipDirectory*, ZipBatchReader::kBatch> directories{};
    std::array<Status, ZipBatchReader::kBatch> statuses;
    for (size_t i = 0; i < count; ++i) {
        batchNames_[i].assign(names_[index + i]);
        directories[i] = &slots_[(index + i) % slots_.size()].directory;
    }
    reader_->Read(batchNames_.data(), directories.data(), statuses.data(), count);
    for (size_t i = 0; i < count; ++i)
        slots_[(index + i) % slots_.size()].status = std::move(statuses[i]);
    readEnd_ = index + count;
}

size_t ZipDirectoryReadAhead::Completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
}

const ZipDirectory& ZipDirectoryReadAhead::Next(Status& status) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    const size_t index = next_++;
    if (index >= names_.size()) {
        status = Status(StatusCode::NotFound);
        return none_;
    }
    Slot& slot = slots_[index % slots_.size()];
    if (workers_.empty()) {
        lock.unlock();
        if (index >= readEnd_)
            ReadFrom(index);
        status = slot.status;
        return slot.directory;
    }
    // The directory handed out last is done with: its slot may be filled again, or what it
    // was kept in goes.
    if (index > 0 && IsEarly(index - 1)) {
        earlyHeld_ -= sizeof(Early) + early_.front().kept.records.size();
        early_.pop_front();
        ++earlyGone_;
        // The last of them: no worker keeps anything any more (none is read aside once the
        // consumer began), so their pieces go back at once.
        if (early_.empty())
            for (const std::unique_ptr<HugePieces>& kept : keptBytes_)
                kept->Release();
    } else if (index > 0) {
        slots_[(index - 1) % slots_.size()].ready = false;
    }
    released_ = index;
    if (waitingWorkers_ > 0 && claimed_ + slots_.size() / 2 < released_ + slots_.size())
        roomChanged_.notify_all();
    if (!Ready(index)) {
        consumerWaiting_ = true;
        readyChanged_.wait(lock, [this] { return ConsumerMayGoOn(); });
        consumerWaiting_ = false;
    }
    if (!IsEarly(index)) {
        status = slot.status;
        return slot.directory;
    }
    // Workers only add behind it, which leaves it where it is.
    const Early& early = early_.front();
    lock.unlock();
    status = early.status;
    const Status walked = restored_.Restore(early.kept);
    if (!walked && status)
        status = Status(walked.code(), std::string(names_[index]));
    return restored_;
}

} // namespace qm
