#include "Collections.h"

#include "zip/ZipReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::bench {

fs::path CollectionsFolder() {
    return fs::canonical("/proc/self/exe").parent_path() / "collections";
}

std::string Folder(int zips) {
    return (CollectionsFolder() / ("zips-" + std::to_string(zips))).string();
}

std::vector<GeneratedZip> WriteOrReadCollections() {
    const fs::path marker = CollectionsFolder() / "complete";
    std::vector<qm::bench::GeneratedZip> zips;
    if (!fs::exists(marker)) {
        fs::remove_all(CollectionsFolder());
        qm::bench::GeneratorOptions options;
        options.zipCount = kLargest;
        options.seed = 13;
        std::fprintf(stderr, "writing %d zips to %s ...\n", kLargest, Folder(kLargest).c_str());
        zips = qm::bench::GenerateCollection(Folder(kLargest), options);
        fs::create_directories(Folder(2000));
        for (int i = 0; i < 2000; ++i)
            fs::create_hard_link(zips[static_cast<size_t>(i)].path,
                                 Folder(2000) + "/" + zips[static_cast<size_t>(i)].relativePath);
        std::ofstream list(CollectionsFolder() / "order");
        for (const auto& zip : zips)
            list << zip.relativePath << "\n";
        std::ofstream(marker) << "written\n";
        return zips;
    }
    // Written before: the order from the list, the entries from the zips themselves.
    std::ifstream list(CollectionsFolder() / "order");
    qm::ZipReader reader;
    qm::ZipEntryInfo info;
    for (std::string name; std::getline(list, name);) {
        qm::bench::GeneratedZip zip;
        zip.relativePath = name;
        zip.path = Folder(kLargest) + "/" + name;
        if (!reader.Open(zip.path))
            throw std::runtime_error("cannot read " + zip.path);
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            reader.GetStoredEntryInfo(info);
            zip.entries.push_back({info.name, static_cast<uint32_t>(info.uncompressedSize),
                                   info.crc, info.dosDateTime});
        }
        zips.push_back(std::move(zip));
    }
    return zips;
}

uint64_t DiskBytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "read_bytes:")
            return value;
    return 0;
}

bool DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::map<std::string, std::vector<Pass>>& Passes() {
    static std::map<std::string, std::vector<Pass>> passes;
    return passes;
}

double MedianOf(const std::string& name, double Pass::*field) {
    std::vector<double> values;
    for (const Pass& pass : Passes()[name])
        values.push_back(pass.*field);
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int RunMeasures(int argc, char** argv, void (*registerMeasures)(), void (*printTable)()) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    registerMeasures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}

} // namespace qm::bench
