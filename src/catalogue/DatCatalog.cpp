// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatCatalog.h"

#include "util/StringUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace qm {

// A record is the catalogue's cost per file: what the other forms add (no date, no CRC)
// fits where the fields left room.
static_assert(sizeof(DatFile) <= 36);

namespace {

// DatFile::keyForm_: how the index holds the record.
[[maybe_unused]] constexpr uint8_t kNotIndexed = 0; // the default of a new record
constexpr uint8_t kLowerDigits = 1; // "0a1b2c3d" or "0a1b2c3d?N": by CRC in the table
constexpr uint8_t kUpperDigits = 2; // "0A1B2C3D" or "0A1B2C3D?N": by CRC in the table
constexpr uint8_t kOtherText = 3;   // any other text: in the map
// Tables grow from this size by doubling. Every size must be a power of two, because probes wrap
// with size - 1 as a mask and Rehash derives shift_ from the size.
constexpr size_t kFirstSlots = 1024;

// Every byte's value as a hex digit, -1 for a byte that is none: one look-up a digit, for
// the half million CRCs of a large catalogue.
constexpr std::array<int8_t, 256> kHexValues = [] {
    // Value-initialised to zero, then every one of the 256 entries is overwritten, at compile
    // time.
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[static_cast<size_t>(c)] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                                         : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                         : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                                                : int8_t{-1};
    return values;
}();

// The cast to unsigned char keeps bytes above 0x7F at indices 128..255 rather than negative ones.
int HexDigitValue(char c) {
    return kHexValues[static_cast<unsigned char>(c)];
}

bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

// Only meaningful for a byte already known to be a digit: a non-digit gives 0xFFFFFFFF.
uint32_t HexValue(char c) {
    return static_cast<uint32_t>(HexDigitValue(c));
}

// A secret of the process, so that no catalogue can be written to make the table's keys
// collide.
uint64_t HashSeed() {
    // Computed once, on first use, from two draws placed in the high and low halves.
    static const uint64_t seed = [] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) | device();
    }();
    return seed;
}

} // namespace

// Packs the number above bit 34, the form into bits 32 and 33 and the CRC into the low 32 bits,
// mixes in the seed and multiplies. The top bits of the product pick the slot: with 1024 slots
// shift_ is 54, so the slot is hash >> 54, in 0..1023. The tag sits above the record bits, so a
// probe can reject most other keys without reading their record.
size_t DatCatalog::SlotOf(uint8_t form, uint32_t crc, uint32_t number, Slot& tag) const {
    const uint64_t key =
        (static_cast<uint64_t>(number) << 34 | static_cast<uint64_t>(form) << 32 | crc) ^
        HashSeed();
    const uint64_t hash = key * 0x9E3779B97F4A7C15ull;
    // The six bits below those that place the key (a table has at most 2^27 slots).
    tag = static_cast<Slot>(hash >> (shift_ - 6)) << kRecordBits;
    return static_cast<size_t>(hash >> shift_);
}

// Records live in blocks of kMask + 1. A block is taken whenever size_ is a multiple of that
// capacity, including the first call. The returned number is the record's index, which operator[]
// and NumberOf map to and from a block and offset.
uint32_t DatRecordStore::Add() {
    // Blocks are dropped in Clear without running any destructor, which this guarantees is
    // harmless.
    static_assert(std::is_trivially_destructible_v<DatFile>);
    if ((size_ & kMask) == 0) {
        void* block = pieces_.Take(kBlockBytes);
        if (!block)
            throw std::bad_alloc();
        blocks_.push_back(static_cast<DatFile*>(block));
        const std::pair<const DatFile*, uint32_t> entry{blocks_.back(),
                                                        static_cast<uint32_t>(blocks_.size() - 1)};
        // Inserting at the upper bound keeps byAddress_ sorted by block start, as the binary
        // search in NumberOf needs. std::less<> orders unrelated pointers totally.
        byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), entry,
                                           [](const auto& a, const auto& b) {
                                               return std::less<>()(a.first, b.first);
                                           }),
                          entry);
    }
    ::new (&blocks_.back()[size_ & kMask]) DatFile();
    return size_++;
}

// The record must lie in one of this store's blocks, so that the search finds a block starting at
// or before it. A record at offset 5 of block 2 gets (2 << kShift) + 5.
uint32_t DatRecordStore::NumberOf(const DatFile& file) const {
    // The last block that starts at or before the record.
    auto after = std::upper_bound(
        byAddress_.begin(), byAddress_.end(), &file,
        [](const DatFile* at, const auto& block) { return std::less<>()(at, block.first); });
    const auto& [start, place] = *(after - 1);
    return (place << kShift) + static_cast<uint32_t>(&file - start);
}

// Copies text into the current piece and returns a view that stays valid until Clear. When the
// rest of the piece is too small, a new piece of at least kBlockBytes, or of the text's size if
// larger, is taken, and the old rest is never used. Empty text takes nothing and gets a null view.
std::string_view DatRecordStore::Keep(std::string_view text) {
    if (text.empty())
        return {};
    if (text.size() > textRoom_) {
        const size_t room = std::max(kBlockBytes, text.size());
        textEnd_ = static_cast<char*>(pieces_.Take(room));
        if (!textEnd_)
            throw std::bad_alloc();
        textRoom_ = room;
    }
    char* kept = textEnd_;
    std::memcpy(kept, text.data(), text.size());
    textEnd_ += text.size();
    textRoom_ -= text.size();
    return {kept, text.size()};
}

// A name shorter than kLongName has its length in the 16-bit nameSize_. A longer one is marked by
// kLongName and has its full size_t length stored just before its characters.
void DatRecordStore::KeepName(DatFile& file, std::string_view name) {
    if (name.size() < DatFile::kLongName) {
        file.name_ = Keep(name).data();
        file.nameSize_ = static_cast<uint16_t>(name.size());
        return;
    }
    // Its length goes before it, where name() reads it.
    const size_t size = name.size();
    std::string text(sizeof size, '\0');
    std::memcpy(text.data(), &size, sizeof size);
    text.append(name);
    file.name_ = Keep(text).data() + sizeof size;
    file.nameSize_ = DatFile::kLongName;
}

// Resetting textRoom_ to zero makes the next Keep take a fresh piece, since the pieces just
// released no longer exist.
void DatRecordStore::Clear() {
    blocks_.clear();
    byAddress_.clear();
    pieces_.Release();
    size_ = 0;
    textRoom_ = 0;
    textEnd_ = nullptr;
}

// Hashes are stored sparsely: a block of kMask + 1 records gets an MD5 or SHA-1 array only once
// one of its records has that hash. The has flags tell an absent hash from an all-zero one. count_
// rises once per call that stores anything.
void DatHashStore::Set(uint32_t number, const uint8_t* md5, const uint8_t* sha1) {
    if (!md5 && !sha1)
        return;
    // The arrays are held through unique_ptr, so growing blocks_ moves only pointers. Pointers
    // returned by Md5 and Sha1 stay valid until Clear.
    const size_t at = number >> kShift;
    if (at >= blocks_.size())
        blocks_.resize(at + 1);
    if (!blocks_[at])
        blocks_[at] = std::make_unique<Block>();
    Block& block = *blocks_[at];
    const uint32_t slot = number & kMask;
    if (md5) {
        if (!block.md5) {
            block.md5 = std::make_unique<uint8_t[]>((kMask + 1) * Md5Size);
            block.hasMd5.assign(kMask + 1, false);
        }
        std::memcpy(&block.md5[slot * Md5Size], md5, Md5Size);
        block.hasMd5[slot] = true;
    }
    if (sha1) {
        if (!block.sha1) {
            block.sha1 = std::make_unique<uint8_t[]>((kMask + 1) * Sha1Size);
            block.hasSha1.assign(kMask + 1, false);
        }
        std::memcpy(&block.sha1[slot * Sha1Size], sha1, Sha1Size);
        block.hasSha1[slot] = true;
    }
    ++count_;
}

// Null for a number beyond every block made so far, or in a block none of whose records got a
// hash.
const DatHashStore::Block* DatHashStore::BlockOf(uint32_t number) const {
    const size_t at = number >> kShift;
    return at < blocks_.size() ? blocks_[at].get() : nullptr;
}

const uint8_t* DatHashStore::Md5(uint32_t number) const {
    const Block* block = BlockOf(number);
    const uint32_t slot = number & kMask;
    return block && block->md5 && block->hasMd5[slot] ? &block->md5[slot * Md5Size] : nullptr;
}

const uint8_t* DatHashStore::Sha1(uint32_t number) const {
    const Block* block = BlockOf(number);
    const uint32_t slot = number & kMask;
    return block && block->sha1 && block->hasSha1[slot] ? &block->sha1[slot * Sha1Size] : nullptr;
}

void DatHashStore::Clear() {
    blocks_.clear();
    count_ = 0;
}

// A linear walk of the game's files, so each lookup costs the number of files in the game.
const DatFile* DatFileMap::find(int position) const {
    for (const auto& [at, file] : *this)
        if (at == position)
            return &file;
    return nullptr;
}

const DatFile& DatFileMap::at(int position) const {
    const DatFile* file = find(position);
    if (!file)
        throw std::out_of_range("no file at this position");
    return *file;
}

// games_ is sorted by index because operator[] only ever appends a larger index. A miss returns
// games_.size(), which callers test for.
size_t DatGames::PlaceBySearch(int index) const {
    const auto found =
        std::lower_bound(games_.begin(), games_.end(), index,
                         [](const value_type& game, int wanted) { return game.first < wanted; });
    return found != games_.end() && found->first == index
               ? static_cast<size_t>(found - games_.begin())
               : games_.size();
}

DatGame& DatGames::at(int index) {
    const size_t place = Place(index);
    if (place == games_.size())
        throw std::out_of_range("no game of this index");
    return games_[place].second;
}

const DatGame& DatGames::at(int index) const {
    const size_t place = Place(index);
    if (place == games_.size())
        throw std::out_of_range("no game of this index");
    return games_[place].second;
}

// Returns the existing game, or appends a new one. An index below the last throws, since inserting
// it would break the order PlaceBySearch relies on. dense_ stays true only while indices arrive as
// 0, 1, 2, and so on: indices 0, 1, 2 keep it, and then 5 clears it.
DatGame& DatGames::operator[](int index) {
    const size_t place = Place(index);
    if (place != games_.size())
        return games_[place].second;
    if (!games_.empty() && index < games_.back().first)
        throw std::invalid_argument("a new game's index comes after the last");
    dense_ = dense_ && index >= 0 && static_cast<size_t>(index) == games_.size();
    return games_
        .emplace_back(std::piecewise_construct, std::forward_as_tuple(index),
                      std::forward_as_tuple())
        .second;
}

// The record store is held by pointer: each game's DatFileMap keeps store_.get(), and Swap
// exchanges the pointer, so those maps still reach their own records.
DatCatalog::DatCatalog() : store_(std::make_unique<DatRecordStore>()) {}

DatCatalog::~DatCatalog() = default;

// Every slot is zeroed, which frees it while keeping the table's size. chainEnds_ is reset so that
// no chain resumes at a key of the catalogue just cleared.
void DatCatalog::Clear() {
    games.clear();
    store_->Clear();
    hashes_.Clear();
    std::fill(slots_.begin(), slots_.end(), Slot{0});
    used_ = 0;
    otherKeys_.clear();
    chainEnds_.fill(ChainEnd{});
    gameCount = 0;
    fileCount = 0;
}

// Skips leading spaces. It takes a 0x or 0X prefix only when a hex digit follows, then reads
// digits until the first non-digit. "0x1A2b" gives 0x1A2B, "0x" alone gives 0 and "zz" gives 0.
// Past eight digits the shifts drop the high ones, so only the last eight count.
uint32_t DatCatalog::ParseHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        IsHexDigit(text[i + 2]))
        i += 2;
    uint32_t value = 0;
    for (int digit; i < text.size() && (digit = HexDigitValue(text[i])) >= 0; ++i)
        value = (value << 4) | static_cast<uint32_t>(digit);
    return value;
}

// A canonical key is exactly eight hex digits of one letter case, then nothing or "?N", with N
// from 1 to kMaxKeyNumber and no leading zero. That makes TextOf reproduce the text exactly.
// "0a1b2c3d?12" becomes lower-case form, number 12, and "12345678" counts as lower case.
// "0A1b2c3d" and "0a1b2c3d?07" go to the map as other text.
DatCatalog::Key DatCatalog::KeyOf(std::string_view text) {
    Key key;
    // Eight digits in one letter case, then nothing or "?N" as NextCrcKey writes it.
    bool canonical = text.size() >= 8;
    bool lower = false, upper = false;
    for (size_t i = 0; canonical && i < 8; ++i) {
        const char c = text[i];
        canonical = IsHexDigit(c);
        lower = lower || (c >= 'a' && c <= 'f');
        upper = upper || (c >= 'A' && c <= 'F');
    }
    canonical = canonical && !(lower && upper);
    uint32_t number = 0;
    if (canonical && text.size() > 8) {
        const std::string_view digits = text.substr(9);
        canonical = text[8] == '?' && !digits.empty() && digits.size() <= 5 && digits[0] != '0';
        for (size_t i = 0; canonical && i < digits.size(); ++i) {
            canonical = digits[i] >= '0' && digits[i] <= '9';
            number = number * 10 + static_cast<uint32_t>(digits[i] - '0');
        }
        canonical = canonical && number <= kMaxKeyNumber;
    }
    if (!canonical) {
        key.form = kOtherText;
        key.text.assign(text);
        return key;
    }
    key.form = upper ? kUpperDigits : kLowerDigits;
    for (size_t i = 0; i < 8; ++i)
        key.crc = (key.crc << 4) | HexValue(text[i]);
    key.number = number;
    return key;
}

// The inverse of KeyOf for canonical keys. The 24-byte buffer holds eight digits, '?' and the ten
// digits of any uint32_t. Number 0 prints no suffix.
std::string DatCatalog::TextOf(const Key& key) {
    if (key.form == kOtherText)
        return key.text;
    char text[24];
    const char* format = key.form == kUpperDigits ? "%08X" : "%08x";
    int length = std::snprintf(text, sizeof text, format, key.crc);
    if (key.number > 0)
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "?%u",
                                key.number);
    return std::string(text, static_cast<size_t>(length));
}

// Steps to the next key of a chain. Below kMaxKeyNumber the number just rises. Past it, or for
// other text, the next text comes from NextCrcKey: "abc" then "abc?1", and a CRC past the numeric
// limit gets a suffix KeyOf no longer takes as canonical, so the chain continues in the map.
void DatCatalog::Advance(Key& key) {
    if (key.form != kOtherText && key.number < kMaxKeyNumber) {
        ++key.number;
        return;
    }
    key = KeyOf(NextCrcKey(TextOf(key)));
}

// Linear probing, returning a 1-based record number or 0. The first empty slot ends the search.
// FindOrInsert keeps the table at most half full, so an empty slot always exists and the loop
// ends.
uint32_t DatCatalog::FindCanonical(uint8_t form, uint32_t crc, uint32_t number) const {
    if (slots_.empty())
        return 0;
    const size_t mask = slots_.size() - 1;
    Slot tag;
    for (size_t at = SlotOf(form, crc, number, tag);; at = (at + 1) & mask) {
        const Slot slot = slots_[at];
        if (slot == 0)
            return 0;
        if ((slot & ~kRecordMask) != tag)
            continue;
        const uint32_t record = slot & kRecordMask;
        const DatFile& entry = Record(record - 1);
        if (entry.crc == crc && entry.keyForm_ == form && entry.keyNumber_ == number)
            return record;
    }
}

uint32_t DatCatalog::Find(const Key& key) const {
    if (key.form != kOtherText)
        return FindCanonical(key.form, key.crc, key.number);
    auto found = otherKeys_.find(key.text);
    return found == otherKeys_.end() ? 0 : found->second;
}

void DatCatalog::Grow() {
    Rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
}

// shift_ becomes 64 minus log2 of the size: 1024 slots give 54. Every entry is placed again with a
// tag computed afresh, because the tag depends on shift_. `old` stays readable until return,
// because the swapped-out pieces hold it until then.
void DatCatalog::Rehash(size_t slots) {
    // The index is looked up at random, once per record loaded and per entry scanned: on
    // huge pages most of those lookups no longer miss the TLB as well as the cache. Fresh
    // pieces are all zero: every slot free.
    auto pieces = std::make_unique<HugePieces>(slots * sizeof(Slot), 1);
    Slot* room = static_cast<Slot*>(pieces->Take(slots * sizeof(Slot)));
    if (!room)
        throw std::bad_alloc();
    const std::span<const Slot> old = slots_;
    std::swap(slotPieces_, pieces); // the old table goes when `pieces` does
    slots_ = {room, slots};
    shift_ = 64;
    for (size_t n = slots_.size(); n > 1; n >>= 1)
        --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot slot : old) {
        if (slot == 0)
            continue;
        const uint32_t record = slot & kRecordMask;
        const DatFile& entry = Record(record - 1);
        Slot tag;
        size_t at = SlotOf(entry.keyForm_, entry.crc, entry.keyNumber_, tag);
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = tag | record;
    }
}

// Returns the 1-based holder of the key, or 0 after giving the key to `record`. The table stores
// record + 1 so that 0 marks a free slot. Other text goes to the map, which also stores record +
// 1.
uint32_t DatCatalog::FindOrInsert(const Key& key, uint32_t record) {
    DatFile& entry = (*store_)[record];
    if (key.form == kOtherText) {
        const auto [at, added] = otherKeys_.try_emplace(key.text, record + 1);
        if (!added)
            return at->second;
        entry.keyForm_ = kOtherText;
        return 0;
    }
    for (bool grown = false;; grown = true) {
        const size_t mask = slots_.size() - 1;
        Slot tag = 0;
        size_t at = slots_.empty() ? 0 : SlotOf(key.form, key.crc, key.number, tag);
        for (; !slots_.empty() && slots_[at] != 0; at = (at + 1) & mask) {
            const Slot slot = slots_[at];
            if ((slot & ~kRecordMask) != tag)
                continue;
            const uint32_t found = slot & kRecordMask;
            const DatFile& other = Record(found - 1);
            if (other.crc == key.crc && other.keyForm_ == key.form &&
                other.keyNumber_ == key.number)
                return found;
        }
        // Not there. More records than a slot can name are more than the index can hold.
        if (record + 1 > kRecordMask)
            throw std::bad_alloc();
        // Keeps the table at most half full, and grows at most once per call. An empty table
        // always grows here, so the first key makes 1024 slots. After growing, positions differ,
        // so the probe starts over.
        if (!grown && (used_ + 1) * 2 > slots_.size()) {
            Grow(); // and the free slot is looked for again
            continue;
        }
        entry.keyForm_ = key.form;
        entry.keyNumber_ = static_cast<uint16_t>(key.number & kMaxKeyNumber);
        slots_[at] = tag | (record + 1);
        ++used_;
        return 0;
    }
}

// Member by member. store_ and games are exchanged together, so each game's map keeps pointing at
// the store that holds its records.
void DatCatalog::Swap(DatCatalog& other) {
    std::swap(header, other.header);
    games.swap(other.games);
    std::swap(gameCount, other.gameCount);
    std::swap(fileCount, other.fileCount);
    std::swap(loaded, other.loaded);
    store_.swap(other.store_);
    std::swap(hashes_, other.hashes_);
    std::swap(slotPieces_, other.slotPieces_);
    std::swap(slots_, other.slots_);
    std::swap(shift_, other.shift_);
    std::swap(used_, other.used_);
    otherKeys_.swap(other.otherKeys_);
    std::swap(chainEnds_, other.chainEnds_);
}

const DatFile& DatCatalog::AddFileRecord(std::string_view name, int32_t size, uint32_t dosDateTime,
                                         std::string_view crcText, int gameIndex, int fileIndex) {
    return AddFileRecord(name, size, dosDateTime, crcText, gameIndex, fileIndex, RecordExtras{});
}

// Adds the record to its game's list in position order and, when extras.hasCrc is set, gives it
// the first free key of its CRC's chain. Each earlier holder in the chain is marked hasNext.
const DatFile& DatCatalog::AddFileRecord(std::string_view name, int32_t size, uint32_t dosDateTime,
                                         std::string_view crcText, int gameIndex, int fileIndex,
                                         const RecordExtras& extras) {
    std::string_view trimmed = crcText;
    while (!trimmed.empty() && IsSpace(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && IsSpace(trimmed.back()))
        trimmed.remove_suffix(1);

    DatRecordStore& store = *store_;
    const uint32_t number = store.Add();
    DatFile& file = store[number];
    store.KeepName(file, name);
    file.size = size;
    // The key holds the CRC already where it is the eight digits (ParseHex reads the same).
    Key key;
    if (extras.hasCrc)
        key = KeyOf(trimmed);
    // A non-canonical CRC text, or one given without hasCrc, is read by ParseHex.
    file.crc = extras.hasCrc && key.form != kOtherText ? key.crc : ParseHex(trimmed);
    file.dosDateTime = dosDateTime;
    file.gameIndex = gameIndex;
    file.position = fileIndex;
    file.undated_ = !extras.dated;
    file.noCrc_ = !extras.hasCrc || trimmed.empty();
    hashes_.Set(number, extras.md5, extras.sha1);

    DatGame& game = games[gameIndex];
    DatFileMap& files = game.files;
    files.store_ = store_.get();
    // Fast path: a position after the game's last file is appended without a walk.
    if (files.last_ == 0 || store[files.last_ - 1].position < fileIndex) {
        // In position order: after the last.
        if (files.last_ != 0)
            store[files.last_ - 1].nextInGame_ = number + 1;
        else
            files.first_ = number + 1;
        files.last_ = number + 1;
        ++files.count_;
    } else {
        // Before a later position, or in place of the file at this one.
        uint32_t* link = &files.first_;
        // For positions 0 and 2 already present, adding 1 stops at the link to 2 and inserts
        // before it.
        while (*link != 0 && store[*link - 1].position < fileIndex)
            link = &store[*link - 1].nextInGame_;
        // A file at the same position is replaced in the list and the count stays. The replaced
        // record remains in the store and in the CRC index.
        if (*link != 0 && store[*link - 1].position == fileIndex) {
            file.nextInGame_ = store[*link - 1].nextInGame_;
            if (files.last_ == *link)
                files.last_ = number + 1;
        } else {
            file.nextInGame_ = *link;
            ++files.count_;
        }
        *link = number + 1;
    }
    ++fileCount;
    if (!extras.hasCrc)
        return file;

    // Walk the chain to its first free key, marking each taken key as continued. Keys are
    // never given back, so a chain from the plain CRC text, walked before, is taken up where
    // that walk ended: a CRC shared by many records (folders, empty files, a file in many
    // games) costs one step, not a walk of up to MaxCrcChain keys.
    int taken = 0;
    ChainEnd* end = nullptr;
    // Only a plain CRC key, with no "?N", uses the chainEnds_ cache, indexed by crc modulo its
    // size. An entry for another CRC in the same place is simply not used.
    if (key.form != kOtherText && key.number == 0) {
        end = &chainEnds_[key.crc % chainEnds_.size()];
        if (end->form == key.form && end->crc == key.crc)
            key.number = static_cast<uint32_t>(taken = end->taken);
    }
    // After MaxCrcChain keys are taken, the loop stops and this record gets no key.
    for (; taken < MaxCrcChain; ++taken) {
        const uint32_t found = FindOrInsert(key, number);
        if (found == 0)
            break;
        store[found - 1].hasNext = true;
        Advance(key);
    }
    // Stores the number of the key last found taken. The next record with this CRC starts there,
    // finds it taken by the record just added, and takes the next key.
    if (end && taken > 0)
        *end = {key.form, static_cast<uint16_t>(taken), key.crc};
    return file;
}

const DatCrcEntry* DatCatalog::FindCrcEntry(std::string_view key) const {
    const uint32_t found = Find(KeyOf(key));
    return found == 0 ? nullptr : &Record(found - 1);
}

// Looks up only the lower-case plain form. A CRC keyed in upper case is a different key and is not
// found here.
const DatCrcEntry* DatCatalog::FindCrcRecord(uint32_t crc) const {
    const uint32_t found = FindCanonical(kLowerDigits, crc, 0);
    return found == 0 ? nullptr : &Record(found - 1);
}

// Touches the slot where a FindCrcRecord for the same CRC would start probing, so that a later
// lookup may find it in cache.
void DatCatalog::PrefetchCrcRecord(uint32_t crc) const {
    if (!slots_.empty()) {
        Slot tag;
        __builtin_prefetch(&slots_[SlotOf(kLowerDigits, crc, 0, tag)]);
    }
}

const DatGame* DatCatalog::GameOf(const DatCrcEntry& record) const {
    auto found = games.find(record.gameIndex);
    return found == games.end() ? nullptr : &found->second;
}

// Starts at the given key, so "0a1b2c3d?1" yields the chain from its second record on. The walk
// stops at the first missing key or at a record without hasNext.
std::vector<const DatCrcEntry*> DatCatalog::FindCrcRecords(std::string_view crcText) const {
    std::vector<const DatCrcEntry*> records;
    Key key = KeyOf(crcText);
    for (uint32_t found; (found = Find(key)) != 0; Advance(key)) {
        const DatFile& entry = Record(found - 1);
        records.push_back(&entry);
        if (!entry.hasNext)
            break;
    }
    return records;
}

size_t DatCatalog::CrcIndexSize() const {
    return used_ + otherKeys_.size();
}

// Half the slots, matching the load rule in FindOrInsert.
size_t DatCatalog::CrcIndexCapacity() const {
    return slots_.size() / 2;
}

// Doubles from the larger of the current size and kFirstSlots until half covers the keys: 3000
// keys give 8192 slots.
void DatCatalog::ReserveCrcIndex(size_t keys) {
    // No more keys than slots can name records.
    keys = std::min<size_t>(keys, kRecordMask);
    if (keys <= CrcIndexCapacity())
        return;
    size_t slots = std::max(slots_.size(), kFirstSlots);
    while (slots / 2 < keys)
        slots *= 2;
    Rehash(slots);
}

// Increments or adds the "?N" suffix after the last '?'. "0a1b2c3d?41" gives "0a1b2c3d?42", "x?ab"
// gives "x?1" and "a?b?3" gives "a?b?4". The digits stop accumulating once the value reaches
// 100000000, so a long suffix cannot overflow.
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

// Packs a date into the 32-bit DOS layout: year minus 1980, month, day, hour, minute and half the
// seconds. "2001/02/03 04:05:06" gives (21 << 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) |
// 3.
uint32_t DatCatalog::ParseDatDate(std::string_view text) {
    int field[6] = {0, 0, 0, 0, 0, 0};
    // Fast path for the form the builder writes ("dddd/dd/dd dd:dd:dd", "\\" for "/" too),
    // one test per character; anything else goes through sscanf.
    const auto digit = [text](size_t i) { return static_cast<unsigned>(text[i] - '0') < 10u; };
    const auto slash = [text](size_t i) { return text[i] == '/' || text[i] == '\\'; };
    // Only the first 19 characters are tested; anything after them is ignored.
    const bool plain = text.size() >= 19 && digit(0) && digit(1) && digit(2) && digit(3) &&
                       slash(4) && digit(5) && digit(6) && slash(7) && digit(8) && digit(9) &&
                       text[10] == ' ' && digit(11) && digit(12) && text[13] == ':' && digit(14) &&
                       digit(15) && text[16] == ':' && digit(17) && digit(18);
    if (plain) {
        const auto two = [text](size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); };
        field[0] = two(0) * 100 + two(2);
        for (int f = 1; f < 6; ++f)
            field[f] = two(static_cast<size_t>(5 + 3 * (f - 1)));
    } else {
        // Slashes replace backslashes so one sscanf format reads either separator. Fields sscanf
        // cannot read stay 0.
        std::string copy = ReplaceAll(text, "\\", "/");
        std::sscanf(copy.c_str(), "%04d/%02d/%02d %02d:%02d:%02d", &field[0], &field[1], &field[2],
                    &field[3], &field[4], &field[5]);
    }
    auto [year, month, day, hour, minute, second] = field;
    if (second >= 60 || second < 0)
        second = 0;
    // 0x210000 is the same packing of year 1980, month 1 and day 1. Text that fails to parse
    // leaves year 0 and so gets this value too.
    if (year >= 0 && year <= 1979)
        return 0x210000;
    // Fields are not validated: out-of-range values spill into their neighbours.
    auto u = [](int v) { return static_cast<uint32_t>(v); };
    return (u(year - 1980) << 25) | (u(month) << 21) | (u(day) << 16) | (u(hour) << 11) |
           (u(minute) << 5) | (u(second) / 2);
}

} // namespace qm
