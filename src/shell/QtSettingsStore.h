#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store over QSettings: organisation "Quillmark" (an INI file under
// ~/.config on Linux). Text values sit at the top level, window-state records as
// byte arrays under their section.
#include "platform/SettingsStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QSettings;
class QString;

namespace qm {

class QtSettingsStore : public SettingsStore {
public:
    // The user's own settings.
    QtSettingsStore();
    // An INI file of the caller's choice (tests).
    explicit QtSettingsStore(const QString& iniPath);
    ~QtSettingsStore() override;

    bool Open(bool create) override;
    void Set(const std::string& name, const std::string& text) override;
    void Close() override;
    std::optional<Bytes> GetBinary(const std::string& section, const std::string& entry) override;
    void WriteBinary(const std::string& section, const std::string& entry,
                     const Bytes& bytes) override;

protected:
    std::optional<std::string> Lookup(const std::string& name) const override;

private:
    std::unique_ptr<QSettings> settings_;
    bool open_ = false;
    // The values read at Open, keyed by lower-case name: (stored name, text).
    std::map<std::string, std::pair<std::string, std::string>> values_;
};

} // namespace qm
