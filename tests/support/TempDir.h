#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder per test, removed afterwards, plus small file helpers for fixtures.
#include <filesystem>
#include <string>

namespace qm::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path text of a name below the folder ("" gives the folder itself).
    std::string Sub(const std::string& relative = "") const;

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

} // namespace qm::test
