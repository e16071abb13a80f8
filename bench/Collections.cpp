// SPDX-License-Identifier: GPL-3.0-or-later
#include "Collections.h"

#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "platform/ConsoleUi.h"
#include "zip/ZipReader.h"

#include <minizip/zip.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::bench {

// Resolves the running executable through /proc/self/exe, so the collections sit beside the
// benchmark binary whatever the working directory is; Linux only.
fs::path CollectionsFolder() {
    return fs::canonical("/proc/self/exe").parent_path() / "collections";
}

std::string Folder(int zips) {
    return (CollectionsFolder() / ("zips-" + std::to_string(zips))).string();
}

std::vector<GeneratedZip> WriteOrReadCollections() {
    // The marker is written only after the zips, the links and the order list, so a run stopped
    // midway finds no marker and starts over from an emptied folder.
    const fs::path marker = CollectionsFolder() / "complete";
    std::vector<qm::bench::GeneratedZip> zips;
    if (!fs::exists(marker)) {
        fs::remove_all(CollectionsFolder());
        qm::bench::GeneratorOptions options;
        options.zipCount = kLargest;
        options.seed = 13;
        std::fprintf(stderr, "writing %d zips to %s ...\n", kLargest, Folder(kLargest).c_str());
        zips = qm::bench::GenerateCollection(Folder(kLargest), options);
        // The 2,000-zip collection is hard links to the first 2,000 zips of the large one: no
        // extra disk and the same bytes, but both folders must be on one filesystem.
        fs::create_directories(Folder(2000));
        for (int i = 0; i < 2000; ++i)
            fs::create_hard_link(zips[static_cast<size_t>(i)].path,
                                 Folder(2000) + "/" + zips[static_cast<size_t>(i)].relativePath);
        // One relative path per line in generation order; the read branch relies on it because a
        // directory listing does not come back in the order written.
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

void WriteHundredThousand() {
    const fs::path marker = CollectionsFolder() / "complete-100000";
    if (fs::exists(marker))
        return;
    // Makes sure the 20,000 zips exist first, since they are linked in below and not regenerated.
    WriteOrReadCollections();
    const std::string folder = Folder(kHundredThousand);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(Folder(kLargest)))
        fs::create_hard_link(entry.path(), folder + "/" + entry.path().filename().string());
    qm::bench::GeneratorOptions options;
    options.zipCount = kHundredThousand;
    options.seed = 13;
    // Same seed 13 as the 20,000: the generator replays the random draws of the first 20,000 zips
    // without writing them, so zips 20,001 to 100,000 continue where the smaller collection ends.
    options.unwritten = kLargest;
    std::fprintf(stderr, "writing %d more zips to %s ...\n", kHundredThousand - kLargest,
                 folder.c_str());
    GenerateCollection(folder, options);
    std::ofstream(marker) << "written\n";
}

std::string CollectionDat(int zips) {
    const std::string dat =
        (CollectionsFolder() / ("zips-" + std::to_string(zips) + ".dat")).string();
    if (fs::exists(dat))
        return dat;
    if (zips == kHundredThousand)
        WriteHundredThousand();
    else
        WriteOrReadCollections();
    // The job's target is the dat plus .new, renamed only after RunMakeDatJob succeeds, so a
    // failed run never leaves a dat that the exists check above would accept.
    const std::string job = dat + ".job";
    std::ofstream(job) << "<target>" << dat << ".new</target>\n<header>\nQuillmark (\n"
                       << "\tName:Bench " << zips << "\n\tDescription: the benchmark collection\n"
                       << "\tVersion: 1\n\tDate: 2024\n\tAuthor: bench\n\tHomepage: none\n"
                       << "\tComment: none\n)\n</header>\n<paths>\n"
                       << Folder(zips) << "/\n</paths>\n";
    qm::CMainApp app;
    qm::ConsoleUi ui;
    if (!qm::RunMakeDatJob(app, ui, job))
        throw std::runtime_error("cannot write " + dat);
    fs::rename(dat + ".new", dat);
    fs::remove(job);
    return dat;
}

// Each byte depends only on the entry number and its absolute offset, so any piece can be
// regenerated later, with any piece size, to check what was read back.
void LargeEntryBytes(int entry, uint64_t offset, unsigned char* out, size_t size) {
    // 181 byte values in a fixed pseudo-random order: Huffman codes of 7 to 8 bits and no
    // matches, the hardest kind of data for inflate, and about 94 % of its size deflated.
    for (size_t i = 0; i < size; ++i) {
        uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(entry);
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        out[i] = static_cast<unsigned char>(x % 181);
    }
}

std::string LargeZipFolder() {
    const fs::path folder = CollectionsFolder() / "large";
    const fs::path marker = CollectionsFolder() / "complete-large";
    if (fs::exists(marker))
        return folder.string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "large.zip").string();
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path);
    // Entries are streamed in 1 MiB pieces so only one piece is held in memory; both sizes are
    // whole MiB (256 and 64 pieces), so the last piece is always full.
    std::vector<unsigned char> piece(1 << 20);
    bool ok = true;
    for (int entry = 0; entry < 2; ++entry) {
        zip_fileinfo info{};
        info.dosDate = 0x2A2F6000;
        info.external_fa = 0x20;
        const std::string name = entry == 0 ? "GAME.DAT" : "MOVIE.DAT";
        // Deflate level 1 with the final 0 leaving zip64 off; once ok turns false the later calls
        // are skipped, but zipClose below still runs.
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 1, 0) == ZIP_OK;
        for (uint64_t at = 0; ok && at < kLargeEntrySizes[entry]; at += piece.size()) {
            LargeEntryBytes(entry, at, piece.data(), piece.size());
            ok = zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(piece.size())) ==
                 ZIP_OK;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok)
        throw std::runtime_error("cannot write " + path);
    std::ofstream(marker) << "written\n";
    return folder.string();
}

uint64_t DiskBytesRead() {
    // Reads "key: value" pairs from /proc/self/io; read_bytes counts bytes fetched from storage
    // rather than from the page cache. Returns 0 when the file or key is absent.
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
    // Process CPU clock: time summed over every thread, so it can exceed wall time when read-ahead
    // workers run.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::map<std::string, std::vector<Pass>>& Passes() {
    // Function-local static, built on first use, so it exists whenever a measure first records
    // into it.
    static std::map<std::string, std::vector<Pass>> passes;
    return passes;
}

double MedianOf(const std::string& name, double Pass::*field) {
    std::vector<double> values;
    // operator[] inserts an empty list for an unknown name, which yields the 0 below. Example: {3,
    // 1, 2} sorts to {1, 2, 3} and gives 2; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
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
    // The flag goes after the caller's arguments; the string must outlive Initialize because args
    // points into it, and Initialize removes the flags it recognises and lowers count.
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
