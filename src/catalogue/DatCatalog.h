#pragma once
// The loaded catalogue in memory: header, games in file order with their file records, and
// an index from CRC text to file records that matching uses to find a file's games.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

// Bit of DatGame::flags: the game's last file record carries the marker date.
constexpr uint32_t DatGameMarked = 0x40000000;
// 1996/12/24 23:32:00 as a DOS date/time, the marker date.
constexpr uint32_t DatMarkerDate = 0x2198BC00;
// The low 24 bits of DatGame::flags hold the result code of the last scan.
constexpr uint32_t DatGameResultMask = 0x00FFFFFF;
// Records with one CRC text that the index keeps; later ones live only in their game.
constexpr int MaxCrcChain = 100;

struct DatHeader {
    std::string name;
    std::string description;
    std::string version;
    std::string date;
    std::string author;
    std::string homepage;
    std::string comment;
};

struct DatFile {
    std::string name; // folders separated by "\\"
    int32_t size = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
};

struct DatGame {
    std::string name; // the zip file name, extension included
    int fileCount = 0;
    uint32_t flags = 0;           // high 8 bits: marks (DatGameMarked); low 24 bits: scan result
    std::map<int, DatFile> files; // keyed by position in the block (or row number)
};

struct DatCrcEntry {
    std::string name;
    int32_t size = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0;
    bool hasNext = false; // the chain goes on under NextCrcKey of this entry's key
    int gameIndex = 0;
};

// Lets the index be searched with a string_view without building a key string.
struct CrcKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using CrcIndex = std::unordered_map<std::string, DatCrcEntry, CrcKeyHash, std::equal_to<>>;

class DatCatalog {
public:
    // Bucket count of the CRC index, set once so large loads do not rehash early.
    static constexpr size_t CrcIndexBuckets = 323579;

    DatCatalog();

    DatHeader header;
    std::map<int, DatGame> games; // keyed 0 .. gameCount - 1 in file order
    CrcIndex crcIndex;
    int gameCount = 0;
    int fileCount = 0;
    bool loaded = false;

    // Empties games and the CRC index; header and `loaded` stay.
    void Clear();

    // Adds one record to game `gameIndex` at position `fileIndex` and to the CRC index.
    // The caller has created the game and afterwards sets its fileCount and flags.
    void AddFileRecord(const std::string& name, int32_t size, uint32_t dosDateTime,
                       std::string_view crcText, int gameIndex, int fileIndex);

    // The entry stored under `key`, or nullptr.
    const DatCrcEntry* FindCrcEntry(std::string_view key) const;

    // Every indexed record of a CRC text, following the key chain in order.
    std::vector<const DatCrcEntry*> FindCrcRecords(std::string_view crcText) const;

    // The key that follows `key` in its chain: "0a1b2c3d" -> "0a1b2c3d?1" -> "0a1b2c3d?2".
    static std::string NextCrcKey(std::string_view key);

    // "year/month/day hour:minute:second" ("\\" also accepted) as a DOS date/time.
    static uint32_t ParseDatDate(std::string_view text);

    // Reads a hexadecimal number the way "%x" does: leading white space, an optional "0x";
    // text that is not hexadecimal gives 0.
    static uint32_t ParseHex(std::string_view text);
};

} // namespace qm
