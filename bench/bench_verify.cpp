// SPDX-License-Identifier: GPL-3.0-or-later
// Deep verification of the benchmark collections (2,000 and 20,000 zips) as quillmark-cli
// verify runs it, beside what users compare it with, in the same run: `unzip -tqq` over the
// same zips one after the other, and reading every byte of them as `cat` does (the floor of
// a cold verification: the disk cannot deliver the zips faster). Warm, and cold with the page
// cache dropped before every pass (root only). At the end the medians and their ratios are
// printed as one table. "Verify_sha1" checks every entry's SHA-1 against the one a
// catalogue would give (taken in a pass before), as verify --dat does with an XML datafile
// that has them.
#include "Collections.h"

#include "catalogue/FolderLister.h"
#include "views/HashCheck.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipVerify.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace qm::bench;

namespace {

// The zips of a collection in list order.
const std::vector<std::string>& Paths(int zips) {
    static std::map<int, std::vector<std::string>> paths;
    auto& list = paths[zips];
    if (list.empty()) {
        WriteOrReadCollections();
        qm::FolderLister lister;
        lister.List(Folder(zips), false);
        lister.FindFilePaths("*.zip");
        for (const qm::FileListItem& item : lister.items())
            list.push_back(item.path);
    }
    return list;
}

bool Cat(const std::vector<std::string>& paths);

template <typename Work>
void Measure(benchmark::State& state, const std::string& name, bool cold,
             const std::vector<std::string>& paths, Work&& pass) {
    if (cold && !DropCaches()) {
        state.SkipWithError("the page cache cannot be dropped here (needs root)");
        return;
    }
    for (auto _ : state) {
        // Warm passes may follow a cold one: the zips are read into the cache first.
        state.PauseTiming();
        if (cold)
            DropCaches();
        else
            Cat(paths);
        state.ResumeTiming();
        const uint64_t bytes = DiskBytesRead();
        const double cpu = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (!pass()) {
            state.SkipWithError("a sound zip was not found sound");
            return;
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Passes()[name].push_back(
            {wall, CpuSeconds() - cpu, static_cast<double>(DiskBytesRead() - bytes) / 1e6});
    }
}

std::string Name(const char* what, int zips, bool cold) {
    return std::string(what) + std::to_string(zips) + (cold ? "_cold" : "");
}

// unzip -tqq ZIP for every zip, one after the other.
bool Unzip(const std::vector<std::string>& paths) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool sound = true;
    for (const std::string& path : paths) {
        const char* argv[] = {"unzip", "-tqq", path.c_str(), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "unzip", &actions, nullptr, const_cast<char**>(argv), environ) !=
                0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            sound = false;
    }
    posix_spawn_file_actions_destroy(&actions);
    return sound;
}

// Every byte of every zip read in order, as cat does.
bool Cat(const std::vector<std::string>& paths) {
    static std::vector<char> buffer(128 << 10);
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return true;
}

bool Verify(const std::vector<std::string>& paths, int jobs) {
    bool sound = true;
    qm::VerifyZips(paths, jobs, [&](size_t, qm::ZipVerifyResult& result) {
        sound = sound && result.problems.empty();
    });
    return sound;
}

// Takes every entry's SHA-1 as a catalogue would give it.
class Collect : public qm::VerifyEntryHook {
public:
    explicit Collect(qm::HashCheck& into) : into_(into) {}
    bool Wants(const qm::ZipDirectoryEntry&) override {
        return EVP_DigestInit_ex(context_, EVP_sha1(), nullptr) == 1;
    }
    void Data(const unsigned char* data, size_t size) override {
        EVP_DigestUpdate(context_, data, size);
    }
    void Check(const qm::ZipDirectoryEntry& entry, std::vector<qm::VerifyProblem>&) override {
        qm::ExpectedDigest digest;
        digest.sha1 = true;
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest.bytes.data(), &length);
        into_.Expect(std::string(entry.name), digest);
    }
    ~Collect() override { EVP_MD_CTX_free(context_); }

private:
    qm::HashCheck& into_;
    EVP_MD_CTX* context_ = EVP_MD_CTX_new();
};

// The SHA-1 checks of a collection's zips, made once.
std::vector<std::unique_ptr<qm::HashCheck>>& Checks(const std::vector<std::string>& paths) {
    static std::map<const void*, std::vector<std::unique_ptr<qm::HashCheck>>> made;
    auto& checks = made[&paths];
    if (checks.empty()) {
        checks.resize(paths.size());
        qm::ZipVerifier verifier;
        for (size_t i = 0; i < paths.size(); ++i) {
            checks[i] = std::make_unique<qm::HashCheck>();
            Collect collect(*checks[i]);
            verifier.Verify(paths[i], &collect);
        }
    }
    return checks;
}

bool VerifySha1(const std::vector<std::string>& paths, int jobs) {
    auto& checks = Checks(paths);
    bool sound = true;
    qm::VerifyZips(
        paths, jobs,
        [&](size_t, qm::ZipVerifyResult& result) { sound = sound && result.problems.empty(); },
        [&checks](size_t index) -> qm::VerifyEntryHook* { return checks[index].get(); });
    return sound;
}

void Register() {
    for (int zips : {2000, 20000}) {
        for (bool cold : {false, true}) {
            if (cold && zips != 20000)
                continue;
            const int repetitions = cold ? 3 : zips == 2000 ? 5 : 3;
            auto add = [&](const char* what, auto pass, int times) {
                const std::string name = Name(what, zips, cold);
                benchmark::RegisterBenchmark(("BM_" + name).c_str(),
                                             [=](benchmark::State& state) {
                                                 const auto& paths = Paths(zips);
                                                 // The hashes are taken before, untimed.
                                                 if (std::string(what) == "Verify_sha1_")
                                                     Checks(paths);
                                                 Measure(state, name, cold, paths,
                                                         [&] { return pass(paths); });
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1)
                    ->Repetitions(times);
            };
            add(
                "Cat_", [](const auto& paths) { return Cat(paths); }, repetitions);
            // One process per zip takes minutes over 20,000 zips: once is enough there.
            if (!cold)
                add(
                    "Unzip_", [](const auto& paths) { return Unzip(paths); },
                    zips == 2000 ? repetitions : 1);
            add(
                "Verify_1_job_", [](const auto& paths) { return Verify(paths, 1); }, repetitions);
            add(
                "Verify_", [](const auto& paths) { return Verify(paths, 2); }, repetitions);
            if (!cold)
                add(
                    "Verify_sha1_", [](const auto& paths) { return VerifySha1(paths, 2); },
                    repetitions);
        }
    }
}

void PrintTable() {
    std::printf("\n%-24s %10s %10s %10s %12s %12s\n", "measure (medians)", "wall ms", "cpu ms",
                "MB read", "wall/unzip", "wall/cat");
    auto median = MedianOf;
    for (const std::string group : {"2000", "20000", "20000_cold"}) {
        const double unzip = median("Unzip_" + group, &Pass::wall);
        const double cat = median("Cat_" + group, &Pass::wall);
        for (const char* what : {"Cat_", "Unzip_", "Verify_1_job_", "Verify_", "Verify_sha1_"}) {
            const std::string name = what + group;
            const double wall = median(name, &Pass::wall);
            if (wall == 0)
                continue;
            std::printf("%-24s %10.1f %10.1f %10.1f %12.2f %12.2f\n", name.c_str(), wall * 1e3,
                        median(name, &Pass::cpu) * 1e3, median(name, &Pass::megabytes),
                        unzip > 0 ? wall / unzip : 0, cat > 0 ? wall / cat : 0);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return qm::bench::RunMeasures(argc, argv, Register, PrintTable);
}
