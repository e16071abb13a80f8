/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The floor of a collection scan (floor.c), callable from the C++ benchmarks. */
#ifndef QM_BENCH_FLOOR_H
#define QM_BENCH_FLOOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct floor_result {
    long zips;
    long entries;
    uint32_t crcs; /* every entry's CRC-32 xor-ed, so the walk cannot be left out */
};

/* How much of each zip's end the floor reads first (4096 unless set). */
extern size_t floor_tail;

/* Whether the program reads through io_uring (--uring; not in the benchmarks' own copy). */
extern int floor_uring;

/* Lists every zip of the folder (with `recursive`, of its sub-folders too) and walks its
   central directory, adding to `result`. */
void floor_scan(const char* folder, int recursive, struct floor_result* result);

#ifdef __cplusplus
}
#endif

#endif
