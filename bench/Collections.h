#pragma once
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

// Bytes this process made the disk read, as the kernel counts them.
uint64_t DiskBytesRead();
// Empties the page cache; false where that is not allowed (not root).
bool DropCaches();
// CPU seconds of the whole process, every thread.
double CpuSeconds();

// One timed pass of a measure, kept for the table a benchmark program prints at the end.
struct Pass {
    double wall = 0, cpu = 0, megabytes = 0;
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
