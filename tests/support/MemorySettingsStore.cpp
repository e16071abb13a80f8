// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MemorySettingsStore.h"

#include "util/StringUtil.h"

namespace qm::test {

bool MemorySettingsStore::Open(bool create) {
    // Without `create`, Open fails until the key exists through Put, Set or an earlier Open(true);
    // refuseOpen makes it fail in every case.
    if (refuseOpen || (!keyExists && !create))
        return false;
    keyExists = true;
    open_ = true;
    return true;
}

void MemorySettingsStore::Set(const std::string& name, const std::string& text) {
    // A Set while the store is closed is dropped and does not appear in writtenNames.
    if (!open_)
        return;
    writtenNames.push_back(name);
    Put(name, text);
}

void MemorySettingsStore::Put(const std::string& name, const std::string& text) {
    keyExists = true;
    // Example: Put("Zip", "a") then Put("ZIP", "b") leaves one value, still named "Zip", holding
    // "b".
    auto [it, added] = values_.try_emplace(ToLower(name), name, text);
    if (!added)
        it->second.second = text; // the name keeps its first spelling
}

std::optional<std::string> MemorySettingsStore::Lookup(const std::string& name) const {
    auto it = values_.find(ToLower(name));
    if (it == values_.end())
        return std::nullopt;
    return it->second.second;
}

std::optional<Bytes> MemorySettingsStore::GetBinary(const std::string& section,
                                                    const std::string& entry) {
    // Binary records match section and entry exactly, case included, unlike text values, and
    // WriteBinary works whether or not the store is open.
    auto it = records.find({section, entry});
    if (it == records.end())
        return std::nullopt;
    return it->second;
}

void MemorySettingsStore::WriteBinary(const std::string& section, const std::string& entry,
                                      const Bytes& bytes) {
    records[{section, entry}] = bytes;
}

} // namespace qm::test
