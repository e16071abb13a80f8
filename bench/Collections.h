#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark collections of 2,000 and 20,000 zips, written once beside the benchmark
// programs (bench/collections, about 330 MB) and kept for later runs; and what the
// collection benchmarks measure besides time.
#include "Generator.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qm::bench {

inline constexpr int kLargest = 20000;

std::filesystem::path CollectionsFolder();
// The folder of the collection of `zips` zips (2000 or 20000).
std::string Folder(int zips);
// The zips of the largest collection, in the order written (their games are the catalogue's);
// the smaller one holds the first of them, linked. Writes them when they are not there yet.
std::vector<GeneratedZip> WriteOrReadCollections();

// The collection of 100,000 zips: the 20,000 (linked) and 80,000 more of the same seed.
// Written when it is not there yet.
inline constexpr int kHundredThousand = 100000;
void WriteHundredThousand();
// The DAT file of a collection (2000, 20000 or 100000 zips) as the catalogue job writes it,
// beside the collections; written when it is not there yet.
std::string CollectionDat(int zips);
// The folder holding one large zip alone (large.zip, about 315 MB: a 256 MiB and a 64 MiB
// deflated entry of bytes that deflate shrinks little); written when it is not there yet.
std::string LargeZipFolder();
inline constexpr uint64_t kLargeEntrySizes[] = {256u << 20, 64u << 20};
// The bytes of the large zip's entries, piece by piece, as they were written.
void LargeEntryBytes(int entry, uint64_t offset, unsigned char* out, size_t size);

// Bytes this process made the disk read, as the kernel counts them.
uint64_t DiskBytesRead();
// Empties the page cache; false where that is not allowed (not root).
bool DropCaches();
// CPU seconds of the whole process, every thread.
double CpuSeconds();

// One timed pass of a measure, kept for the table a benchmark program prints at the end.
struct Pass {
    double wall = 0, cpu = 0, megabytes = 0;
    double resident = 0; // peak resident size in MiB, where the measure knows it
};
// Every pass of every measure, by the measure's name.
std::map<std::string, std::vector<Pass>>& Passes();
// The median of one field over the passes of `name`; 0 when there are none.
double MedianOf(const std::string& name, double Pass::*field);

// The main of a collection benchmark: registers the measures, runs them with their
// repetitions taking turns (so that a busy moment of the machine falls on all), then prints
// the table of medians. Returns the exit status.
int RunMeasures(int argc, char** argv, void (*registerMeasures)(), void (*printTable)());

} // namespace qm::bench
