// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the central-directory reader (ZipDirectory), the one reader of what a
// zip holds: reads the input as a zip, from memory and from a file, checks what it kept
// against the input, and that ZipReader (which lists and unpacks from it) reports the same
// entries and takes no zip the directory reader refuses. A broken promise aborts, so the
// fuzzer reports it like a crash.
//
// Built with clang and -fsanitize=fuzzer (QM_FUZZ_CENTRAL_DIRECTORY=ON); with
// QM_FUZZ_REPLAY defined it is a plain program that runs the files or folders it is given,
// which is how the normal test run replays the corpus.
#include "support/ZipBytes.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qm::test::CountFillsDirectory;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_central_directory: %s\n", what);
        std::abort();
    }
}

// The input as a file both readers can open by name.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) {
        fd_ = ::memfd_create("zip", 0);
        Check(fd_ >= 0, "memfd_create");
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            Check(n > 0, "write");
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

void RunOne(std::string_view bytes) {
    qm::ZipDirectory memory;
    const bool parsed = memory.Parse(bytes).ok();
    Check(parsed || memory.entries().empty(), "entries kept after a failure");
    Check(memory.entries().size() <= bytes.size() / 46, "more entries than the bytes can hold");
    for (const qm::ZipDirectoryEntry& e : memory.entries()) {
        Check(e.name.size() <= 0xffff && e.comment.size() <= 0xffff && e.extra.size() <= 0xffff,
              "field longer than allowed");
        Check(!e.isFolder || (e.compressedSize == 0 && e.uncompressedSize == 0) ||
                  (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')),
              "a folder by its attributes that holds data");
    }
    // The one rule for the count: whatever the end record claims, the records fill it.
    if (parsed && !memory.entries().empty())
        Check(CountFillsDirectory(bytes) || bytes.find("PK\x06\x07") != std::string_view::npos,
              "a directory the count does not fill");

    MemoryFile file(bytes);
    qm::ZipDirectory fromFile;
    const bool read = fromFile.Read(file.path()).ok();
    Check(read == parsed, "file and memory disagree");
    Check(fromFile.entries().size() == memory.entries().size(), "file and memory counts differ");
    Check(fromFile.buriedFolder() == memory.buriedFolder(),
          "file and memory buried folders differ");

    // ZipReader, walked as the lists walk it: the same entries, or none.
    qm::ZipReader reader;
    const bool opened = reader.Open(file.path()).ok();
    Check(opened == parsed, "ZipReader and the directory disagree whether this is a zip");
    std::vector<qm::ZipEntryInfo> listed;
    qm::ZipEntryInfo info;
    for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
        Check(reader.GetEntryInfo(info), "a listed entry has no record");
        listed.push_back(info);
    }
    Check(static_cast<int>(listed.size()) == reader.GetEntryCount(),
          "the walk and the count differ");
    Check(listed.size() == memory.entries().size(), "entry counts differ");
    for (size_t i = 0; i < listed.size(); ++i) {
        qm::ZipEntryInfo direct;
        qm::FillEntryInfo(memory.entries()[i], direct);
        Check(listed[i] == direct, "entries differ");
        Check(direct.isFolder == (!direct.name.empty() && direct.name.back() == '\\'),
              "a folder whose listed name does not end in a separator");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunOne(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifdef QM_FUZZ_REPLAY
#include <filesystem>
#include <fstream>
#include <iterator>

// Replays every file given, or every file of every folder given.
int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                paths.push_back(entry.path());
        } else {
            paths.push_back(argv[i]);
        }
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return files > 0 ? 0 : 1;
}
#endif
