// SPDX-License-Identifier: GPL-3.0-or-later
#include "matching/ZipMatcher.h"

#include "catalogue/DatCatalog.h"
#include "matching/IgnoreList.h"

#include <algorithm>
#include <utility>

namespace qm {

namespace {

char LowerAscii(char c) {
    // Without a branch, so that a whole name is lower-cased a vector at a time.
    const auto u = static_cast<unsigned char>(c);
    return static_cast<char>(u + (static_cast<unsigned char>(u - 'A') < 26 ? 32 : 0));
}

void AssignLower(std::string& out, std::string_view text) {
    out.resize(text.size());
    char* lower = out.data();
    const char* from = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        lower[i] = LowerAscii(from[i]);
}

// Whether `text` lower-cased equals `lower`, which is lower case already.
bool LowerEquals(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(text[i]) != lower[i])
            return false;
    return true;
}

// `text` with every occurrence of `what` removed, left to right.
void AssignWithout(std::string& out, std::string_view text, std::string_view what) {
    out.clear();
    size_t pos = 0;
    for (size_t hit; (hit = text.find(what, pos)) != std::string_view::npos;
         pos = hit + what.size())
        out.append(text.substr(pos, hit - pos));
    out.append(text.substr(pos));
}

// The name an entry is compared under when candidates are counted: lower-cased, without
// the common folder, and with SplitExtension's loss of a trailing dot. `lowerName` is the
// entry's name lower-cased.
void MakeWorkingName(std::string& out, std::string_view lowerName, size_t folderLength) {
    out.assign(lowerName.substr(std::min(folderLength, lowerName.size())));
    const size_t dot = out.rfind('.');
    if (dot != std::string::npos && dot != 0 && dot + 1 == out.size())
        out.pop_back();
}

} // namespace

ZipMatcher::ZipMatcher(DatCatalog& catalog, const IgnoreList& ignoreList, ZipEntryTable& zipEntries,
                       std::string& currentZipName, const std::string& zipFolder)
    : catalog_(catalog), resultsTo_(&catalog), ignoreList_(ignoreList), zipEntries_(zipEntries),
      currentZipName_(currentZipName), zipFolder_(zipFolder) {}

ZipMatcher::ZipMatcher(const DatCatalog& catalog, const IgnoreList& ignoreList,
                       ZipEntryTable& zipEntries, std::string& currentZipName,
                       const std::string& zipFolder)
    : catalog_(catalog), resultsTo_(nullptr), ignoreList_(ignoreList), zipEntries_(zipEntries),
      currentZipName_(currentZipName), zipFolder_(zipFolder) {}

ZipScore ZipMatcher::ScanZip(const std::string& zipName) {
    path_.assign(zipFolder_).append(zipName);
    const Status status = directory_.Read(path_);
    return ScanZip(zipName, directory_, status);
}

ZipScore ZipMatcher::ScanZip(const std::string& zipName, const ZipDirectory& directory,
                             const Status& status) {
    lastRead_ = status;
    if (status)
        ReadZipEntries(directory, zipEntries_);
    else
        zipEntries_.clear();
    return ScanEntries(zipName);
}

ZipScore ZipMatcher::ScanEntries(const std::string& zipName) {
    ignoredEntryCount = 0;
    ignoredMissingCount = 0;
    perfectCount = 0;
    crcOnlyCount = 0;

    const int entryCount = static_cast<int>(zipEntries_.size());
    scanEntryCount = entryCount;
    ClearCandidates(entryCount);

    const std::string commonFolder = FindCommonFolder(zipEntries_, entryCount);
    // Every name lower-cased once, for the candidates here and for the pairing.
    const size_t tableSize = zipEntries_.size();
    if (entryLower_.size() < tableSize)
        entryLower_.resize(tableSize);
    for (size_t e = 0; e < tableSize; ++e) {
        AssignLower(entryLower_[e], zipEntries_[e].name);
        if (zipEntries_[e].crc != 0)
            catalog_.PrefetchCrcRecord(zipEntries_[e].crc);
    }
    for (size_t e = 0; e < tableSize; ++e) {
        ZipEntryMatch& entry = zipEntries_[e];
        entry.status = Unmatched;
        entry.targetName.clear();
        // Folder entries and empty files carry CRC 0 and name no game.
        if (entry.crc != 0) {
            MakeWorkingName(workingName_, entryLower_[e], commonFolder.size());
            CountCandidates(entry.crc, workingName_);
        }
    }
    if (candidateCount > 1)
        RankCandidates();
    else if (candidateCount == 1)
        ScoreCandidates(); // one candidate is ranked first as it is

    const MatchCandidate& best = candidates[0];
    if (best.gameIndex != -1)
        PairLoweredEntries(best.gameIndex, entryCount, commonFolder);
    currentZipName_ = zipName;
    lastResult_ = {};

    ZipScore result;
    if (perfectCount == 0 && crcOnlyCount == 0)
        return result;

    // Deliberately the larger of the two counts, not their sum.
    int matched = std::max(perfectCount, crcOnlyCount);
    const int files = best.gameFileCount - ignoredMissingCount;
    const int entries = entryCount - ignoredEntryCount;

    double r1 = static_cast<double>(entries) / matched;
    if (r1 > 1)
        r1 = static_cast<double>(matched) / entries;
    int extra = entries - matched;
    if (extra < 0) {
        extra = 0;
        matched = entries;
    }
    if (matched <= 0)
        return result; // not reachable: a CRC-paired entry is never ignored
    const int missing = std::max(files - matched, 0);
    double r2 = static_cast<double>(files) / matched;
    if (r2 > 1)
        r2 = static_cast<double>(matched) / files;

    double exactScore = (r1 + r2) * 0.5 * 100;
    if (extra > 0 && missing == 0)
        exactScore = static_cast<double>(extra) + 100;
    // The score is kept as a 32-bit float; the result code and the return value use that.
    const float score = static_cast<float>(exactScore);

    if (catalog_.games.count(best.gameIndex)) {
        const size_t separator = zipName.find_last_of('/');
        const std::string_view zipFileName = separator == std::string::npos
                                                 ? std::string_view(zipName)
                                                 : std::string_view(zipName).substr(separator + 1);
        uint32_t code = ResultNone;
        bool decided = false;
        if (score == 100) {
            code = zipFileName == best.gameName ? ResultPerfect : ResultRename;
            decided = true;
        }
        if (score < 100 && missing == 0 && extra == 0) {
            code = ResultAmbiguous;
            decided = true;
        }
        if (missing > 0) {
            code = missing == extra ? ResultCrcCollision : ResultMissing;
            decided = true;
        }
        if (score > 100) {
            code = ResultExtra;
            decided = true;
        }
        lastResult_ = {best.gameIndex, code, decided};
        if (decided && resultsTo_)
            SetScanResult(resultsTo_->games.at(best.gameIndex), code);
    }

    result.score = static_cast<int>(score);
    result.matched = matched;
    result.missing = missing;
    result.extra = extra;
    return result;
}

void ZipMatcher::ClearCandidates(int entryCount) {
    for (MatchCandidate& slot : candidates) {
        slot.gameName.clear();
        slot.score = 0;
        slot.sizeRatio = 0;
        slot.fullMatches = 0;
        slot.entryCount = entryCount;
        slot.crcOnlyMatches = 0;
        slot.gameFileCount = 0;
        slot.gameIndex = -1;
    }
    candidateCount = 0;
}

void ZipMatcher::CountCandidates(uint32_t crc, std::string_view workingName) {
    // The records under the CRC's key "%08x" and the keys of its chain.
    std::string_view previousGame;
    catalog_.ForEachCrcRecord(crc, [&](const DatCrcEntry& record) {
        const DatGame* game = catalog_.GameOf(record);
        // A nameless game could not be told from a free slot; it is no candidate.
        if (game && !game->name.empty()) {
            const std::string_view gameName = game->name;
            const int slot = AddCandidate(gameName, record.gameIndex, game->fileCount);
            // Consecutive records of one game count once per entry, as the first decides.
            if (gameName != previousGame) {
                previousGame = gameName;
                if (LowerEquals(record.name(), workingName))
                    ++candidates[static_cast<size_t>(slot)].fullMatches;
                else
                    ++candidates[static_cast<size_t>(slot)].crcOnlyMatches;
            }
        }
    });
}

int ZipMatcher::AddCandidate(std::string_view gameName, int gameIndex, int gameFileCount) {
    for (int i = 0; i < kSlotCount; ++i)
        if (candidates[static_cast<size_t>(i)].gameName == gameName)
            return i;
    // A full table is ranked first, so the newcomer takes the place of the weakest.
    if (candidateCount == kOverflowSlot)
        RankCandidates();

    const int number = candidateCount;
    MatchCandidate& slot = candidates[static_cast<size_t>(number)];
    slot.gameName = gameName;
    slot.gameFileCount = gameFileCount;
    slot.gameIndex = gameIndex;
    slot.fullMatches = 0;
    slot.crcOnlyMatches = 0;
    // entryCount was set for every slot when the table was cleared.
    double ratio = 0;
    if (slot.entryCount > 0) {
        ratio = static_cast<double>(gameFileCount) / slot.entryCount;
        if (ratio > 1)
            ratio = static_cast<double>(slot.entryCount) / gameFileCount;
    }
    slot.sizeRatio = static_cast<float>(ratio);
    if (candidateCount < kOverflowSlot)
        ++candidateCount;
    return number;
}

void ZipMatcher::RankCandidates() {
    ScoreCandidates();
    // A bubble sort that never exchanges equal scores: among equals the earlier stays ahead.
    for (size_t i = kSlotCount - 1; i >= 1; --i) {
        for (size_t j = 1; j <= i; ++j) {
            MatchCandidate& upper = candidates[j - 1];
            MatchCandidate& lower = candidates[j];
            if (!lower.gameName.empty() && upper.score < lower.score) {
                std::swap(upper, lower);
                std::swap(upper.entryCount, lower.entryCount);
            }
        }
    }
}

void ZipMatcher::ScoreCandidates() {
    for (MatchCandidate& slot : candidates) {
        if (slot.gameName.empty()) {
            slot.score = 0;
            continue;
        }
        const double ratio = slot.sizeRatio;
        slot.score =
            static_cast<float>(ratio * (ratio * slot.fullMatches + 0.65 * slot.crcOnlyMatches));
    }
}

void ZipMatcher::PairEntries(int gameIndex, int entryCount, std::string_view commonFolder) {
    const size_t entries =
        static_cast<size_t>(std::clamp(entryCount, 0, static_cast<int>(zipEntries_.size())));
    if (entryLower_.size() < entries)
        entryLower_.resize(entries);
    for (size_t e = 0; e < entries; ++e)
        AssignLower(entryLower_[e], zipEntries_[e].name);
    PairLoweredEntries(gameIndex, entryCount, commonFolder);
}

void ZipMatcher::PairLoweredEntries(int gameIndex, int entryCount, std::string_view commonFolder) {
    perfectCount = 0;
    crcOnlyCount = 0;
    nameOnlyCount = 0;
    fileStatus_.clear();

    auto game = catalog_.games.find(gameIndex);
    if (game == catalog_.games.end())
        return;
    const size_t entries =
        static_cast<size_t>(std::clamp(entryCount, 0, static_cast<int>(zipEntries_.size())));

    // The game's files in index order, every one unpaired at first; the statuses are the
    // matcher's own, so the catalogue is never written by a scan.
    files_.clear();
    fileCrc_.clear();
    fileStatus_.clear();
    for (const auto& [index, file] : game->second.files) {
        files_.push_back(&file);
        fileCrc_.push_back(file.crc);
        fileStatus_.push_back(Unmatched);
    }
    const size_t fileCount = files_.size();

    // Names compare exactly, else lower-cased, else lower-cased with the common folder
    // removed from the entry name; exact equality implies the second, so two tests do.
    if (fileLower_.size() < fileCount)
        fileLower_.resize(fileCount);
    for (size_t f = 0; f < fileCount; ++f)
        AssignLower(fileLower_[f], files_[f]->name());
    const bool stripFolder = !commonFolder.empty();
    if (stripFolder) {
        std::string folderLower;
        AssignLower(folderLower, commonFolder);
        if (entryStripped_.size() < entries)
            entryStripped_.resize(entries);
        for (size_t e = 0; e < entries; ++e)
            AssignWithout(entryStripped_[e], entryLower_[e], folderLower);
    }
    auto namesMatch = [&](size_t e, size_t f) {
        return entryLower_[e] == fileLower_[f] ||
               (stripFolder && entryStripped_[e] == fileLower_[f]);
    };

    // A file the catalogue gives no CRC (not dumped) pairs by name only: its stored 0 is no
    // CRC, and would pair it with any empty entry.
    auto crcsMatch = [&](size_t e, size_t f) {
        return fileCrc_[f] == zipEntries_[e].crc && files_[f]->hasCrc();
    };

    // Pass 1: same CRC and name; each entry takes the first such free file.
    for (size_t e = 0; e < entries; ++e) {
        ZipEntryMatch& entry = zipEntries_[e];
        for (size_t f = 0; f < fileCount; ++f) {
            if (fileStatus_[f] != Unmatched || !crcsMatch(e, f) || !namesMatch(e, f))
                continue;
            entry.status = Perfect;
            fileStatus_[f] = Perfect;
            ++perfectCount;
            break;
        }
    }

    // Pass 2: same CRC under another name. Every such pair counts, in both directions.
    for (size_t e = 0; e < entries; ++e) {
        ZipEntryMatch& entry = zipEntries_[e];
        if (IsPerfect(entry.status))
            continue;
        const DatFile* last = nullptr;
        for (size_t f = 0; f < fileCount; ++f) {
            if (IsPerfect(fileStatus_[f]) || !crcsMatch(e, f))
                continue;
            entry.status = CrcOnly;
            fileStatus_[f] = CrcOnly;
            last = files_[f];
            ++crcOnlyCount;
        }
        if (last)
            entry.targetName = last->name();
    }

    // Pass 3: entries the ignore list covers, then name-only pairs.
    for (size_t e = 0; e < entries; ++e) {
        ZipEntryMatch& entry = zipEntries_[e];
        if (IsCrcMatched(entry.status))
            continue;
        if (IsIgnoredName(entry.name, entry.crc, entry.size)) {
            entry.status = Ignored;
            ++ignoredEntryCount;
            continue;
        }
        for (size_t f = 0; f < fileCount; ++f) {
            if (IsCrcMatched(fileStatus_[f]) || !namesMatch(e, f))
                continue;
            entry.status = NameOnly;
            fileStatus_[f] = NameOnly;
            ++nameOnlyCount;
        }
    }

    // Pass 4: missing files the ignore list covers.
    for (size_t f = 0; f < fileCount; ++f) {
        if (fileStatus_[f] != Unmatched)
            continue;
        const DatFile& file = *files_[f];
        if (IsIgnoredName(file.name(), file.crc, static_cast<uint32_t>(file.size))) {
            fileStatus_[f] = Ignored;
            ++ignoredMissingCount;
        }
    }
}

bool ZipMatcher::IsIgnoredName(std::string_view name, uint32_t crc, uint32_t size) {
    SplitExtension(name, base_, extension_);
    return ignoreList_.IsIgnored(base_, extension_, crc, size);
}

int ZipMatcher::FindGameByName(std::string_view name) const {
    for (const auto& [index, game] : catalog_.games)
        if (game.name == name)
            return index;
    return -1;
}

std::string FindCommonFolder(const ZipEntryTable& entries, int entryCount) {
    const size_t count = std::min(entries.size(), static_cast<size_t>(std::max(entryCount, 0)));
    if (count == 0)
        return {};
    const std::string& first = entries[0].name;
    if (first.empty() || first.back() != '\\')
        return {};
    for (size_t i = 1; i < count; ++i)
        if (entries[i].name.compare(0, first.size(), first) != 0)
            return {};
    return first;
}

} // namespace qm
