// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "catalogue/DatBuilder.h"
#include "matching/ZipEntryMatch.h"
#include "platform/ConsoleUi.h"
#include "platform/Progress.h"
#include "views/ZipContents.h"
#include "zip/SaveFile.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipReader.h"
#include "zip/ZipVerify.h"

#include <filesystem>
#include <optional>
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

// What reading an entry gives for what verification found wrong with it.
StatusCode ReadVerdict(const std::optional<qm::VerifyProblemKind>& problem) {
    if (!problem)
        return StatusCode::Ok;
    switch (*problem) {
    case qm::VerifyProblemKind::UnsupportedMethod:
        return StatusCode::Unsupported;
    case qm::VerifyProblemKind::WrongCrc:
        return StatusCode::CrcMismatch;
    case qm::VerifyProblemKind::Unreadable:
        return StatusCode::ReadFailed;
    default:
        return StatusCode::Damaged;
    }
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
    std::vector<StatusCode> reads; // how reading each entry ended
    if (opened) {
        ZipEntryInfo info, stored;
        std::string content;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry()) {
            if (!reader.GetEntryInfo(info) || !reader.GetStoredEntryInfo(stored))
                Broken("a listed entry has no record");
            names.push_back(info.name);
            storedNames.push_back(stored.name);
            reads.push_back(reader.ReadCurrentEntry(content, kMaxRead).code());
        }
        if (static_cast<int>(names.size()) != reader.GetEntryCount())
            Broken("the walk and the count disagree");
        for (const std::string& name : storedNames)
            if (!name.empty() && !reader.LocateEntry(name, false))
                Broken("a listed name cannot be found: " + name);
        reader.LocateEntry("NO SUCH NAME.XYZ", true);
        reader.VerifyAllEntries();
    }

    // The scan reads the same list the listing showed: both come from the one directory
    // reader.
    qm::ZipDirectory directory;
    ZipEntryTable table;
    const bool scanned = directory.Read(zipPath).ok();
    if (opened.ok() != scanned)
        Broken("the listing and the scan disagree whether this is a zip");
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

    // Deep verification, with the entries unpacked whole and streamed: the same verdicts; a
    // zip it can read is the one the scan read; and each entry reads back exactly when
    // verification finds nothing wrong with it, as what it found.
    std::vector<std::optional<qm::VerifyProblemKind>> verdicts(names.size());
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
        if (!unreadable)
            for (const qm::VerifyProblem& problem : a.problems) {
                if (problem.index >= verdicts.size() || verdicts[problem.index])
                    Broken("verification tells of an entry twice, or of none");
                verdicts[problem.index] = problem.kind;
            }
    }
    for (size_t i = 0; i < reads.size(); ++i)
        if (reads[i] != StatusCode::TooLarge && reads[i] != ReadVerdict(verdicts[i]))
            Broken(std::string("reading and verification disagree on ") + names[i] + ": " +
                   StatusCodeName(reads[i]));

    // The builder writes one record per listed entry, or none when a name cannot be
    // carried by the DAT format.
    bool carried = true;
    for (const auto& entry : table)
        carried = carried && !HasControlByte(entry.name);
    if (BuilderCount(folder) != (carried ? static_cast<int>(table.size()) : 0))
        Broken("the builder writes another number of records");

    // Extraction, entry by entry: whatever it makes stays inside `out`, and an entry
    // unpacks exactly when it reads (one reader, one verdict), but for its name or the disk.
    if (opened) {
        size_t index = 0;
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry(), ++index) {
            const StatusCode code = reader.ExtractEntry(out).code();
            const bool aboutTheFile =
                code == StatusCode::UnsafeName || code == StatusCode::BadName ||
                code == StatusCode::NotRegularFile || code == StatusCode::WriteFailed;
            if (!aboutTheFile && index < verdicts.size() && code != ReadVerdict(verdicts[index]))
                Broken(std::string("extraction and verification disagree on ") + names[index] +
                       ": " + StatusCodeName(code));
        }
        reader.ExtractAll(out + "2");
        reader.Close();
    } else if (qm::ZipReader::UnzipToFolder(zipPath, out)) {
        Broken("a zip that cannot be opened was unpacked");
    }
    const std::set<std::string> around = Tree(scratch);
    for (const std::string& path : around)
        if (path != "in.zip" && path != "1" && path != "1/2" && path != "1/2/3" &&
            path != "1/2/3/out" && path.rfind("1/2/3/out/", 0) != 0 && path != "1/2/3/out2" &&
            path.rfind("1/2/3/out2/", 0) != 0)
            Broken("extraction left its folder: " + path);
    fs::remove_all(scratch + "/1");
    return 0;
}

} // namespace qm::fuzz
