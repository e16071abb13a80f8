// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qm::fuzz {

namespace {

// Lives only as the static in ScratchFolder, so the folder is made at the first call and removed,
// with all it holds, when the program exits normally.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's in place, so the pattern must be a writable buffer.
        if (!::mkdtemp(pattern.data()))
            Broken("no scratch folder");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

} // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a write failure still held in the buffer shows too.
    if (!out)
        Broken("cannot write " + path);
    return path;
}

void Broken(const std::string& what) {
    std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
    std::fflush(stderr);
    // abort rather than exit, so libFuzzer counts the run as a crash.
    std::abort();
}

} // namespace qm::fuzz
