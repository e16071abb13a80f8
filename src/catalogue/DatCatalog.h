#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The loaded catalogue in memory: header, games in file order with their file records, and
// an index from CRC text to file records that matching uses to find a file's games.
//
// Every file record lives once, in a store of large blocks, its name in a store of text:
// loading allocates per block, not per record, and the games too live in blocks, found by
// their place. A game's files are a chain through its records in position order; the CRC
// index refers to the same records. The index is an
// open-addressing table keyed by the CRC-32 for the key texts the DAT builder writes (eight
// hexadecimal digits, optionally "?N"), and a map for any other text, so that every key
// text is found exactly as written.
#include "util/CompactString.h"
#include "util/HugePieces.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// The date of a file the catalogue gives none: the first DOS date, 1980/01/01 00:00:00, as
// an empty date text reads.
constexpr uint32_t DatNoDate = 0x210000;
constexpr size_t Md5Size = 16;
constexpr size_t Sha1Size = 20;

struct DatHeader {
    std::string name;
    std::string description;
    std::string version;
    std::string date;
    std::string author;
    std::string homepage;
    std::string comment;
};

class DatCatalog;
class DatFile;

// One file record: a file of its game and, when it found room, an entry of the CRC index.
class DatFile {
    // Aligned to four bytes only, so that a record takes 36 bytes rather than 40.
    [[gnu::packed, gnu::aligned(4)]] const char* name_ = nullptr;

public:
    // Folders separated by "\\"; held by the catalogue.
    std::string_view name() const {
        if (nameSize_ != kLongName)
            return {name_, nameSize_};
        size_t size;
        std::memcpy(&size, name_ - sizeof size, sizeof size);
        return {name_, size};
    }
    int32_t size = 0;
    uint32_t crc = 0;
    uint32_t dosDateTime = 0; // DatNoDate's value when the catalogue gives none
    int gameIndex = 0;
    int position = 0; // its key among the game's files

    // The catalogue gave the file a date (an XML rom may have none).
    bool dated() const { return !undated_; }
    // The catalogue gave the file a CRC (a rom marked as not dumped, or one without a CRC,
    // has none and takes no part in CRC matching).
    bool hasCrc() const { return !noCrc_; }

private:
    friend class DatCatalog;
    friend class DatFileMap;
    friend class DatRecordStore;
    // A name this long or longer keeps its length in the text store just before it.
    static constexpr uint16_t kLongName = 0xffff;
    uint32_t nextInGame_ = 0; // record number + 1 of the game's next file; 0 for none
    uint16_t nameSize_ = 0;
    uint16_t keyNumber_ : 11 = 0; // N of the key text "<crc>?N" (0: the text alone)
    uint16_t keyForm_ : 2 = 0;    // which kind of key holds the record (see DatCatalog.cpp)
    uint16_t undated_ : 1 = 0;
    uint16_t noCrc_ : 1 = 0;

public:
    bool hasNext : 1 = false; // the chain goes on under NextCrcKey of this entry's key
};

// The CRC index sees the same records.
using DatCrcEntry = DatFile;

// The records of a catalogue, by number, in blocks that never move, and their names.
class DatRecordStore {
public:
    DatFile& operator[](uint32_t number) { return blocks_[number >> kShift][number & kMask]; }
    const DatFile& operator[](uint32_t number) const {
        return blocks_[number >> kShift][number & kMask];
    }
    uint32_t size() const { return size_; }
    // The number of a record of this store.
    uint32_t NumberOf(const DatFile& file) const;
    // A new record, default-initialised; its number.
    uint32_t Add();
    // A copy of `text` that lives as long as the store.
    std::string_view Keep(std::string_view text);
    // Keeps `name` as the name of `file`.
    void KeepName(DatFile& file, std::string_view name);
    void Clear();

private:
    static constexpr uint32_t kShift = 12;
    static constexpr uint32_t kMask = (1u << kShift) - 1;
    static constexpr size_t kBlockBytes = sizeof(DatFile) * (kMask + 1);
    // A block's records are made one by one as they are added, not all at once ahead. The
    // blocks and the names (in blocks of the same size) are in huge pages, the pieces of
    // them a whole number of blocks.
    std::vector<DatFile*> blocks_;
    // The blocks by address, with their place in blocks_, for NumberOf.
    std::vector<std::pair<const DatFile*, uint32_t>> byAddress_;
    HugePieces pieces_{kBlockBytes * 64};
    uint32_t size_ = 0;
    size_t textRoom_ = 0; // bytes left in the last text block
    char* textEnd_ = nullptr;
};

// The MD5 and SHA-1 of records, by record number, in blocks made only where a record has
// one: a catalogue without hashes pays nothing for them.
class DatHashStore {
public:
    // nullptr leaves that hash unset.
    void Set(uint32_t number, const uint8_t* md5, const uint8_t* sha1);
    const uint8_t* Md5(uint32_t number) const;
    const uint8_t* Sha1(uint32_t number) const;
    bool empty() const { return count_ == 0; }
    void Clear();

private:
    static constexpr uint32_t kShift = 12;
    static constexpr uint32_t kMask = (1u << kShift) - 1;
    struct Block {
        std::unique_ptr<uint8_t[]> md5, sha1; // made at the first hash of their kind
        std::vector<bool> hasMd5, hasSha1;
    };
    const Block* BlockOf(uint32_t number) const;
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t count_ = 0;
};

// The files of one game, by position, in position order. Iterates as (position, file) pairs.
class DatFileMap {
public:
    class iterator {
    public:
        using value_type = std::pair<int, const DatFile&>;
        value_type operator*() const { return {file_->position, *file_}; }
        iterator& operator++() {
            file_ = file_->nextInGame_ ? &(*store_)[file_->nextInGame_ - 1] : nullptr;
            return *this;
        }
        bool operator==(const iterator& other) const { return file_ == other.file_; }

    private:
        friend class DatFileMap;
        iterator(const DatRecordStore* store, const DatFile* file) : store_(store), file_(file) {}
        const DatRecordStore* store_;
        const DatFile* file_;
    };

    iterator begin() const { return {store_, first_ ? &(*store_)[first_ - 1] : nullptr}; }
    iterator end() const { return {store_, nullptr}; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The file at `position`; nullptr when there is none.
    const DatFile* find(int position) const;
    // The file at `position`; std::out_of_range when there is none.
    const DatFile& at(int position) const;
    const DatFile& operator[](int position) const { return at(position); }

private:
    friend class DatCatalog;
    const DatRecordStore* store_ = nullptr;
    uint32_t first_ = 0; // record number + 1; 0 for none
    uint32_t last_ = 0;
    uint32_t count_ = 0;
};

struct DatGame {
    CompactString name; // the zip file name, extension included
    int fileCount = 0;
    uint32_t flags = 0; // high 8 bits: marks (DatGameMarked); low 24 bits: scan result
    DatFileMap files;   // keyed by position in the block (or row number)
};

// The games of a catalogue by index, in index order, as (index, game) pairs. A game stays
// where it is while others are added (records and lists hold references to games); a new
// game's index comes after the last one's.
class DatGames {
public:
    using value_type = std::pair<const int, DatGame>;
    using iterator = std::deque<value_type>::iterator;
    using const_iterator = std::deque<value_type>::const_iterator;

    iterator begin() { return games_.begin(); }
    iterator end() { return games_.end(); }
    const_iterator begin() const { return games_.begin(); }
    const_iterator end() const { return games_.end(); }
    size_t size() const { return games_.size(); }
    bool empty() const { return games_.empty(); }

    iterator find(int index) { return games_.begin() + Place(index); }
    const_iterator find(int index) const { return games_.begin() + Place(index); }
    size_t count(int index) const { return Place(index) == games_.size() ? 0 : 1; }
    // std::out_of_range when there is no game `index`.
    DatGame& at(int index);
    const DatGame& at(int index) const;
    // Game `index`, added when there is none; std::invalid_argument for a new index that
    // does not come after the last.
    DatGame& operator[](int index);

    void clear() {
        games_.clear();
        dense_ = true;
    }
    void swap(DatGames& other) {
        games_.swap(other.games_);
        std::swap(dense_, other.dense_);
    }

private:
    // Where game `index` is; size() when there is none.
    size_t Place(int index) const {
        if (dense_)
            return index >= 0 && static_cast<size_t>(index) < games_.size()
                       ? static_cast<size_t>(index)
                       : games_.size();
        return PlaceBySearch(index);
    }
    size_t PlaceBySearch(int index) const;
    std::deque<value_type> games_;
    bool dense_ = true; // every game's index is its place
};

class DatCatalog {
public:
    DatCatalog();
    ~DatCatalog();
    // The games' file lists point into the catalogue's own store.
    DatCatalog(const DatCatalog&) = delete;
    DatCatalog& operator=(const DatCatalog&) = delete;

    DatHeader header;
    DatGames games; // keyed 0 .. gameCount - 1 in file order
    int gameCount = 0;
    int fileCount = 0;
    bool loaded = false;

    // Empties games and the CRC index; header and `loaded` stay, and so does the room of the
    // index, for the next load.
    void Clear();

    // Adds one record to game `gameIndex` at position `fileIndex` (replacing the game's file
    // there, if any) and to the CRC index. The caller has created the game and afterwards
    // sets its fileCount and flags. An empty CRC text gives a record without a CRC (still
    // indexed under its text, which no lookup of a zip's CRC meets).
    const DatFile& AddFileRecord(std::string_view name, int32_t size, uint32_t dosDateTime,
                                 std::string_view crcText, int gameIndex, int fileIndex);
    // What the other catalogue forms say of a record beside the text form's four values.
    struct RecordExtras {
        bool dated = true;  // false: no date given (dosDateTime is DatNoDate)
        bool hasCrc = true; // false: no CRC, or not dumped; left out of the index
        const uint8_t* md5 = nullptr;
        const uint8_t* sha1 = nullptr;
    };
    const DatFile& AddFileRecord(std::string_view name, int32_t size, uint32_t dosDateTime,
                                 std::string_view crcText, int gameIndex, int fileIndex,
                                 const RecordExtras& extras);

    // The hashes the catalogue gives for a file; nullptr when it gives none.
    const uint8_t* Md5Of(const DatFile& file) const {
        return hashes_.empty() ? nullptr : hashes_.Md5(store_->NumberOf(file));
    }
    const uint8_t* Sha1Of(const DatFile& file) const {
        return hashes_.empty() ? nullptr : hashes_.Sha1(store_->NumberOf(file));
    }
    // Some file has an MD5 or a SHA-1.
    bool HasHashes() const { return !hashes_.empty(); }

    // Exchanges the whole content, header and `loaded` included: a catalogue read aside
    // takes the place of the loaded one only once it was read whole.
    void Swap(DatCatalog& other);

    // The entry stored under `key`, or nullptr.
    const DatCrcEntry* FindCrcEntry(std::string_view key) const;
    // The entry stored under the key matching looks for first: `crc` as "%08x".
    const DatCrcEntry* FindCrcRecord(uint32_t crc) const;
    // Starts fetching what FindCrcRecord(crc) will read, so that the lookups of a zip's
    // entries wait for memory together rather than one after another.
    void PrefetchCrcRecord(uint32_t crc) const;

    // The game a record belongs to: games.find(record.gameIndex), which finds the games of
    // a catalogue read from a file by their place, without a search.
    const DatGame* GameOf(const DatCrcEntry& record) const;

    // Every indexed record of a CRC text, following the key chain in order.
    std::vector<const DatCrcEntry*> FindCrcRecords(std::string_view crcText) const;
    // Calls visit(entry) for every record of the chain of `crc` as "%08x", in order, as
    // FindCrcRecords does.
    template <typename Visit> void ForEachCrcRecord(uint32_t crc, Visit&& visit) const;

    // The number of keys in the CRC index, and the keys it has room for before it grows.
    size_t CrcIndexSize() const;
    size_t CrcIndexCapacity() const;
    // Makes room in the CRC index for at least `keys` keys before it grows again.
    void ReserveCrcIndex(size_t keys);
    // Calls visit(key, entry) for every key of the CRC index, in no particular order.
    template <typename Visit> void ForEachCrcEntry(Visit&& visit) const;

    // The key that follows `key` in its chain: "0a1b2c3d" -> "0a1b2c3d?1" -> "0a1b2c3d?2".
    static std::string NextCrcKey(std::string_view key);

    // "year/month/day hour:minute:second" ("\\" also accepted) as a DOS date/time.
    static uint32_t ParseDatDate(std::string_view text);

    // Reads a hexadecimal number the way "%x" does: leading white space, an optional "0x";
    // text that is not hexadecimal gives 0.
    static uint32_t ParseHex(std::string_view text);

private:
    // The largest N of "<crc>?N" the table holds (it fits DatFile::keyNumber_); the map
    // takes larger ones.
    static constexpr uint32_t kMaxKeyNumber = 2047;
    // A key text: one the table holds by CRC (form 1: lower-case digits, 2: upper-case), or
    // any other text (form 3).
    struct Key {
        uint8_t form = 0;
        uint32_t crc = 0;
        uint32_t number = 0;
        std::string text; // form 3 only
    };
    static Key KeyOf(std::string_view text);
    static std::string TextOf(const Key& key);
    static void Advance(Key& key);
    // Record number + 1 of the entry under `key`; 0 when there is none.
    uint32_t Find(const Key& key) const;
    uint32_t FindCanonical(uint8_t form, uint32_t crc, uint32_t number) const;
    // Find, and where there is none, puts `record` under `key` (0 then): one walk of the
    // slots for both.
    uint32_t FindOrInsert(const Key& key, uint32_t record);
    void Grow();
    // The index in `slots` slots (a power of two, at least twice the keys), keys kept.
    void Rehash(size_t slots);
    const DatFile& Record(uint32_t number) const { return (*store_)[number]; }

    // A slot of the table: 0 when free, else the record number + 1 in the low kRecordBits
    // bits and six bits of the key's hash above them, so that a lookup passes over most
    // other keys' slots without reading their records.
    using Slot = uint32_t;
    static constexpr unsigned kRecordBits = 26;
    static constexpr uint32_t kRecordMask = (uint32_t{1} << kRecordBits) - 1;
    // Where the key goes in the table, and its slot for `record`.
    size_t SlotOf(uint8_t form, uint32_t crc, uint32_t number, Slot& tag) const;
    std::unique_ptr<DatRecordStore> store_;
    DatHashStore hashes_;
    std::unique_ptr<HugePieces> slotPieces_;
    std::span<Slot> slots_; // a power of two of them, at most half used
    unsigned shift_ = 64;   // 64 - log2(slots)
    size_t used_ = 0;
    std::unordered_map<std::string, uint32_t> otherKeys_;
    // Where the walk from a plain CRC key (number 0) found its first free key, for the
    // chains walked lately, by CRC: a hint that only ever saves steps.
    struct ChainEnd {
        uint8_t form = 0; // 0: none
        uint16_t taken = 0;
        uint32_t crc = 0;
    };
    std::array<ChainEnd, 256> chainEnds_{};
};

template <typename Visit> void DatCatalog::ForEachCrcRecord(uint32_t crc, Visit&& visit) const {
    for (uint32_t number = 0; number <= kMaxKeyNumber; ++number) {
        const uint32_t found = FindCanonical(1, crc, number);
        if (found == 0)
            return;
        const DatFile& entry = Record(found - 1);
        visit(entry);
        if (!entry.hasNext)
            return;
    }
    // A chain as long as that went on under texts the table does not hold by CRC.
    Key key;
    key.form = 1;
    key.crc = crc;
    key.number = kMaxKeyNumber;
    Advance(key);
    for (uint32_t found; (found = Find(key)) != 0; Advance(key)) {
        const DatFile& entry = Record(found - 1);
        visit(entry);
        if (!entry.hasNext)
            return;
    }
}

template <typename Visit> void DatCatalog::ForEachCrcEntry(Visit&& visit) const {
    for (const Slot slot : slots_) {
        if (slot == 0)
            continue;
        const DatFile& entry = Record((slot & kRecordMask) - 1);
        Key key;
        key.form = entry.keyForm_;
        key.crc = entry.crc;
        key.number = entry.keyNumber_;
        visit(TextOf(key), entry);
    }
    for (const auto& [text, record] : otherKeys_)
        visit(text, Record(record - 1));
}

} // namespace qm
