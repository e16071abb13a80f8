// SPDX-License-Identifier: GPL-3.0-or-later
#include "zip/ZipBatchReader.h"

#include "zip/FileOps.h"
#include "zip/ZipDirectoryReadAhead.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#ifdef QM_HAVE_URING
#include <liburing.h>

#include <array>
#endif

namespace qm {

#ifdef QM_HAVE_URING

namespace {

// What a completion is for (above 32 bits) and which zip of the batch (below).
enum Kind : uint64_t { kOpen = 1, kRead = 2, kClose = 3 };

uint64_t Tag(Kind kind, size_t index) {
    return static_cast<uint64_t>(kind) << 32 | index;
}

} // namespace

struct ZipBatchReader::Ring {
    io_uring ring{};
    size_t pendingCloses = 0; // closes submitted whose completions were not taken yet
    // What the batch found of each zip.
    struct Zip {
        bool batched = false; // opened at the folder through the ring
        int fd = -1;
        int openError = 0;
        int statError = 0;
        mode_t mode = 0;
        uint64_t size = 0;
        std::vector<unsigned char> tail; // room kept from batch to batch
        bool tailRead = false;
    };
    std::array<Zip, kBatch> zips;

    // Submits what was prepared and takes completions until `wanted` of it came; those of
    // earlier closes are taken on the way, and all of them when `drain`. False when the
    // ring failed: requests may then still be under way into this memory.
    template <typename Take> bool Exchange(size_t wanted, Take&& take, bool drain = false) {
        size_t got = 0;
        for (int busy = 0;
             got < wanted || io_uring_sq_ready(&ring) > 0 || (drain && pendingCloses > 0);) {
            const size_t waitFor = got < wanted ? wanted - got : drain ? pendingCloses : 0;
            const int ret = io_uring_submit_and_wait(&ring, static_cast<unsigned>(waitFor));
            if (ret < 0) {
                if (ret == -EINTR || ((ret == -EAGAIN || ret == -EBUSY) && ++busy < 1000))
                    continue;
                return false;
            }
            io_uring_cqe* cqe;
            unsigned head;
            unsigned seen = 0;
            io_uring_for_each_cqe(&ring, head, cqe) {
                ++seen;
                const uint64_t data = io_uring_cqe_get_data64(cqe);
                if (data >> 32 == kClose) {
                    pendingCloses -= pendingCloses > 0;
                } else {
                    take(static_cast<size_t>(data & 0xffffffffu), cqe->res);
                    ++got;
                }
            }
            io_uring_cq_advance(&ring, seen);
        }
        return true;
    }
};

ZipBatchReader::ZipBatchReader(const ZipFolder& folder) : folder_(folder) {
    // QUILLMARK_NO_IO_URING=1 reads each zip on its own, as a system without io_uring does.
    const char* off = std::getenv("QUILLMARK_NO_IO_URING");
    if (folder.fd() < 0 || !SystemFileOpsInPlace() || (off && *off && *off != '0'))
        return;
    auto ring = std::make_unique<Ring>();
    // One thread submits and takes the completions, when it asks for them.
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init_params(2 * kBatch, &ring->ring, &params) < 0) {
        params = {}; // a kernel before 6.1
        if (io_uring_queue_init_params(2 * kBatch, &ring->ring, &params) < 0)
            return;
    }
    // A kernel with io_uring but without these (before 5.6) would fail every open.
    io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring);
    const bool able = probe && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                      io_uring_opcode_supported(probe, IORING_OP_READ) &&
                      io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe)
        io_uring_free_probe(probe);
    if (!able) {
        io_uring_queue_exit(&ring->ring);
        return;
    }
    ring_ = std::move(ring);
}

ZipBatchReader::~ZipBatchReader() {
    if (!ring_)
        return;
    ring_->Exchange(
        0, [](size_t, int) {}, true);
    io_uring_queue_exit(&ring_->ring);
}

void ZipBatchReader::Read(const std::string* names, ZipDirectory* const* directories,
                          Status* statuses, size_t count) {
    if (!ring_ || count > kBatch || !SystemFileOpsInPlace())
        return ReadEach(names, directories, statuses, count);
    Ring& r = *ring_;
    io_uring* ring = &r.ring;
    // Only the names ZipFolder::Read opens at the folder; the others are read as it reads them.
    size_t opens = 0;
    for (size_t i = 0; i < count; ++i) {
        Ring::Zip& zip = r.zips[i];
        zip.fd = -1;
        zip.openError = zip.statError = 0;
        zip.mode = 0;
        zip.size = 0;
        zip.tailRead = false;
        io_uring_sqe* sqe =
            names[i].empty() || names[i][0] == '/' ? nullptr : io_uring_get_sqe(ring);
        zip.batched = sqe != nullptr;
        if (!sqe)
            continue;
        io_uring_prep_openat(sqe, folder_.fd(), names[i].c_str(), ZipDirectory::kOpenFlags, 0);
        io_uring_sqe_set_data64(sqe, Tag(kOpen, i));
        ++opens;
    }
    bool working = r.Exchange(opens, [&](size_t i, int res) {
        if (res >= 0)
            r.zips[i].fd = res;
        else
            r.zips[i].openError = -res;
    });

    // Sizes by fstat: statx through the ring would be handed to the kernel's worker
    // threads, which costs more than the calls it saves.
    for (size_t i = 0; working && i < count; ++i) {
        Ring::Zip& zip = r.zips[i];
        if (!zip.batched || zip.fd < 0)
            continue;
        struct stat st;
        if (::fstat(zip.fd, &st) != 0) {
            zip.statError = errno;
        } else {
            zip.mode = st.st_mode;
            zip.size = static_cast<uint64_t>(st.st_size);
        }
    }

    size_t reads = 0;
    for (size_t i = 0; working && i < count; ++i) {
        Ring::Zip& zip = r.zips[i];
        // A file of fewer than four bytes is no zip without a read.
        if (!zip.batched || zip.fd < 0 || zip.statError != 0 || !S_ISREG(zip.mode) || zip.size < 4)
            continue;
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        if (!sqe)
            continue;
        const uint64_t start = ZipDirectory::FirstReadStart(zip.size);
        zip.tail.resize(static_cast<size_t>(zip.size - start));
        io_uring_prep_read(sqe, zip.fd, zip.tail.data(), static_cast<unsigned>(zip.tail.size()),
                           start);
        io_uring_sqe_set_data64(sqe, Tag(kRead, i));
        ++reads;
    }
    // Anything but the whole tail (an error, a file that shrank) is read once more by the
    // directory itself, which then finds what a read of its own finds.
    working = working && r.Exchange(reads, [&](size_t i, int res) {
        r.zips[i].tailRead = res >= 0 && static_cast<size_t>(res) == r.zips[i].tail.size();
    });

    if (!working) {
        // Never seen: requests may still be under way into the ring's memory, so it is let
        // be for the rest of the process, and this batch is read again the ordinary way.
        for (size_t i = 0; i < count; ++i)
            if (r.zips[i].fd >= 0)
                ::close(r.zips[i].fd);
        (void)ring_.release();
        return ReadEach(names, directories, statuses, count);
    }

    for (size_t i = 0; i < count; ++i) {
        Ring::Zip& zip = r.zips[i];
        if (!zip.batched) {
            statuses[i] = folder_.Read(*directories[i], names[i]);
            continue;
        }
        statuses[i] =
            directories[i]->ReadMeasured(zip.fd, names[i], zip.openError, zip.statError, zip.mode,
                                         zip.size, zip.tailRead ? &zip.tail : nullptr);
    }
    // Closed with the next batch's opens; their completions are taken then.
    for (size_t i = 0; i < count; ++i) {
        const int fd = r.zips[i].fd;
        if (fd < 0)
            continue;
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        if (!sqe) {
            ::close(fd);
            continue;
        }
        io_uring_prep_close(sqe, fd);
        io_uring_sqe_set_data64(sqe, Tag(kClose, i));
        ++r.pendingCloses;
    }
}

#else

struct ZipBatchReader::Ring {};

ZipBatchReader::ZipBatchReader(const ZipFolder& folder) : folder_(folder) {}

ZipBatchReader::~ZipBatchReader() = default;

void ZipBatchReader::Read(const std::string* names, ZipDirectory* const* directories,
                          Status* statuses, size_t count) {
    ReadEach(names, directories, statuses, count);
}

#endif

void ZipBatchReader::ReadEach(const std::string* names, ZipDirectory* const* directories,
                              Status* statuses, size_t count) {
    for (size_t i = 0; i < count; ++i)
        statuses[i] = folder_.Read(*directories[i], names[i]);
}

} // namespace qm
