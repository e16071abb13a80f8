// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning a generated collection of 2,000 zips against a catalogue of 20,000 games: the
// zips' own games (some with files missing, extra or under another zip name) among decoys,
// with one runtime file shared by many games.
#include "Generator.h"
#include "app/CMainApp.h"
#include "matching/ZipMatcher.h"
#include "util/StringUtil.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

constexpr int kZips = 2000;
constexpr int kGames = 20000;
// This CRC is given to DOS4GW.EXE in every 40th decoy. With g from 2000 to 19999, that is 2000,
// 2040, … 19960: 450 games sharing one file.
constexpr uint32_t kSharedCrc = 0x5a5a1234;

// A deterministic integer hash of its two inputs. It gives the missing and decoy files the same
// CRCs on every run.
uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    return h ^ (h >> 13);
}

struct Collection {
    std::filesystem::path folder;
    qm::CMainApp app;
    std::vector<std::string> zipNames;

    Collection() {
        // The process id in the folder name keeps runs that overlap from sharing a folder.
        folder = std::filesystem::temp_directory_path() /
                 qm::StrFormat("qm-bench-matching-%d", static_cast<int>(getpid()));
        app.zipFolder = folder.string() + "/";
        // Like the default list, with folder entries left out by the minimum size.
        app.ignoreList.entries = {{"file_id", "diz", qm::IgnoreAnyCrc},
                                  {"descript", "ion", qm::IgnoreAnyCrc}};
        app.ignoreList.minFileSize = 1;
        const std::vector<qm::bench::GeneratedZip> zips =
            qm::bench::GenerateCollection(folder.string(), kZips, 7);

        qm::DatCatalog& catalog = app.catalog;
        // Takes the next free game slot, bumps gameCount and returns the slot's index.
        auto addGame = [&](const std::string& name) {
            const int index = catalog.gameCount++;
            catalog.games[index].name = name;
            return index;
        };
        // Each file gets the next index within its game. The CRC is written as eight lowercase hex
        // digits.
        auto addFile = [&](int game, const std::string& name, uint32_t size, uint32_t crc) {
            qm::DatGame& g = catalog.games[game];
            catalog.AddFileRecord(name, static_cast<int32_t>(size), 0x2198BC00,
                                  qm::StrFormat("%08x", crc), game, g.fileCount++);
        };
        // Each zip becomes a game, with a case picked by z % 5: 0 and 4 match exactly, 1 lacks two
        // files, 2 carries an extra file, and 3 is renamed. For example, z = 7 gives 2.
        for (size_t z = 0; z < zips.size(); ++z) {
            std::string name = zips[z].relativePath;
            // Keeps the name after the last '/'. With no '/', npos + 1 wraps to 0 and the whole
            // path is kept.
            name = name.substr(name.find_last_of('/') + 1);
            if (z % 5 == 3)
                name = "Renamed " + name;
            const int game = addGame(name);
            std::vector<qm::bench::GeneratedEntry> entries = zips[z].entries;
            if (z % 5 == 2 && entries.size() > 1)
                entries.pop_back(); // the zip carries an extra file
            // Directory entries, which end in '/', are skipped. Separators become backslashes.
            for (const qm::bench::GeneratedEntry& entry : entries)
                if (entry.name.empty() || entry.name.back() != '/')
                    addFile(game, qm::ReplaceAll(entry.name, "/", "\\"), entry.size, entry.crc);
            if (z % 5 == 1) { // the zip lacks two files
                addFile(game, "MISSING1.DAT", 100, Mix(static_cast<uint32_t>(z), 1));
                addFile(game, "MISSING2.DAT", 100, Mix(static_cast<uint32_t>(z), 2));
            }
            zipNames.push_back(zips[z].relativePath);
        }
        // Decoys fill games 2000 to 19999, 18,000 in all. Each has 5 to 34 files, as g % 30 runs
        // from 0 to 29.
        for (int g = catalog.gameCount; g < kGames; ++g) {
            const int game = addGame(qm::StrFormat("Decoy %05d (1993).zip", g));
            const int files = 5 + g % 30;
            for (int i = 0; i < files; ++i)
                addFile(game, qm::StrFormat("FILE%02d.DAT", i), 1000,
                        Mix(static_cast<uint32_t>(g), static_cast<uint32_t>(i)));
            if (g % 40 == 0)
                addFile(game, "DOS4GW.EXE", 265000, kSharedCrc);
        }
    }
    ~Collection() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Collection& TheCollection() {
    static Collection collection;
    return collection;
}

void BM_ScanZips(benchmark::State& state) {
    Collection& c = TheCollection();
    qm::ZipMatcher matcher(c.app);
    int complete = 0, extra = 0, incomplete = 0;
    for (auto _ : state) {
        // Reset every pass, so the counters give one pass's tally rather than a sum over
        // iterations.
        complete = extra = incomplete = 0;
        for (const std::string& name : c.zipNames) {
            const int score = matcher.ScanZip(name).score;
            complete += score == 100;
            extra += score > 100;
            incomplete += score < 100;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.zipNames.size()));
    // What the zips scored, to show the collection is matched as intended.
    state.counters["score100"] = complete;
    state.counters["above100"] = extra;
    state.counters["below100"] = incomplete;
}
BENCHMARK(BM_ScanZips)->Unit(benchmark::kMillisecond);

// The matching alone, over entry tables read beforehand.
void BM_MatchEntries(benchmark::State& state) {
    Collection& c = TheCollection();
    qm::ZipMatcher matcher(c.app);
    std::vector<qm::ZipEntryTable> tables;
    // ScanZip runs once per zip before timing, and each zip's entry table is copied out of
    // app.zipEntries. Inside the loop each table is put back into app before ScanEntries. The
    // tables are taken in the same order as zipNames, so index i pairs a table with its zip.
    for (const std::string& name : c.zipNames) {
        matcher.ScanZip(name);
        tables.push_back(c.app.zipEntries);
    }
    for (auto _ : state) {
        int total = 0;
        for (size_t i = 0; i < tables.size(); ++i) {
            c.app.zipEntries = tables[i];
            total += matcher.ScanEntries(c.zipNames[i]).score;
        }
        // Keeps total in use, so the scoring is not optimised away.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tables.size()));
    size_t entries = 0;
    for (const qm::ZipEntryTable& table : tables)
        entries += table.size();
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_MatchEntries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
