/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The floor of a collection scan: the least work that lists every zip of a folder. It reads
   the folder, and for each zip opens it, reads its tail (the last 4 KiB, where the end record
   and, for an ordinary zip, the whole central directory are), reads the directory when the
   tail does not hold it, walks the entries and closes it, each with a system call of its own.
   The scan benchmarks measure against it in the same run.

   Built into the benchmarks as floor_scan(); with FLOOR_MAIN it is the program
   "floor FOLDER [-r] [--tail BYTES] [--uring]" that prints the zips and entries it found. A
   smaller tail reads less of a cold disk when the directory is small, and reads the directory
   separately when it is not. With --uring (where built with liburing) it makes the same reads
   through io_uring, sixteen zips to a system call, as the scan does. */
#include "floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef FLOOR_URING
#include <liburing.h>
#endif

enum { END_RECORD = 22, END_WINDOW = 22 + 65535 };

size_t floor_tail = 4096;

static uint32_t le16(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}
static uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

static unsigned char* buffer;
static size_t capacity;

static unsigned char* room(size_t size) {
    if (size > capacity) {
        free(buffer);
        capacity = size;
        buffer = malloc(capacity);
    }
    return buffer;
}

/* Reads [offset, offset + size) into the buffer; 0 when the file would not give it. */
static int read_at(int fd, size_t size, off_t offset) {
    return pread(fd, room(size), size, offset) == (ssize_t)size;
}

/* Walks the directory of an open zip of `size` bytes; with `have_tail`, the buffer holds its
   first read already. */
static void walk_open(int fd, size_t size, int have_tail, struct floor_result* result) {
    if (size >= END_RECORD) {
        size_t tail = size < floor_tail ? size : floor_tail;
        long end = -1;
        if (have_tail || read_at(fd, tail, (off_t)(size - tail))) {
            for (long i = (long)tail - END_RECORD; i >= 0; --i)
                if (le32(buffer + i) == 0x06054b50) {
                    end = i;
                    break;
                }
            if (end < 0 && tail < size) {
                /* A comment hides the end record further back: read all it may hide behind. */
                tail = size < END_WINDOW ? size : END_WINDOW;
                if (read_at(fd, tail, (off_t)(size - tail)))
                    for (long i = (long)tail - END_RECORD; i >= 0; --i)
                        if (le32(buffer + i) == 0x06054b50) {
                            end = i;
                            break;
                        }
            }
        }
        if (end >= 0) {
            size_t end_at = size - tail + (size_t)end;
            uint32_t count = le16(buffer + end + 10), length = le32(buffer + end + 12);
            if (length <= end_at) {
                size_t start = end_at - length;
                const unsigned char* directory = NULL;
                if (start >= size - tail)
                    directory = buffer + (start - (size - tail));
                else if (read_at(fd, length, (off_t)start))
                    directory = buffer;
                size_t p = 0;
                uint32_t walked = 0;
                while (directory && walked < count && p + 46 <= length &&
                       le32(directory + p) == 0x02014b50) {
                    result->crcs ^= le32(directory + p + 16);
                    p += 46 + le16(directory + p + 28) + le16(directory + p + 30) +
                         le16(directory + p + 32);
                    ++walked;
                }
                result->entries += walked;
                ++result->zips;
            }
        }
    }
}

static void walk_zip(int folder, const char* name, struct floor_result* result) {
    int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return;
    if (fstat(fd, &st) == 0)
        walk_open(fd, (size_t)st.st_size, 0, result);
    close(fd);
}

#ifdef FLOOR_URING
/* The same for many zips at once through io_uring: one system call for a batch's opens, one
   for their tails, one for their closes (made with the next batch's opens), an fstat each;
   any further read is an ordinary one. */
enum { BATCH = 16 };
static struct io_uring ring;
static int ring_ready;
static unsigned pending_closes;
static unsigned char tails[BATCH][8192];

static void exchange(unsigned wanted, int* results) {
    unsigned got = 0;
    while (got < wanted || io_uring_sq_ready(&ring) > 0) {
        if (io_uring_submit_and_wait(&ring, wanted - got) < 0)
            continue;
        struct io_uring_cqe* cqe;
        unsigned head, seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            if (cqe->user_data == ~0ull) {
                --pending_closes;
            } else {
                results[cqe->user_data] = cqe->res;
                ++got;
            }
        }
        io_uring_cq_advance(&ring, seen);
    }
}

/* Waits for the closes still under way. */
static void drain(void) {
    int none[1];
    exchange(0, none);
    while (pending_closes > 0) {
        if (io_uring_submit_and_wait(&ring, 1) < 0)
            continue;
        struct io_uring_cqe* cqe;
        unsigned head, seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            if (cqe->user_data == ~0ull)
                --pending_closes;
        }
        io_uring_cq_advance(&ring, seen);
    }
}

static void walk_batch(int folder, char** names, int n, struct floor_result* result) {
    int fds[BATCH], stats[BATCH], reads[BATCH];
    for (int i = 0; i < n; ++i) {
        struct io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_openat(sqe, folder, names[i], O_RDONLY | O_CLOEXEC, 0);
        sqe->user_data = (uint64_t)i;
    }
    exchange((unsigned)n, fds);
    /* fstat each: statx through the ring goes to the kernel's worker threads. */
    size_t sizes[BATCH];
    unsigned wanted = 0;
    for (int i = 0; i < n; ++i) {
        struct stat st;
        reads[i] = -1;
        stats[i] = fds[i] >= 0 && fstat(fds[i], &st) == 0 ? 0 : -1;
        if (stats[i] < 0)
            continue;
        sizes[i] = (size_t)st.st_size;
        if (sizes[i] < END_RECORD)
            continue;
        size_t tail = sizes[i] < floor_tail ? sizes[i] : floor_tail;
        if (tail > sizeof tails[i])
            continue;
        struct io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_read(sqe, fds[i], tails[i], (unsigned)tail, sizes[i] - tail);
        sqe->user_data = (uint64_t)i;
        ++wanted;
    }
    exchange(wanted, reads);
    for (int i = 0; i < n; ++i) {
        if (fds[i] < 0)
            continue;
        if (stats[i] >= 0) {
            size_t size = sizes[i], tail = size < floor_tail ? size : floor_tail;
            int have = reads[i] >= 0 && (size_t)reads[i] == tail;
            if (have)
                memcpy(room(tail), tails[i], tail);
            walk_open(fds[i], size, have, result);
        }
        struct io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_close(sqe, fds[i]);
        sqe->user_data = ~0ull;
        ++pending_closes;
    }
}
#endif

int floor_uring = 0;

static int is_zip(const char* name) {
    size_t n = strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".zip") == 0;
}

void floor_scan(const char* path, int recursive, struct floor_result* result) {
    DIR* dir = opendir(path);
    if (!dir)
        return;
#ifdef FLOOR_URING
    if (floor_uring && !ring_ready) {
        if (io_uring_queue_init(2 * BATCH, &ring, 0) != 0) {
            fprintf(stderr, "floor: no io_uring here\n");
            exit(1);
        }
        ring_ready = 1;
    }
    char* batch[BATCH];
    int batched = 0;
#endif
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        if (e->d_type == DT_DIR) {
            if (recursive) {
                char sub[4096];
                snprintf(sub, sizeof sub, "%s/%s", path, e->d_name);
                floor_scan(sub, recursive, result);
            }
        } else if (is_zip(e->d_name)) {
#ifdef FLOOR_URING
            if (floor_uring) {
                batch[batched++] = strdup(e->d_name);
                if (batched == BATCH) {
                    walk_batch(dirfd(dir), batch, batched, result);
                    while (batched > 0)
                        free(batch[--batched]);
                }
                continue;
            }
#endif
            walk_zip(dirfd(dir), e->d_name, result);
        }
    }
#ifdef FLOOR_URING
    if (batched > 0)
        walk_batch(dirfd(dir), batch, batched, result);
    while (batched > 0)
        free(batch[--batched]);
    if (ring_ready)
        drain();
#endif
    closedir(dir);
}

#ifdef FLOOR_MAIN
int main(int argc, char** argv) {
    struct floor_result result = {0, 0, 0};
    const char* folder = NULL;
    int recursive = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-r") == 0)
            recursive = 1;
        else if (strcmp(argv[i], "--uring") == 0)
            floor_uring = 1;
        else if (strcmp(argv[i], "--tail") == 0 && i + 1 < argc)
            floor_tail = (size_t)strtoul(argv[++i], NULL, 10);
        else
            folder = argv[i];
    }
    if (!folder || floor_tail < END_RECORD) {
        fprintf(stderr, "usage: floor FOLDER [-r] [--tail BYTES] [--uring]\n");
        return 2;
    }
    floor_scan(folder, recursive, &result);
    printf("%ld zips, %ld entries, crcs %08x\n", result.zips, result.entries,
           (unsigned)result.crcs);
    return 0;
}
#endif
