// SPDX-License-Identifier: GPL-3.0-or-later
#include "Generator.h"

#include "util/StringUtil.h"

#include <filesystem>
#include <malloc.h>
#include <minizip/zip.h>
#include <random>
#include <stdexcept>
#include <zlib.h>

namespace qm::bench {

namespace {

// Entries are picked by index, so reordering or extending any of these lists changes every name
// generated for a given seed.
const char* const TitleWords[] = {
    "Commander", "Quest",  "Space",   "Dungeon", "Raiders", "Lost",    "Kingdom", "Star",
    "Castle",    "Dragon", "Empire",  "Jungle",  "Ninja",   "Pirates", "Racing",  "Tank",
    "Wizard",    "Zombie", "Alien",   "Galaxy",  "Hero",    "Island",  "Magic",   "Night",
    "Ocean",     "Shadow", "Thunder", "Cyber",   "Crystal", "Doom",    "Fury",    "Legend"};
const char* const Publishers[] = {"Apogee",   "Sierra",     "Epic MegaGames", "id Software",
                                  "Origin",   "LucasArts",  "Microprose",     "Psygnosis",
                                  "Accolade", "Broderbund", "Interplay",      "SSI"};
const char* const Extensions[] = {"EXE", "COM", "DAT", "CFG", "TXT", "DOC", "PCX", "VOC",
                                  "MID", "LVL", "SAV", "OVL", "BIN", "GRP", "PAK", "HLP"};
const char* const Folders[] = {"DATA", "SOUND", "GFX", "LEVELS", "DOCS", "MUSIC"};
const char* const FixedNames[] = {"README.TXT",  "FILE_ID.DIZ", "SETUP.EXE",
                                  "INSTALL.BAT", "ORDER.FRM",   "VENDOR.DOC"};

// A small deterministic generator; the standard distributions differ between libraries.
class Random {
public:
    // The mt19937 output sequence itself is fixed by the standard, so a seed yields the same
    // collection with any standard library.
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t Next() { return static_cast<uint32_t>(engine_()); }
    // n must be positive; plain modulo, e.g. Below(26) gives 0 to 25.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    // Both ends included: Between(3, 8) is 3 + Below(6), so 3 to 8.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }

private:
    std::mt19937 engine_;
};

template <size_t N> const char* Pick(Random& random, const char* const (&words)[N]) {
    return words[random.Below(static_cast<int>(N))];
}

std::string EightThree(Random& random) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::string base;
    int length = random.Between(3, 8);
    for (int i = 0; i < length; ++i)
        base += letters[random.Below(i == 0 ? 26 : 37)];
    return base + "." + Pick(random, Extensions);
}

uint32_t RandomDosDate(Random& random) {
    // DOS packing: year since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4; 1994
    // gives 14 << 9. Days stop at 28 so every month is valid.
    uint32_t year = static_cast<uint32_t>(random.Between(1985, 1999) - 1980);
    uint32_t date = (year << 9) | (static_cast<uint32_t>(random.Between(1, 12)) << 5) |
                    static_cast<uint32_t>(random.Between(1, 28));
    uint32_t time = (static_cast<uint32_t>(random.Between(0, 23)) << 11) |
                    (static_cast<uint32_t>(random.Between(0, 59)) << 5) |
                    static_cast<uint32_t>(random.Between(0, 29));
    return (date << 16) | time;
}

// Text-like bytes, so that deflate has something to do, as with real game files.
std::string RandomData(Random& random, uint32_t size) {
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(' ' + random.Below(random.Below(4) == 0 ? 95 : 16));
    return data;
}

std::vector<GeneratedEntry> PlanEntries(Random& random, int count) {
    std::vector<GeneratedEntry> entries;
    std::vector<std::string> used;
    // A duplicate name is dropped without adding an entry, so the loop below just draws again.
    auto add = [&](std::string name) {
        for (const std::string& u : used)
            if (u == name)
                return;
        used.push_back(name);
        GeneratedEntry e;
        e.name = std::move(name);
        e.dosDateTime = RandomDosDate(random);
        entries.push_back(std::move(e));
    };
    add(Pick(random, FixedNames));
    std::string folder;
    // A folder entry counts towards count; an open folder takes files until a one-in-four draw
    // closes it, and only then can a new folder open.
    while (static_cast<int>(entries.size()) < count) {
        if (folder.empty() && random.Below(8) == 0) {
            folder = std::string(Pick(random, Folders)) + "/";
            add(folder);
            continue;
        }
        add(folder + EightThree(random));
        if (!folder.empty() && random.Below(4) == 0)
            folder.clear();
    }
    // Sizes are drawn only after every name and folders keep size 0; moving this draw shifts all
    // later random values. One file in ten is 2 to 16 KiB, the rest 16 to 1024 bytes.
    for (GeneratedEntry& e : entries)
        if (e.name.back() != '/')
            e.size = static_cast<uint32_t>(random.Below(10) == 0 ? random.Between(2048, 16384)
                                                                 : random.Between(16, 1024));
    return entries;
}

void WriteZip(const std::string& path, std::vector<GeneratedEntry>& entries, Random& random,
              bool write = true) {
    // Unwritten zips still draw every data byte and compute the CRC, so the random stream stays in
    // step with a written run and the entries carry the same CRCs.
    if (!write) {
        for (GeneratedEntry& e : entries) {
            const std::string data = RandomData(random, e.size);
            e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                static_cast<uInt>(data.size())));
        }
        return;
    }
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("cannot create " + path);
    bool ok = true;
    for (GeneratedEntry& e : entries) {
        bool folder = e.name.back() == '/';
        std::string data = RandomData(random, e.size);
        e.crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        zip_fileinfo info{};
        info.dosDate = e.dosDateTime;
        // Folders get the DOS directory attribute and are stored uncompressed, files the archive
        // attribute and deflate level 1; empty data skips the write call.
        info.external_fa = folder ? 0x10 : 0x20;
        ok = ok && zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, folder ? 0 : Z_DEFLATED, 1, 0) == ZIP_OK;
        if (ok && !data.empty())
            ok =
                zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::vector<GeneratedZip> GenerateCollection(const std::string& folder,
                                             const GeneratorOptions& options) {
    // zlib's deflate state (about 270 KB per entry) would be mapped, or the heap grown, and
    // given back for every entry, and on a virtual machine each giving back stops every
    // core: the heap keeps it.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // One generator serves every zip in loop order, so zip i depends on all zips before it; that
    // is why unwritten zips must still be generated.
    Random random(options.seed);
    std::filesystem::create_directories(folder);
    std::vector<GeneratedZip> zips;
    zips.reserve(static_cast<size_t>(options.zipCount));
    for (int i = 0; i < options.zipCount; ++i) {
        GeneratedZip zip;
        std::string name =
            StrFormat("%s %s %d (%d)(%s).zip", Pick(random, TitleWords), Pick(random, TitleWords),
                      i + 1, random.Between(1985, 1999), Pick(random, Publishers));
        if (options.subfolders > 0) {
            // With subfolders 3, zips 1, 2, 3 and 4 go to Set 00, Set 01, Set 02 and Set 00.
            std::string sub = StrFormat("Set %02d", i % options.subfolders);
            std::filesystem::create_directories(folder + "/" + sub);
            name = sub + "/" + name;
        }
        zip.relativePath = name;
        zip.path = folder + "/" + name;
        zip.entries = PlanEntries(random, random.Between(options.minEntries, options.maxEntries));
        // write is false for the first options.unwritten zips; unwritten 20000 writes zip 20,001
        // onward.
        WriteZip(zip.path, zip.entries, random, i >= options.unwritten);
        zips.push_back(std::move(zip));
    }
    return zips;
}

// Shorthand keeping the default entry counts, no subfolders and every zip written.
std::vector<GeneratedZip> GenerateCollection(const std::string& folder, int zipCount,
                                             uint32_t seed) {
    GeneratorOptions options;
    options.zipCount = zipCount;
    options.seed = seed;
    return GenerateCollection(folder, options);
}

size_t CountEntries(const std::vector<GeneratedZip>& zips) {
    size_t n = 0;
    for (const GeneratedZip& z : zips)
        n += z.entries.size();
    return n;
}

} // namespace qm::bench
