#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Deep verification: reads every entry's data as an unpacker would and checks it against the
// central directory, to find zips whose contents rotted while their directories still look
// whole (a flipped bit, a download cut short inside an entry, a local header that disagrees).
//
// Every zip's data is read once, front to back: the local headers walked as extraction walks
// them (LocalHeaderWalk) and the data unpacked through the same inflate path (EntryInflater),
// so that verification and extraction give one verdict on every entry. Entries that fit the
// in-memory limit are inflated whole with libdeflate; larger ones stream (ISA-L, or zlib), so
// a job never holds more than about twice the limit, whatever the zip claims.
#include "util/Status.h"
#include "zip/ZipInflate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class StopRequest;

struct VerifyProblem {
    std::string entry; // the entry's name as stored; empty for the zip as a whole
    VerifyProblemKind kind = VerifyProblemKind::Unreadable;
    std::string detail; // what was found, for the reader ("directory 1A2B3C4D, data 00000000")
    size_t index = 0;   // the entry's place in the directory

    // The kind's text with the detail in brackets.
    std::string Text() const;
};

struct ZipVerifyResult {
    std::vector<VerifyProblem> problems; // in directory order
    uint64_t entries = 0;                // entries in the directory
    uint64_t bytes = 0;                  // bytes read from the file
    // Stopped before the zip was read through: no verdict on it.
    bool stopped = false;

    // Any problem other than an entry that could not be checked.
    bool Damaged() const;
};

struct ZipDirectoryEntry;

// Sees the unpacked data of the entries it asks for, and may add problems once an entry's
// data proved whole, of the right size and CRC-32.
class VerifyEntryHook {
public:
    virtual ~VerifyEntryHook() = default;
    // Before an entry's data is read; true when the hook wants to see it.
    virtual bool Wants(const ZipDirectoryEntry& entry) = 0;
    // The entry's unpacked data, piece by piece, in order.
    virtual void Data(const unsigned char* data, size_t size) = 0;
    // The data was sound.
    virtual void Check(const ZipDirectoryEntry& entry, std::vector<VerifyProblem>& problems) = 0;
};

// What one verifying thread reuses from zip to zip: its buffers and its decompressor.
class ZipVerifier {
public:
    // Entries and zips up to `inMemoryLimit` bytes are read and unpacked whole.
    static constexpr uint64_t kDefaultInMemoryLimit = EntryInflater::kDefaultInMemoryLimit;

    explicit ZipVerifier(uint64_t inMemoryLimit = kDefaultInMemoryLimit);
    ~ZipVerifier();
    ZipVerifier(const ZipVerifier&) = delete;
    ZipVerifier& operator=(const ZipVerifier&) = delete;

    ZipVerifyResult Verify(const std::string& path, VerifyEntryHook* hook = nullptr);

    // Verify stops between entries and inside a long entry when `stop` (may be null) is
    // requested; its result then says it was stopped.
    void SetStop(const StopRequest* stop);
    // Large entries are inflated in `parts` pieces at once (see EntryInflater::SetParts).
    void SetInflateParts(int parts, uint64_t from = EntryInflater::kDefaultPartsFrom);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Verifies one zip with fresh buffers.
ZipVerifyResult VerifyZip(const std::string& path);

// Verifies `paths` on `jobs` threads (at least one) and hands each result to `done` on the
// calling thread, in the order of `paths`, as soon as it and every one before it are ready.
// `hookOf(index)`, when given, is the hook of that zip (or nullptr), called on the thread
// that verifies it. When `stop` is requested no more results are handed over; returns how
// many were.
size_t VerifyZips(const std::vector<std::string>& paths, int jobs,
                  const std::function<void(size_t index, ZipVerifyResult& result)>& done,
                  const std::function<VerifyEntryHook*(size_t index)>& hookOf = {},
                  const StopRequest* stop = nullptr);

} // namespace qm
