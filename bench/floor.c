/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The floor of a collection scan: the least work that lists every zip of a folder. It reads
   the folder, and for each zip opens it, reads its tail (the last 4 KiB, where the end record
   and, for an ordinary zip, the whole central directory are), reads the directory when the
   tail does not hold it, walks the entries and closes it. No program can list the zips with
   less: the scan benchmarks measure against it in the same run.

   Built into the benchmarks as floor_scan(); with FLOOR_MAIN it is the program
   "floor FOLDER [-r] [--tail BYTES]" that prints the zips and entries it found. A smaller
   tail reads less of a cold disk when the directory is small, and reads the directory
   separately when it is not. */
#include "floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

static void walk_zip(int folder, const char* name, struct floor_result* result) {
    int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return;
    if (fstat(fd, &st) == 0 && st.st_size >= END_RECORD) {
        size_t size = (size_t)st.st_size;
        size_t tail = size < floor_tail ? size : floor_tail;
        long end = -1;
        if (read_at(fd, tail, (off_t)(size - tail))) {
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
    close(fd);
}

static int is_zip(const char* name) {
    size_t n = strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".zip") == 0;
}

void floor_scan(const char* path, int recursive, struct floor_result* result) {
    DIR* dir = opendir(path);
    if (!dir)
        return;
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
            walk_zip(dirfd(dir), e->d_name, result);
        }
    }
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
        else if (strcmp(argv[i], "--tail") == 0 && i + 1 < argc)
            floor_tail = (size_t)strtoul(argv[++i], NULL, 10);
        else
            folder = argv[i];
    }
    if (!folder || floor_tail < END_RECORD) {
        fprintf(stderr, "usage: floor FOLDER [-r] [--tail BYTES]\n");
        return 2;
    }
    floor_scan(folder, recursive, &result);
    printf("%ld zips, %ld entries, crcs %08x\n", result.zips, result.entries,
           (unsigned)result.crcs);
    return 0;
}
#endif
