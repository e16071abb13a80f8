// SPDX-License-Identifier: GPL-3.0-or-later
// Quillmark as a user runs it: every measure is a process of its own, started and waited
// for, beside the floor as a process (floor.c) in the same run.
//
// - `quillmark-cli scan --dat DAT --zips FOLDER` of 2,000, 20,000 and 100,000 zips, the
//   catalogue load included (each collection's own DAT, as the catalogue job writes it),
//   output to /dev/null, warm; on both cores, and on one (CPU 0 only, as `taskset -c 0`).
//   Beside it the floor through io_uring (`floor --uring`), and the scan reading each zip
//   with its own system calls (QUILLMARK_NO_IO_URING=1), as the floor does.
// - The same scan of 20,000 zips cold: the page cache dropped before every pass and the DAT
//   read back into it, so the bytes read are the zips'; beside the floor reading a 4 KiB and
//   a 1 KiB tail.
// - `quillmark-cli verify` of one zip of about 315 MB (a 256 MiB and a 64 MiB deflated entry)
//   beside `unzip -tqq` of it and zlib alone inflating its entries (in this process).
//
// Wall and CPU time, the bytes the disk read and the peak resident size come from the kernel
// (wait4). The repetitions of the measures take turns; the table at the end gives medians.
#include "Collections.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qm::bench;

namespace {

// Runs a program to its end, its standard output to /dev/null; one core only when asked,
// with QUILLMARK_NO_IO_URING=1 when `plainReads`. Its times, disk bytes and peak size, or
// nothing when it failed.
bool RunProcess(const std::vector<std::string>& args, bool oneCore, Pass& pass,
                bool plainReads = false) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (oneCore) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        if (plainReads)
            setenv("QUILLMARK_NO_IO_URING", "1", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    pass.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    pass.megabytes = static_cast<double>(usage.ru_inblock) * 512 / 1e6; // read_bytes / 512
    pass.resident = static_cast<double>(usage.ru_maxrss) / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads a file through, so that it is in the page cache.
void ReadThrough(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

enum class Disk { Warm, Cold };

// Runs `pass` once per iteration and keeps what it measured under `name`.
template <typename Work>
void Measure(benchmark::State& state, const std::string& name, Disk disk, Work&& pass,
             const std::string& keepCached = "") {
    if (disk == Disk::Cold && !DropCaches()) {
        state.SkipWithError("the page cache cannot be dropped here (needs root)");
        return;
    }
    for (auto _ : state) {
        if (disk == Disk::Cold) {
            state.PauseTiming();
            DropCaches();
            if (!keepCached.empty())
                ReadThrough(keepCached);
            state.ResumeTiming();
        }
        Pass measured;
        if (!pass(measured)) {
            state.SkipWithError(("failed: " + name).c_str());
            return;
        }
        Passes()[name].push_back(measured);
        state.SetIterationTime(measured.wall);
        state.counters["MB_read"] = measured.megabytes;
        state.counters["max_RSS_MiB"] = measured.resident;
    }
}

std::string CliPath() {
    return QM_CLI_PATH;
}
std::string FloorPath() {
    return QM_FLOOR_PATH;
}

std::string Name(const std::string& what, int zips, bool oneCore, Disk disk = Disk::Warm) {
    return what + "_" + std::to_string(zips) + (disk == Disk::Cold ? "_cold" : "") +
           (oneCore ? "_1core" : "");
}

// zlib alone: every entry of the large zip inflated in 1 MiB pieces and its CRC-32 taken, as
// a program that checks the zip with zlib and nothing else would. Walks the local headers.
bool InflateWithZlib(const std::string& path, Pass& pass) {
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<unsigned char> in(1 << 20), out(1 << 20);
    unsigned char header[30];
    off_t at = 0;
    bool ok = true;
    int entries = 0;
    while (ok && pread(fd, header, sizeof header, at) == sizeof header &&
           std::memcmp(header, "PK\3\4", 4) == 0) {
        auto le = [&header](int offset, int bytes) {
            uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; --i)
                v = v << 8 | header[offset + i];
            return v;
        };
        const uint32_t crc = le(14, 4), packed = le(18, 4), size = le(22, 4);
        off_t data = at + 30 + le(26, 2) + le(28, 2);
        z_stream z{};
        ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
        uLong sum = crc32(0, nullptr, 0);
        uint64_t left = packed, produced = 0;
        int result = Z_OK;
        while (ok && result != Z_STREAM_END) {
            if (z.avail_in == 0 && left > 0) {
                const size_t want = std::min<uint64_t>(left, in.size());
                if (pread(fd, in.data(), want, data) != static_cast<ssize_t>(want)) {
                    ok = false;
                    break;
                }
                data += static_cast<off_t>(want);
                left -= want;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(want);
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                ok = false;
            const size_t got = out.size() - z.avail_out;
            sum = crc32(sum, out.data(), static_cast<uInt>(got));
            produced += got;
        }
        inflateEnd(&z);
        ok = ok && sum == crc && produced == size;
        at = at + 30 + le(26, 2) + le(28, 2) + static_cast<off_t>(packed);
        ++entries;
    }
    close(fd);
    pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pass.cpu = CpuSeconds() - cpu;
    return ok && entries == 2;
}

void Register() {
    for (int zips : {2000, 20000, kHundredThousand}) {
        const std::string folder = Folder(zips);
        const int repetitions = zips == 2000 ? 9 : zips == 20000 ? 7 : 5;
        for (bool oneCore : {false, true}) {
            benchmark::RegisterBenchmark(
                ("BM_" + Name("Floor", zips, oneCore)).c_str(),
                [=](benchmark::State& state) {
                    CollectionDat(zips); // the collection is there
                    Measure(state, Name("Floor", zips, oneCore), Disk::Warm, [&](Pass& pass) {
                        return RunProcess({FloorPath(), folder}, oneCore, pass);
                    });
                })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(repetitions);
            // The floor making its reads through io_uring as the scan does, and the scan
            // making them one by one as the floor does.
            benchmark::RegisterBenchmark(
                ("BM_" + Name("FloorUring", zips, oneCore)).c_str(),
                [=](benchmark::State& state) {
                    CollectionDat(zips);
                    Measure(state, Name("FloorUring", zips, oneCore), Disk::Warm, [&](Pass& pass) {
                        return RunProcess({FloorPath(), folder, "--uring"}, oneCore, pass);
                    });
                })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(repetitions);
            for (bool plain : {false, true})
                benchmark::RegisterBenchmark(
                    ("BM_" + Name(plain ? "ScanPlain" : "Scan", zips, oneCore)).c_str(),
                    [=](benchmark::State& state) {
                        const std::string dat = CollectionDat(zips);
                        Measure(state, Name(plain ? "ScanPlain" : "Scan", zips, oneCore),
                                Disk::Warm, [&](Pass& pass) {
                                    return RunProcess(
                                        {CliPath(), "scan", "--dat", dat, "--zips", folder + "/"},
                                        oneCore, pass, plain);
                                });
                    })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->Repetitions(repetitions);
        }
    }
    // Cold: the page cache dropped before every pass; the scan's DAT read back into it.
    const std::string folder = Folder(kLargest);
    for (const char* tail : {"4096", "1024"})
        benchmark::RegisterBenchmark(
            ("BM_" +
             Name(std::string("Floor") + (tail[0] == '1' ? "1k" : ""), kLargest, false, Disk::Cold))
                .c_str(),
            [=](benchmark::State& state) {
                CollectionDat(kLargest);
                Measure(state,
                        Name(std::string("Floor") + (tail[0] == '1' ? "1k" : ""), kLargest, false,
                             Disk::Cold),
                        Disk::Cold, [&](Pass& pass) {
                            return RunProcess({FloorPath(), folder, "--tail", tail}, false, pass);
                        });
            })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5);
    benchmark::RegisterBenchmark(
        ("BM_" + Name("Scan", kLargest, false, Disk::Cold)).c_str(),
        [=](benchmark::State& state) {
            const std::string dat = CollectionDat(kLargest);
            Measure(
                state, Name("Scan", kLargest, false, Disk::Cold), Disk::Cold,
                [&](Pass& pass) {
                    return RunProcess({CliPath(), "scan", "--dat", dat, "--zips", folder + "/"},
                                      false, pass);
                },
                dat);
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5);

    // The large zip, warm.
    auto large = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
    };
    large(benchmark::RegisterBenchmark("BM_Verify_large", [](benchmark::State& state) {
        const std::string folder = LargeZipFolder();
        ReadThrough(folder + "/large.zip");
        Measure(state, "Verify_large", Disk::Warm, [&](Pass& pass) {
            return RunProcess({CliPath(), "verify", "--zips", folder + "/"}, false, pass);
        });
    }));
    large(benchmark::RegisterBenchmark("BM_Unzip_large", [](benchmark::State& state) {
        const std::string zip = LargeZipFolder() + "/large.zip";
        ReadThrough(zip);
        Measure(state, "Unzip_large", Disk::Warm, [&](Pass& pass) {
            return RunProcess({"/usr/bin/unzip", "-tqq", zip}, false, pass);
        });
    }));
    large(benchmark::RegisterBenchmark("BM_Zlib_large", [](benchmark::State& state) {
        const std::string zip = LargeZipFolder() + "/large.zip";
        ReadThrough(zip);
        Measure(state, "Zlib_large", Disk::Warm,
                [&](Pass& pass) { return InflateWithZlib(zip, pass); });
    }));
}

void Row(const std::string& name, double wallReference, double mbReference) {
    const double wall = MedianOf(name, &Pass::wall), cpu = MedianOf(name, &Pass::cpu),
                 mb = MedianOf(name, &Pass::megabytes), rss = MedianOf(name, &Pass::resident);
    if (wall == 0)
        return;
    std::printf("%-26s %10.1f %10.1f %9.1f %9.1f %10.2f", name.c_str(), wall * 1e3, cpu * 1e3, mb,
                rss, wallReference > 0 ? wall / wallReference : 0);
    if (mbReference > 0)
        std::printf(" %10.2f", mb / mbReference);
    std::printf("\n");
}

void PrintTable() {
    std::printf("\n%-26s %10s %10s %9s %9s %10s %10s\n", "measure (medians)", "wall ms", "cpu ms",
                "MB read", "RSS MiB", "wall/ref", "MB/ref");
    for (int zips : {2000, 20000, kHundredThousand})
        for (bool oneCore : {false, true}) {
            const std::string floor = Name("Floor", zips, oneCore);
            const double reference = MedianOf(floor, &Pass::wall);
            Row(floor, reference, 0);
            for (const char* what : {"FloorUring", "Scan", "ScanPlain"})
                Row(Name(what, zips, oneCore), reference, 0);
        }
    // Cold: time against the floor as it reads (4 KiB tail), bytes against the 1 KiB tail.
    const double coldWall = MedianOf(Name("Floor", kLargest, false, Disk::Cold), &Pass::wall);
    const double coldBytes =
        MedianOf(Name("Floor1k", kLargest, false, Disk::Cold), &Pass::megabytes);
    for (const char* what : {"Floor", "Floor1k", "Scan"})
        Row(Name(what, kLargest, false, Disk::Cold), coldWall, coldBytes);
    const double unzip = MedianOf("Unzip_large", &Pass::wall);
    for (const char* name : {"Unzip_large", "Zlib_large", "Verify_large"})
        Row(name, unzip, 0);
    if (MedianOf("Zlib_large", &Pass::wall) > 0 && MedianOf("Verify_large", &Pass::wall) > 0)
        std::printf("verify / zlib alone: %.2f\n",
                    MedianOf("Verify_large", &Pass::wall) / MedianOf("Zlib_large", &Pass::wall));

    std::printf("\nper zip beyond the floor, warm (us): ");
    for (int zips : {2000, 20000, kHundredThousand})
        for (bool oneCore : {false, true}) {
            const double floor = MedianOf(Name("Floor", zips, oneCore), &Pass::wall);
            const double scan = MedianOf(Name("Scan", zips, oneCore), &Pass::wall);
            if (floor > 0 && scan > 0)
                std::printf(" %d%s %.2f", zips, oneCore ? "/1core" : "",
                            (scan - floor) / zips * 1e6);
        }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    return RunMeasures(argc, argv, Register, PrintTable);
}
