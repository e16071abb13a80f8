/* The floor of a collection scan (floor.c), callable from the C++ benchmarks. */
#ifndef QM_BENCH_FLOOR_H
#define QM_BENCH_FLOOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct floor_result {
    long zips;
    long entries;
    uint32_t crcs; /* every entry's CRC-32 xor-ed, so the walk cannot be left out */
};

/* Lists every zip of the folder (with `recursive`, of its sub-folders too) and walks its
   central directory, adding to `result`. */
void floor_scan(const char* folder, int recursive, struct floor_result* result);

#ifdef __cplusplus
}
#endif

#endif
