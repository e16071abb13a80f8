#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings: one key of named text values, opened, used and closed within one
// operation, plus binary window-state records by section and entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

using Bytes = std::vector<std::uint8_t>;

class SettingsStore {
public:
    // Longest value that can be read, its terminating NUL included; longer ones read as
    // missing.
    static constexpr size_t kMaxValueBytes = 2048;

    virtual ~SettingsStore() = default;

    // Opens the key and reads all its values. Without `create` a missing key fails (the
    // first run); with it the key is made when missing.
    virtual bool Open(bool create) = 0;
    // The value's text; empty for an unknown name. Names compare without regard to case.
    std::string Get(const std::string& name) const {
        std::optional<std::string> text = Lookup(name);
        if (!text || text->size() + 1 > kMaxValueBytes)
            return {};
        return *text;
    }
    virtual void Set(const std::string& name, const std::string& text) = 0;
    virtual void Close() = 0;

    virtual std::optional<Bytes> GetBinary(const std::string& section,
                                           const std::string& entry) = 0;
    virtual void WriteBinary(const std::string& section, const std::string& entry,
                             const Bytes& bytes) = 0;

protected:
    virtual std::optional<std::string> Lookup(const std::string& name) const = 0;
};

} // namespace qm
