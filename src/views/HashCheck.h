#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's stronger hashes checked while verification unpacks a zip: for every entry
// the scan paired with a catalogue file that has a SHA-1 (or only an MD5), the digest of the
// unpacked data is held against it, and a difference is reported as "wrong SHA-1 (catalogue
// X, data Y)". SHA-1 and MD5 come from OpenSSL's libcrypto.
#include "zip/ZipVerify.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {

class DatCatalog;
class IgnoreList;

// What the catalogue says of one entry's data.
struct ExpectedDigest {
    bool sha1 = false; // else MD5
    std::array<uint8_t, 20> bytes{};
};

// The expected digests of one zip's entries, by the entry's name as stored in the zip.
class HashCheck : public VerifyEntryHook {
public:
    HashCheck();
    ~HashCheck() override;
    HashCheck(const HashCheck&) = delete;
    HashCheck& operator=(const HashCheck&) = delete;

    void Expect(const std::string& storedName, const ExpectedDigest& digest);
    bool empty() const { return expected_.empty(); }

    bool Wants(const ZipDirectoryEntry& entry) override;
    void Data(const unsigned char* data, size_t size) override;
    void Check(const ZipDirectoryEntry& entry, std::vector<VerifyProblem>& problems) override;

private:
    struct Digest;
    std::unordered_map<std::string, ExpectedDigest> expected_;
    const ExpectedDigest* current_ = nullptr;
    std::unique_ptr<Digest> digest_;
};

// The hashes to check in the zip at `path`, whose scan chose the game `gameIndex`: its
// directory is read and paired with the game's files as the scan pairs them; every entry
// paired by CRC with a file that has a SHA-1 or an MD5 is expected to have it. Nothing
// when the catalogue has no hashes or the zip cannot be read.
std::unique_ptr<HashCheck> HashCheckFor(const DatCatalog& catalog, const IgnoreList& ignoreList,
                                        const std::string& path, int gameIndex);

} // namespace qm
