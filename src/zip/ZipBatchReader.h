#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the directories of many zips of one folder at once. A zip's directory costs four
// system calls (open, fstat, the read of its tail, close), and on many machines entering
// the kernel costs more than the work done there: through io_uring a batch of zips takes
// one call for their opens, one for their tails and one for their closes, besides an fstat
// each. What each zip then holds is decided by ZipDirectory as for a read of its own, and
// any further read it needs is an ordinary one. Where the system has no io_uring (an old
// kernel, a sandbox that forbids it), in a build without liburing, or while a test has put
// other FileOps in place, each zip is read on its own.
#include "util/Status.h"
#include "zip/ZipDirectory.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class ZipFolder;

class ZipBatchReader {
public:
    // Zips read in one batch at most.
    static constexpr size_t kBatch = 16;

    // Sets up the reading of zips below `folder`; one thread uses it.
    explicit ZipBatchReader(const ZipFolder& folder);
    ~ZipBatchReader();
    ZipBatchReader(const ZipBatchReader&) = delete;
    ZipBatchReader& operator=(const ZipBatchReader&) = delete;

    // Whether zips are read many at a time (otherwise each on its own).
    bool batched() const { return ring_ != nullptr; }

    // Reads the directory of the zip named names[i] below the folder into *directories[i],
    // statuses[i] how it went, exactly as folder.Read(*directories[i], names[i]) would, for
    // the first `count` (at most kBatch).
    void Read(const std::string* names, ZipDirectory* const* directories, Status* statuses,
              size_t count);

private:
    struct Ring;
    void ReadEach(const std::string* names, ZipDirectory* const* directories, Status* statuses,
                  size_t count);

    const ZipFolder& folder_;
    std::unique_ptr<Ring> ring_;
};

} // namespace qm
