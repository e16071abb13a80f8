#include "maintenance/FixZips.h"

#include "inspection/FileIdDiz.h"
#include "inspection/ReleaseName.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/RenameZips.h"
#include "matching/ZipMatcher.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <limits>
#include <sys/stat.h>
#include <unordered_map>
#include <zlib.h>

namespace qm {

namespace {

// A match must score above this to be fixed.
constexpr int kMinFixScore = 30;

bool IsFolderName(const std::string& name) {
    return !name.empty() && name.back() == '\\';
}

// The two forms of the description file's name that are generated when nobody has it.
bool IsDescriptionName(const std::string& name) {
    return name == "file_id.diz" || name == "FILE_ID.DIZ";
}

// Passes every message on and keeps the first, which says what went wrong with a zip.
class FirstMessageUi : public ForwardingUi {
public:
    explicit FirstMessageUi(Ui& ui) : ForwardingUi(ui) {}
    void ShowMessage(MessageIcon icon, const std::string& text) override {
        if (first.empty())
            first = text;
        next_.ShowMessage(icon, text);
    }

    std::string first;
};

// The wanted-file table of a game, in the catalogue's order. False (after the message)
// when a name would leave the zip.
bool FillWanted(const DatGame& game, std::vector<WantedFile>& wanted, Ui& ui) {
    for (const auto& [position, file] : game.files) {
        const std::string name(file.name);
        if (!IsSafeEntryName(name)) {
            ui.ShowWarning(kUnsafeDatNameText + name);
            return false;
        }
        WantedFile row;
        row.name = name;
        row.crc = file.crc;
        row.size = static_cast<uint32_t>(file.size);
        row.dosDateTime = file.dosDateTime;
        // A folder holds no data: the rebuilt zip gets its files, not an entry of its own.
        row.found = IsFolderName(name);
        wanted.push_back(std::move(row));
    }
    return true;
}

bool AllFound(const std::vector<WantedFile>& wanted) {
    for (const WantedFile& file : wanted)
        if (!file.found)
            return false;
    return true;
}

std::string StoredName(std::string name) {
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

// Writes the new zip over zipPath, the wanted files in table order. The rebuild reads it
// back against what was added; before that, what was added is held against the table, so
// a file cannot go in under another name or with other data than the catalogue's.
Status Rebuild(const std::string& zipPath, const std::vector<WantedFile>& wanted) {
    ZipRebuild rebuild(zipPath, ZipRebuild::Mode::Replace);
    Status status = rebuild.status();
    std::vector<const WantedFile*> added;
    for (const WantedFile& file : wanted) {
        if (!status)
            break;
        if (IsFolderName(file.name))
            continue;
        bool twice = false;
        for (const WantedFile* earlier : added)
            twice |= earlier->name == file.name;
        if (twice)
            continue; // a catalogue that lists one name twice gets it once
        status = rebuild.AddEntry(file.name, file.data, file.dosDateTime);
        added.push_back(&file);
    }
    if (status) {
        const std::vector<ZipWrittenEntry>& written = rebuild.expected();
        bool same = written.size() == added.size();
        for (size_t i = 0; same && i < added.size(); ++i)
            same = written[i].name == StoredName(added[i]->name) &&
                   written[i].crc == added[i]->crc && written[i].size == added[i]->size;
        if (!same)
            status = Status(StatusCode::CrcMismatch, zipPath);
    }
    if (!status) {
        rebuild.Discard();
        return status;
    }
    return rebuild.Commit();
}

// Whether the zip may take the game's name: a plain file name, nothing that leaves the
// zip folder or a control character.
bool IsPlainZipName(const std::string& name) {
    if (!IsSafeEntryName(name) || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == ".")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

uint32_t Crc32Of(const std::string& data) {
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0),
                                         reinterpret_cast<const Bytef*>(data.data()),
                                         static_cast<uInt>(data.size())));
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

int FetchFileByCrc(const std::string& zipPath, std::vector<WantedFile>& wanted, Ui& ui) {
    // The files still wanted, by CRC-32.
    std::unordered_multimap<uint32_t, WantedFile*> open;
    for (WantedFile& file : wanted)
        if (!file.found)
            open.emplace(file.crc, &file);
    if (open.empty())
        return 0;
    ZipReader zip;
    if (!zip.Open(zipPath))
        return 0;
    int found = 0;
    for (bool more = zip.GotoFirstEntry(); more && !open.empty(); more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!zip.GetEntryInfo(info) || info.isFolder)
            continue;
        auto [first, last] = open.equal_range(info.crc);
        std::vector<WantedFile*> takers;
        for (auto it = first; it != last;) {
            if (it->second->size == info.uncompressedSize) {
                takers.push_back(it->second);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        if (takers.empty())
            continue;
        // The first entry of a CRC is the source: when it cannot be read, its files are
        // not found here.
        std::string data;
        if (!zip.ReadCurrentEntry(data, std::numeric_limits<uint32_t>::max())) {
            ui.ShowError(kUnzipErrorText);
            continue;
        }
        for (WantedFile* file : takers) {
            file->data = data;
            file->found = true;
            ++found;
        }
    }
    return found;
}

FixResult FixZip(Workspace& app, int gameIndex, const std::string& zipName, int entryCount,
                 const std::string& updatePack, Ui& ui, bool dryRun, std::string* message) {
    FirstMessageUi recording(ui);
    const auto fail = [&]() {
        if (message)
            *message = recording.first;
        return FixResult::Failed;
    };
    const auto game = app.catalog.games.find(gameIndex);
    if (game == app.catalog.games.end())
        return FixResult::FileMissing;
    if (game->second.fileCount < entryCount && !recording.AskYesNo(kUnknownFilesQuestion))
        return FixResult::UnknownKept;
    std::vector<WantedFile> wanted;
    if (!FillWanted(game->second, wanted, recording))
        return fail();

    const std::string zipPath = app.zipFolder + zipName;
    FetchFileByCrc(zipPath, wanted, recording);
    FetchFileByCrc(updatePack, wanted, recording);
    // Nobody has the description file: it is made from the game's name, under the
    // catalogue's form of its name and with its date.
    for (WantedFile& file : wanted) {
        if (file.found || !IsDescriptionName(file.name))
            continue;
        std::string name = game->second.name;
        if (const size_t slash = name.rfind('\\'); slash != std::string::npos)
            name.erase(0, slash + 1);
        file.data = FileIdDizText(DecodeReleaseName(name, false, recording));
        file.crc = Crc32Of(file.data);
        file.size = static_cast<uint32_t>(file.data.size());
        file.found = true;
    }
    if (!AllFound(wanted))
        return FixResult::FileMissing;
    if (dryRun)
        return FixResult::Fixed;
    if (!Rebuild(zipPath, wanted)) {
        recording.ShowWarning(kWriteErrorText + zipPath);
        return fail();
    }
    return FixResult::Fixed;
}

std::vector<FixOutcome> FixSelectedZips(Workspace& app, ZipMatcher& matcher,
                                        std::string& updatePackFolder, Ui& ui, Progress& progress,
                                        bool dryRun) {
    std::vector<FixOutcome> outcomes;
    if (updatePackFolder.empty()) {
        std::string folder;
        if (!ui.BrowseForFolder(kUpdatePackQuestion, folder) || folder.empty())
            return outcomes;
        updatePackFolder = folder;
    }
    std::string updatePack = updatePackFolder;
    if (updatePack.back() != '/')
        updatePack += '/';
    updatePack += kUpdatePackName;

    progress.Show("Scanning file...", "");
    for (int row : app.zipList.GetSelectedRows()) {
        FixOutcome outcome;
        outcome.row = row;
        outcome.filename = ZipRecordOf(app, row).path;
        const std::string& zipName = outcome.filename;
        progress.SetText("Scanning file...", zipName);
        const ZipScore score = matcher.ScanZip(zipName);
        const MatchCandidate best = matcher.BestCandidate();
        outcome.gameName = best.gameName;
        if (score.score <= kMinFixScore) {
            outcome.result = FixResult::LowScore;
            outcomes.push_back(std::move(outcome));
            continue;
        }
        progress.SetText("Fixing file...", zipName);
        outcome.result = FixZip(app, best.gameIndex, zipName, matcher.scanEntryCount, updatePack,
                                ui, dryRun, &outcome.message);
        if (outcome.result != FixResult::Fixed) {
            outcomes.push_back(std::move(outcome));
            continue;
        }
        // The zip takes the game's name when it is free; a zip from a sub-folder so comes
        // to the top of the zip folder.
        if (best.gameName != zipName && IsPlainZipName(best.gameName)) {
            const std::string target = app.zipFolder + best.gameName;
            if (dryRun) {
                outcome.renamed = !Exists(target);
            } else if (MoveFileNoReplace(app.zipFolder + zipName, target)) {
                outcome.renamed = true;
                ZipRecord& record = ZipRecordOf(app, row);
                if (app.currentZipName == record.path)
                    app.currentZipName = best.gameName;
                record.path = best.gameName;
                app.zipList.SetItemText(row, kZipFilename, best.gameName);
            }
        }
        if (!dryRun)
            ScanRow(app, matcher, row, &progress);
        outcomes.push_back(std::move(outcome));
    }
    progress.Close();
    return outcomes;
}

} // namespace qm
