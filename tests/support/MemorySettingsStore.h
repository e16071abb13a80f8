#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Settings kept in memory, so tests never touch the user's own settings. Records the
// names written, in order, and can be told to refuse opening.
#include "platform/SettingsStore.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

class MemorySettingsStore : public SettingsStore {
public:
    bool Open(bool create) override;
    void Set(const std::string& name, const std::string& text) override;
    void Close() override { open_ = false; }
    std::optional<Bytes> GetBinary(const std::string& section, const std::string& entry) override;
    void WriteBinary(const std::string& section, const std::string& entry,
                     const Bytes& bytes) override;

    // What is stored, by name as first written; nothing for a name never written.
    std::optional<std::string> Value(const std::string& name) const { return Lookup(name); }
    // Stores a value as a previous run would have left it (makes the key).
    void Put(const std::string& name, const std::string& text);

    bool keyExists = false;
    bool refuseOpen = false;               // as if the key could not be opened or made
    std::vector<std::string> writtenNames; // every Set, in order
    std::map<std::pair<std::string, std::string>, Bytes> records;
    int valueCount() const { return static_cast<int>(values_.size()); }

protected:
    std::optional<std::string> Lookup(const std::string& name) const override;

private:
    bool open_ = false;
    // Keyed by the lower-case name: names compare without regard to case.
    std::map<std::string, std::pair<std::string, std::string>> values_;
};

} // namespace qm::test
