#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the directories of many zips of one folder: ZipFolder opens each by its name within
// the folder held open; ZipDirectoryReadAhead reads them on worker threads ahead of their
// use and hands them out strictly in the order given, each exactly as a read of its own
// would have found it. A scan matches one zip while the next ones are being read.
#include "util/HugePieces.h"
#include "util/PathList.h"
#include "util/Status.h"
#include "zip/ZipDirectory.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

class ZipBatchReader;

class ZipFolder {
public:
    // `folder` as the zip list holds it: ending in a separator, or empty for the current
    // folder. Opened once; should it not open, every zip is read by its whole path.
    explicit ZipFolder(std::string folder);
    ~ZipFolder();
    ZipFolder(const ZipFolder&) = delete;
    ZipFolder& operator=(const ZipFolder&) = delete;

    // Reads the directory of the zip named `name` below the folder (folder + name).
    Status Read(ZipDirectory& directory, const std::string& name) const;
    const std::string& path() const { return folder_; }
    // The folder held open, or -1 (then every zip is read by its whole path).
    int fd() const { return fd_; }

private:
    std::string folder_;
    int fd_ = -1;
};

class ZipDirectoryReadAhead {
public:
    static constexpr size_t kDefaultDepth = 64;

    // Starts `workers` threads reading the directories of `names` below `folder`, at most
    // `depth` ahead of the one handed out last. The names' texts stay as they are until the
    // read-ahead is destroyed. Without threads (none could be started, or `workers` is 0)
    // each is read when it is asked for, with the next ones in a row where the system reads
    // many zips in one call (ZipBatchReader).
    ZipDirectoryReadAhead(const ZipFolder& folder, const std::vector<std::string_view>& names,
                          int workers = 2, size_t depth = kDefaultDepth);
    // The same over a list that outlives the read-ahead, without a copy. Until the first
    // directory is asked for, the workers read on past `depth`, holding what they found in
    // at most about `earlyBytes`: the reading need not wait for what the consumer waits for.
    ZipDirectoryReadAhead(const ZipFolder& folder, const PathList& names, int workers = 2,
                          size_t depth = kDefaultDepth, size_t earlyBytes = 0);
    // Stops the workers, waiting for the reads they are in.
    ~ZipDirectoryReadAhead();
    ZipDirectoryReadAhead(const ZipDirectoryReadAhead&) = delete;
    ZipDirectoryReadAhead& operator=(const ZipDirectoryReadAhead&) = delete;

    // The directory of the next name, in the order given, and in `status` how its read went;
    // waits until it is read. Valid until the next call. Past the last name: no entries,
    // NotFound.
    const ZipDirectory& Next(Status& status);

    // Reads finished so far.
    size_t Completed();

private:
    struct Slot {
        ZipDirectory directory;
        Status status;
        size_t index = 0;
        bool ready = false;
    };
    // A directory read past the ring before the consumer began, held small: its records in
    // the reading worker's pieces, or in `own` when those had no room.
    struct Early {
        ZipDirectory::Kept kept;
        std::vector<unsigned char> own;
        Status status;
        bool ready = false;
    };

    ZipDirectoryReadAhead(const ZipFolder& folder, PathList own, int workers, size_t depth,
                          size_t earlyBytes, bool owned, const PathList* names = nullptr);
    void Work(HugePieces& keptBytes);
    // Without workers: reads the directory of name `index`, and the next ones with it.
    void ReadFrom(size_t index);
    // Whether a worker may take the next name now, or must wait for the consumer.
    bool RoomForNext() const;
    bool IsEarly(size_t index) const { return index >= slots_.size() && index < earlyEnd_; }
    bool Ready(size_t index) const;
    // Whether the directory Next waits for is ready, and a good many after it.
    bool ConsumerMayGoOn() const;

    const ZipFolder& folder_;
    PathList ownNames_;
    const PathList& names_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable readyChanged_; // a slot was filled
    std::condition_variable roomChanged_;  // the consumer moved on, or stop
    size_t claimed_ = 0;                   // names taken by workers so far
    size_t next_ = 0;                      // the name whose directory Next hands out next
    size_t released_ = 0;                  // names whose directories the consumer is done with
    size_t completed_ = 0;                 // reads finished
    bool stop_ = false;
    bool started_ = false;                               // Next was called
    std::vector<std::unique_ptr<HugePieces>> keptBytes_; // one for each worker
    std::deque<Early> early_;      // for the names from slots_.size() + earlyGone_ on, in order
    size_t earlyGone_ = 0;         // early directories handed out and let go
    size_t earlyEnd_ = 0;          // the names read early end here (none below the ring's)
    size_t earlyBudget_ = 0;       // bytes the early directories may take
    size_t earlyHeld_ = 0;         // bytes they take
    ZipDirectory restored_;        // the early directory Next handed out last
    int waitingWorkers_ = 0;       // workers waiting for room
    bool consumerWaiting_ = false; // Next waiting for a read
    ZipDirectory none_;            // what Next gives past the last name
    // Without workers, Next reads the names itself, the next ones in a row with it where
    // they can be read many at a time, into the slots after its own; read up to here.
    std::unique_ptr<ZipBatchReader> reader_;
    std::vector<std::string> batchNames_;
    size_t readEnd_ = 0;
};

} // namespace qm
