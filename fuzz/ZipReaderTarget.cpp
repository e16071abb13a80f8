#include "FuzzTargets.h"

#include "catalogue/DatBuilder.h"
#include "matching/ZipEntryMatch.h"
#include "platform/ConsoleUi.h"
#include "platform/Progress.h"
#include "views/ZipContents.h"
#include "zip/SaveFile.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipVerify.h"
#include "zip/ZipReader.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace qm::fuzz {

namespace {

constexpr uint64_t kMaxRead = 4 << 20;

std::FILE* NullOutput() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

bool HasControlByte(const std::string& name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// What the DAT builder writes for the zip: its number of file records.
int BuilderCount(const std::string& folder) {
    ConsoleUi ui(NullOutput());
    NullProgress progress;
    const std::string datPath = folder + "out.dat";
    DatBuilder builder(datPath, folder, ui, progress);
    builder.quiet = true;
    SaveFile output(datPath);
    if (!output.Open())
        Broken("cannot open the builder's output");
    builder.SetOutput(&output);
    const int count = builder.AddZipToDat("in.zip");
    output.Discard();
    return count;
}

// Everything below `folder`, without following links; a link or anything but files and
// folders is a broken promise.
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            Broken("extraction made something other than a file or folder: " + it->path().string());
        found.insert(fs::relative(it->path(), folder).string());
    }
    return found;
}

} // namespace

int ZipReader(const uint8_t* data, size_t size) {
    const std::string& scratch = ScratchFolder();
    const std::string folder = scratch + "/";
    const std::string zipPath = WriteInput("in.zip", data, size);
    // Extraction goes three folders down, so that a name climbing out of it by up to three
    // levels would still land in the scratch folder, where it is seen.
    const std::string deep = scratch + "/1/2/3";
    const std::string out = deep + "/out";
    fs::remove_all(scratch + "/1");
    fs::create_directories(deep);

    qm::ZipReader reader;
    const Status opened = reader.Open(zipPath);
    std::vector<std::string> names, storedNames;
    if (opened) {
        ZipEntryInfo info, stored;
        std::string content;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            if (!reader.GetEntryInfo(info) || !reader.GetStoredEntryInfo(stored))
                Broken("a listed entry has no record");
            names.push_back(info.name);
            storedNames.push_back(stored.name);
            reader.ReadCurrentEntry(content, kMaxRead);
        }
        if (static_cast<int>(names.size()) != reader.GetEntryCount())
            Broken("the walk and the count disagree");
        for (const std::string& name : storedNames)
            if (!name.empty() && !reader.LocateEntry(name, false))
                Broken("a listed name cannot be found: " + name);
        reader.LocateEntry("NO SUCH NAME.XYZ", true);
        reader.VerifyAllEntries();
    }

    // The scan reads the same list the listing showed, straight from the directory. It may
    // open more than minizip (an end record further back than minizip looks), never less.
    qm::ZipDirectory directory;
    ZipEntryTable table;
    const bool scanned = directory.Read(zipPath).ok();
    if (opened && !scanned)
        Broken("the directory read refused a zip the reader opened");
    const size_t scannedCount = scanned ? static_cast<size_t>(ReadZipEntries(directory, table)) : 0;
    table.resize(scannedCount);
    if (opened && scanned) {
        if (table.size() != names.size())
            Broken("the scan sees another number of entries");
        for (size_t i = 0; i < names.size(); ++i)
            if (table[i].name != names[i])
                Broken("the scan sees another name: " + table[i].name);
    }
    FindBuriedFolder(zipPath);

    // Deep verification, with the entries unpacked whole and streamed: the same verdicts,
    // and a zip it can read is the one the scan read.
    {
        static qm::ZipVerifier whole, streamed(64);
        const qm::ZipVerifyResult a = whole.Verify(zipPath), b = streamed.Verify(zipPath);
        if (a.problems.size() != b.problems.size())
            Broken("verification whole and streamed disagree");
        for (size_t i = 0; i < a.problems.size() && i < b.problems.size(); ++i)
            if (a.problems[i].entry != b.problems[i].entry ||
                a.problems[i].kind != b.problems[i].kind)
                Broken("verification whole and streamed disagree on " + a.problems[i].entry);
        const bool unreadable = a.problems.size() == 1 && a.problems[0].entry.empty() &&
                                a.problems[0].kind == qm::VerifyProblemKind::Unreadable;
        if (scanned == unreadable)
            Broken("verification and the scan disagree whether this is a zip");
        if (scanned && a.entries != directory.entries().size())
            Broken("verification sees another number of entries");
    }

    // The builder writes one record per listed entry, or none when a name cannot be
    // carried by the DAT format.
    bool carried = true;
    for (const auto& entry : table)
        carried = carried && !HasControlByte(entry.name);
    if (BuilderCount(folder) != (carried ? static_cast<int>(table.size()) : 0))
        Broken("the builder writes another number of records");

    // Extraction: whatever it makes stays inside `out`.
    if (opened) {
        reader.ExtractAll(out);
        reader.Close();
    } else if (qm::ZipReader::UnzipToFolder(zipPath, out)) {
        Broken("a zip that cannot be opened was unpacked");
    }
    const std::set<std::string> around = Tree(scratch);
    for (const std::string& path : around)
        if (path != "in.zip" && path != "1" && path != "1/2" && path != "1/2/3" &&
            path != "1/2/3/out" && path.rfind("1/2/3/out/", 0) != 0)
            Broken("extraction left its folder: " + path);
    fs::remove_all(scratch + "/1");
    return 0;
}

} // namespace qm::fuzz
