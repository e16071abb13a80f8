// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/HashCheck.h"

#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormat.h"
#include "matching/ZipMatcher.h"
#include "util/StringUtil.h"
#include "zip/ZipDirectory.h"

#include <cstring>
#include <new>
#include <openssl/evp.h>

namespace qm {

// Owns one OpenSSL digest context for the whole HashCheck; it is restarted for each wanted entry
// and freed with it.
struct HashCheck::Digest {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Digest() { EVP_MD_CTX_free(context); }
};

// A null context from EVP_MD_CTX_new becomes bad_alloc here, so the other methods never test for
// it.
HashCheck::HashCheck() : digest_(std::make_unique<Digest>()) {
    if (!digest_->context)
        throw std::bad_alloc();
}

HashCheck::~HashCheck() = default;

void HashCheck::Expect(const std::string& storedName, const ExpectedDigest& digest) {
    // emplace keeps an existing key, so a second expectation for the same stored name is dropped.
    expected_.emplace(storedName, digest);
}

bool HashCheck::Wants(const ZipDirectoryEntry& entry) {
    // Cleared first so that, when the name is not expected or the digest cannot start, Data and
    // Check do nothing for this entry.
    current_ = nullptr;
    auto found = expected_.find(std::string(entry.name));
    if (found == expected_.end())
        return false;
    if (EVP_DigestInit_ex(digest_->context, found->second.sha1 ? EVP_sha1() : EVP_md5(), nullptr) !=
        1)
        return false;
    current_ = &found->second;
    return true;
}

void HashCheck::Data(const unsigned char* data, size_t size) {
    if (current_ && size > 0)
        EVP_DigestUpdate(digest_->context, data, size);
}

void HashCheck::Check(const ZipDirectoryEntry& entry, std::vector<VerifyProblem>& problems) {
    if (!current_)
        return;
    const ExpectedDigest& expected = *current_;
    // Cleared before finalising, so each started digest is finalised at most once, even when
    // finalising fails.
    current_ = nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest_->context, digest, &length) != 1)
        return;
    const size_t size = expected.sha1 ? Sha1Size : Md5Size;
    // A problem is reported only when the digest has the expected length and differs; a failed
    // final or an odd length reports nothing. Only the first Sha1Size or Md5Size bytes of `bytes`
    // are compared.
    if (length != size || std::memcmp(digest, expected.bytes.data(), size) == 0)
        return;
    problems.push_back(
        {std::string(entry.name),
         expected.sha1 ? VerifyProblemKind::WrongSha1 : VerifyProblemKind::WrongMd5,
         "catalogue " + HexOf(expected.bytes.data(), size) + ", data " + HexOf(digest, size)});
}

std::unique_ptr<HashCheck> HashCheckFor(const DatCatalog& catalog, const IgnoreList& ignoreList,
                                        const std::string& path, int gameIndex) {
    auto game = catalog.games.find(gameIndex);
    // Null when the catalogue has no hashes or the game index is not in it.
    if (!catalog.HasHashes() || game == catalog.games.end())
        return nullptr;
    ZipDirectory directory;
    if (!directory.Read(path))
        return nullptr;
    ZipEntryTable entries;
    const int count = ReadZipEntries(directory, entries);
    // The pairing of the scan, on a table of its own: the catalogue's games keep the result
    // codes of the scans.
    std::string zipName, folder;
    ZipMatcher matcher(catalog, ignoreList, entries, zipName, folder);
    const std::string common = FindCommonFolder(entries, count);
    matcher.PairEntries(gameIndex, count, common);

    auto check = std::make_unique<HashCheck>();
    for (int e = 0; e < count; ++e) {
        const ZipEntryMatch& entry = entries[static_cast<size_t>(e)];
        // Only entries the pairing matched by CRC can get an expectation.
        if (!IsCrcMatched(entry.status))
            continue;
        // The file of the same CRC and, where there is one, of the same name.
        const std::string name = ToLower(
            std::string_view(entry.name)
                .substr(entry.name.compare(0, common.size(), common) == 0 ? common.size() : 0));
        const DatFile* paired = nullptr;
        // The first file with the entry's CRC is kept; one whose lower-cased name equals the
        // stripped name replaces it and ends the search. E.g. common "g/", entry "g/A.bin", files
        // x.bin and a.bin of that CRC: a.bin is chosen.
        for (const auto& [position, file] : game->second.files) {
            if (!file.hasCrc() || file.crc != entry.crc)
                continue;
            if (!paired || ToLower(file.name()) == name)
                paired = &file;
            if (ToLower(file.name()) == name)
                break;
        }
        if (!paired)
            continue;
        ExpectedDigest digest;
        // SHA-1 is preferred; MD5 is used only when the file has no SHA-1, and a file with neither
        // adds nothing.
        if (const uint8_t* sha1 = catalog.Sha1Of(*paired)) {
            digest.sha1 = true;
            std::memcpy(digest.bytes.data(), sha1, Sha1Size);
        } else if (const uint8_t* md5 = catalog.Md5Of(*paired)) {
            std::memcpy(digest.bytes.data(), md5, Md5Size);
        } else {
            continue;
        }
        // Keyed by the directory entry's name at the same index, folder prefix included, which is
        // the name Wants later looks up.
        check->Expect(std::string(directory.entries()[static_cast<size_t>(e)].name), digest);
    }
    // No expectations give null rather than an empty check.
    if (check->empty())
        return nullptr;
    return check;
}

} // namespace qm
