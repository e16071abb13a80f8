#include "catalogue/DatCatalog.h"

#include "util/StringUtil.h"

#include <cstdio>

namespace qm {

DatCatalog::DatCatalog() {
    crcIndex.rehash(CrcIndexBuckets);
}

void DatCatalog::Clear() {
    games.clear();
    crcIndex.clear(); // keeps the buckets
    gameCount = 0;
    fileCount = 0;
}

static bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

uint32_t DatCatalog::ParseHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        IsHexDigit(text[i + 2]))
        i += 2;
    uint32_t value = 0;
    for (; i < text.size() && IsHexDigit(text[i]); ++i)
        value = (value << 4) | HexValue(text[i]);
    return value;
}

void DatCatalog::AddFileRecord(const std::string& name, int32_t size, uint32_t dosDateTime,
                               std::string_view crcText, int gameIndex, int fileIndex) {
    std::string_view trimmed = crcText;
    while (!trimmed.empty() && IsSpace(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && IsSpace(trimmed.back()))
        trimmed.remove_suffix(1);
    uint32_t crc = ParseHex(trimmed);

    // Records are added to the newest game almost always; spare the map search then.
    auto last = games.empty() ? games.end() : std::prev(games.end());
    DatGame& game =
        last != games.end() && last->first == gameIndex ? last->second : games[gameIndex];
    game.files.insert_or_assign(game.files.end(), fileIndex, DatFile{name, size, crc, dosDateTime});
    ++fileCount;

    // Walk the chain to its first free key, marking each taken key as continued.
    std::string key(trimmed);
    for (int taken = 0; taken < MaxCrcChain; ++taken) {
        auto [it, added] = crcIndex.try_emplace(std::move(key));
        if (added) {
            it->second = DatCrcEntry{name, size, crc, dosDateTime, false, gameIndex};
            return;
        }
        it->second.hasNext = true;
        key = NextCrcKey(it->first);
    }
}

const DatCrcEntry* DatCatalog::FindCrcEntry(std::string_view key) const {
    auto it = crcIndex.find(key);
    return it == crcIndex.end() ? nullptr : &it->second;
}

std::vector<const DatCrcEntry*> DatCatalog::FindCrcRecords(std::string_view crcText) const {
    std::vector<const DatCrcEntry*> records;
    std::string key(crcText);
    while (const DatCrcEntry* entry = FindCrcEntry(key)) {
        records.push_back(entry);
        if (!entry->hasNext)
            break;
        key = NextCrcKey(key);
    }
    return records;
}

std::string DatCatalog::NextCrcKey(std::string_view key) {
    std::string_view stem = key;
    long number = 0;
    size_t mark = key.rfind('?');
    if (mark != std::string_view::npos) {
        stem = key.substr(0, mark);
        // The suffix is read like atoi: digits up to the first other character.
        for (size_t i = mark + 1; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i)
            if (number < 100000000)
                number = number * 10 + (key[i] - '0');
    }
    std::string next(stem);
    next += '?';
    next += std::to_string(number + 1);
    return next;
}

uint32_t DatCatalog::ParseDatDate(std::string_view text) {
    int field[6] = {0, 0, 0, 0, 0, 0};
    // Fast path for the form the builder writes; anything else goes through sscanf.
    static constexpr char pattern[] = "dddd/dd/dd dd:dd:dd";
    bool plain = text.size() >= sizeof pattern - 1;
    for (size_t i = 0; plain && i < sizeof pattern - 1; ++i) {
        char c = text[i];
        switch (pattern[i]) {
        case 'd':
            plain = c >= '0' && c <= '9';
            break;
        case '/':
            plain = c == '/' || c == '\\';
            break;
        default:
            plain = c == pattern[i];
        }
    }
    if (plain) {
        static constexpr size_t start[6] = {0, 5, 8, 11, 14, 17};
        static constexpr size_t width[6] = {4, 2, 2, 2, 2, 2};
        for (int f = 0; f < 6; ++f)
            for (size_t i = 0; i < width[f]; ++i)
                field[f] = field[f] * 10 + (text[start[f] + i] - '0');
    } else {
        std::string copy = ReplaceAll(text, "\\", "/");
        std::sscanf(copy.c_str(), "%04d/%02d/%02d %02d:%02d:%02d", &field[0], &field[1], &field[2],
                    &field[3], &field[4], &field[5]);
    }
    auto [year, month, day, hour, minute, second] = field;
    if (second >= 60 || second < 0)
        second = 0;
    if (year >= 0 && year <= 1979)
        return 0x210000;
    // Fields are not validated: out-of-range values spill into their neighbours.
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    return (u(year - 1980) << 25) | (u(month) << 21) | (u(day) << 16) | (u(hour) << 11) |
           (u(minute) << 5) | (u(second) / 2);
}

} // namespace qm
