// libFuzzer target for the direct central-directory reader: reads the input as a zip, from
// memory and from a file, checks what it kept against the input, and compares it with
// ZipReader (minizip) over the same file. A disagreement that is not one of the reader's
// deliberate differences aborts, so the fuzzer reports it like a crash.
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
using qm::test::Get16;
using qm::test::Get32;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_central_directory: %s\n", what);
        std::abort();
    }
}

// The last end record signature within minizip's reach (65,535 bytes from the end).
size_t EndRecord(std::string_view zip) {
    const size_t end = zip.rfind("PK\x05\x06");
    return end == std::string_view::npos || zip.size() - end < 22 ? std::string_view::npos : end;
}

// Whether a zip64 locator signature sits anywhere but right before the end record: minizip
// takes the last one within 65,535 bytes of the end, the reader only the one where the
// format puts it.
bool StrayZip64Locator(std::string_view zip) {
    const size_t end = EndRecord(zip);
    const size_t from = zip.size() > 0xffff ? zip.size() - 0xffff : 0;
    for (size_t at = zip.find("PK\x06\x07", from); at != std::string_view::npos;
         at = zip.find("PK\x06\x07", at + 1))
        if (end == std::string_view::npos || at + 20 != end)
            return true;
    return false;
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
        Check(e.name.size() <= 0xffff && e.comment.size() <= 0xffff, "field longer than allowed");
        Check(e.name.find('\0') == std::string_view::npos, "name with a NUL");
    }

    MemoryFile file(bytes);
    qm::ZipDirectory fromFile;
    const bool read = fromFile.Read(file.path()).ok();
    Check(read == parsed, "file and memory disagree");
    Check(fromFile.entries().size() == memory.entries().size(), "file and memory counts differ");
    Check(fromFile.buriedFolder() == memory.buriedFolder(),
          "file and memory buried folders differ");

    // ZipReader, walked as the lists walked it.
    qm::ZipReader reader;
    const bool opened = reader.Open(file.path()).ok();
    std::vector<qm::ZipEntryInfo> listed;
    const int claimed = opened ? reader.GetEntryCount() : 0;
    qm::ZipEntryInfo info;
    for (int i = 0; i < claimed; ++i) {
        if ((i == 0 ? !reader.GotoFirstEntry() : !reader.GotoNextEntry()) ||
            !reader.GetEntryInfo(info))
            break;
        listed.push_back(info);
    }
    reader.Close();

    // Deliberate differences: a zip64 locator looked for only where the format puts it.
    if (StrayZip64Locator(bytes))
        return;
    if (opened && !parsed) {
        // The count must fill the directory, and every record must read whole.
        Check(!CountFillsDirectory(bytes) || listed.size() < static_cast<size_t>(claimed),
              "ZipReader opens what the direct reader refuses");
        return;
    }
    if (!opened && parsed) {
        // An end record further back than minizip looks (a long comment).
        const size_t end = EndRecord(bytes);
        Check(end != std::string_view::npos && bytes.size() - end > 0xffff,
              "the direct reader opens what ZipReader refuses");
        return;
    }
    if (!opened)
        return;
    Check(listed.size() == memory.entries().size(), "entry counts differ");
    for (size_t i = 0; i < listed.size(); ++i) {
        qm::ZipEntryInfo direct;
        qm::FillEntryInfo(memory.entries()[i], direct);
        Check(listed[i] == direct, "entries differ");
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
