// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TempDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qm::test {

// Up to 100 random names are tried under the system's temporary folder. create_directory returns
// false when the name already exists, so a clash just tries the next one. After 100 clashes the
// constructor throws.
TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("qmtest-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Only the error_code overloads are used, so the destructor never throws. A failed step ends the
// walk, but removal is still tried.
TempDir::~TempDir() {
    std::error_code ec;
    // Tests make files read-only; give the owner write access back so removal works.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Sub("a/b.zip") gives the folder's path, then "/a/b.zip". An empty name gives the folder's own
// path, with no separator after it.
std::string TempDir::Sub(const std::string& relative) const {
    return relative.empty() ? path_.string() : (path_ / relative).string();
}

// Missing parent folders are made first, and trunc replaces any earlier content. The check after
// the write catches both a file that could not be opened and a short write.
void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The file is read in binary mode, so '\0' and "\r\n" come back byte for byte.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace qm::test
