// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/FixZips.h"

#include "inspection/FileIdDiz.h"
#include "inspection/ReleaseName.h"
#include "maintenance/RebuildCycle.h"
#include "maintenance/RenameZips.h"
#include "matching/ZipMatcher.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/WorkFile.h"
#include "zip/ZipReader.h"
#include "zip/ZipRebuild.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <zlib.h>

namespace qm {

namespace {

// A match must score above this to be fixed.
constexpr int kMinFixScore = 30;
constexpr uint32_t kDosFolder = 0x10;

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
        const std::string name(file.name());
        if (!IsSafeEntryName(name)) {
            ui.ShowWarning(kUnsafeDatNameText + name);
            return false;
        }
        WantedFile row;
        row.name = name;
        row.crc = file.crc;
        row.size = static_cast<uint64_t>(file.size);
        row.dosDateTime = file.dosDateTime;
        // A folder holds no data: the rebuilt zip gets its files, not an entry of its own.
        row.found = IsFolderName(name);
        wanted.push_back(std::move(row));
    }
    return true;
}

// The source zips of the files not held, each opened once and walked forward to the
// entries wanted, which lie in directory order per zip.
class Sources {
public:
    Status GoTo(const std::string& zip, size_t index, ZipReader*& reader) {
        Source& source = sources_[zip];
        if (!source.reader.IsOpen() || index < source.index) {
            Status opened = source.reader.Open(zip);
            if (!opened)
                return opened;
            source.index = 0;
            if (!source.reader.GotoFirstEntry())
                return Status(StatusCode::Damaged, zip);
        }
        while (source.index < index) {
            if (!source.reader.GotoNextEntry())
                return Status(StatusCode::Damaged, zip);
            ++source.index;
        }
        reader = &source.reader;
        return Status::Ok();
    }

private:
    struct Source {
        ZipReader reader;
        size_t index = 0;
    };
    std::map<std::string, Source> sources_;
};

// Writes the new zip over zipPath, the wanted files in table order, the catalogue's folders
// as folder entries. The rebuild reads it back against what was added and holds it against
// the old zip, by content: every file of it is in the new zip unless it is in `dropped`
// (the user agreed). Before that, what was added is held against the table, so a file
// cannot go in under another name or with other data than the catalogue's.
Status Rebuild(const std::string& zipPath, const std::vector<WantedFile>& wanted,
               const FileIdentity& identity, const std::set<std::string>& dropped,
               const StopRequest* stop) {
    ZipRebuild rebuild(zipPath, ZipRebuild::Mode::Replace);
    rebuild.SetStop(stop);
    rebuild.ExpectTarget(identity);
    rebuild.CheckAgainst(OldZipPlan{zipPath, dropped, {}, true});
    Status status = rebuild.status();
    std::set<std::string> names;
    std::vector<const WantedFile*> added;
    Sources sources;
    for (const WantedFile& file : wanted) {
        if (!status)
            break;
        // A catalogue that lists one name twice gets it once.
        if (!names.insert(CanonicalEntryName(file.name)).second)
            continue;
        const ZipEntryMeta meta{file.dosDateTime, IsFolderName(file.name) ? kDosFolder : 0u,
                                file.utf8Name};
        if (IsFolderName(file.name) || file.held) {
            status = rebuild.AddEntry(file.name, file.data, meta);
        } else {
            ZipReader* reader = nullptr;
            status = sources.GoTo(file.sourceZip, file.sourceIndex, reader);
            if (status)
                status = rebuild.CopyEntryAs(*reader, file.name, meta);
        }
        added.push_back(&file);
    }
    if (status) {
        const std::vector<ZipWrittenEntry>& written = rebuild.expected();
        bool same = written.size() == added.size();
        for (size_t i = 0; same && i < added.size(); ++i)
            same = written[i].name == CanonicalEntryName(added[i]->name) &&
                   (IsFolderName(added[i]->name) ||
                    (written[i].crc == added[i]->crc && written[i].size == added[i]->size));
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

std::string UnknownFilesQuestion(const std::string& zipPath,
                                 const std::vector<std::string>& files) {
    std::string text = "Warning, there are unknown files in this zip.\r\n" + zipPath + "\r\n";
    for (size_t i = 0; i < files.size() && i < kUnknownFilesNamed; ++i)
        text += "    " + files[i] + "\r\n";
    if (files.size() > kUnknownFilesNamed)
        text +=
            StrFormat("    and %d more\r\n", static_cast<int>(files.size() - kUnknownFilesNamed));
    return text + "This operation will delete those files out of your target zip, and you will "
                  "lose them.  Are you ok with that?";
}

int FetchFileByCrc(const std::string& zipPath, std::vector<WantedFile>& wanted, Ui& ui, bool hold,
                   uint64_t* heldSoFar, const StopRequest* stop) {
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
    zip.SetStop(stop);
    uint64_t held = heldSoFar ? *heldSoFar : 0;
    int found = 0;
    size_t index = 0;
    for (bool more = zip.GotoFirstEntry(); more && !open.empty();
         more = zip.GotoNextEntry(), ++index) {
        ZipEntryInfo info, stored;
        if (!zip.GetEntryInfo(info) || !zip.GetStoredEntryInfo(stored) || !HoldsData(info))
            continue;
        auto [first, last] = open.equal_range(info.crc);
        std::vector<WantedFile*> takers;
        for (auto it = first; it != last;) {
            if (it->second->size == static_cast<uint64_t>(info.uncompressedSize)) {
                takers.push_back(it->second);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        if (takers.empty())
            continue;
        // The first entry of a CRC is the source: when it cannot be read, its files are
        // not found here. Only what fits is held; the rest is read again when written.
        const uint64_t size = info.uncompressedSize;
        const bool keep = hold && size <= kFixHoldSize && held + size <= kFixHoldTotal;
        std::string data;
        const Status read = keep ? zip.ReadCurrentEntry(data, kFixHoldSize)
                                 : zip.ReadCurrentEntry(ZipReader::EntrySink());
        if (read.code() == StatusCode::Stopped)
            break; // the caller sees the stop; nothing of this entry is found
        if (!read) {
            ui.ShowError(kUnzipErrorText);
            continue;
        }
        if (keep)
            held += size;
        const std::string sourceName = CanonicalEntryName(stored.name);
        for (WantedFile* file : takers) {
            file->found = true;
            file->held = keep;
            if (keep)
                file->data = data;
            file->sourceZip = zipPath;
            file->sourceIndex = index;
            file->utf8Name =
                (info.flags & kZipFlagUtf8) != 0 && sourceName == CanonicalEntryName(file->name);
            ++found;
        }
    }
    if (heldSoFar)
        *heldSoFar = held;
    return found;
}

std::vector<std::string> FilesAFixDrops(const std::string& zipPath,
                                        const std::vector<WantedFile>& wanted) {
    std::set<std::pair<uint32_t, uint64_t>> kept;
    for (const WantedFile& file : wanted)
        if (file.found && !IsFolderName(file.name))
            kept.emplace(file.crc, file.size);
    std::vector<std::string> dropped;
    ZipReader zip;
    if (!zip.Open(zipPath))
        return dropped;
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        if (zip.GetEntryInfo(info) && HoldsData(info) &&
            !kept.count({info.crc, static_cast<uint64_t>(info.uncompressedSize)}))
            dropped.push_back(info.name);
    }
    return dropped;
}

FixResult FixZip(const DatCatalog& catalog, const std::string& zipFolder, int gameIndex,
                 const std::string& zipName, const std::string& updatePack, Ui& ui, bool dryRun,
                 std::string* message, const StopRequest* stop) {
    FirstMessageUi recording(ui);
    const auto fail = [&]() {
        if (message)
            *message = recording.first;
        return FixResult::Failed;
    };
    const auto game = catalog.games.find(gameIndex);
    if (game == catalog.games.end())
        return FixResult::FileMissing;
    std::vector<WantedFile> wanted;
    if (!FillWanted(game->second, wanted, recording))
        return fail();

    const std::string zipPath = zipFolder + zipName;
    // The zip is the one read from here on: a link is not rebuilt, another Quillmark
    // process is kept out of its folder, and another program's change is noticed.
    // A dry run promises nothing the run cannot do: what keeps the zip from being replaced
    // shows in both. Only the run locks the folder (which sweeps it): a dry run changes
    // nothing.
    FolderLock lock;
    FileIdentity identity;
    Status claimed = CheckReplaceable(zipPath);
    if (claimed && !dryRun)
        claimed = lock.Acquire(FolderOf(zipPath));
    if (claimed)
        ReadIdentity(zipPath, identity);
    if (!claimed) {
        recording.ShowWarning(WriteErrorMessage(zipPath, claimed));
        return fail();
    }

    uint64_t held = 0;
    FetchFileByCrc(zipPath, wanted, recording, !dryRun, &held, stop);
    FetchFileByCrc(updatePack, wanted, recording, !dryRun, &held, stop);
    // Files a stopped walk did not reach are not missing.
    if (StopRequested(stop))
        return FixResult::Stopped;
    // Only the description file may be missing: it is made when nobody has it.
    for (const WantedFile& file : wanted)
        if (!file.found && !IsDescriptionName(file.name))
            return FixResult::FileMissing;
    // Files whose content the new zip will not hold go only when the user says so.
    const std::vector<std::string> dropped = FilesAFixDrops(zipPath, wanted);
    // Yes loses files: Enter answers No.
    if (!dropped.empty() && !IsYes(recording.Ask({UnknownFilesQuestion(zipPath, dropped), true})))
        return FixResult::UnknownKept;
    // Nobody has the description file: it is made from the game's name, under the
    // catalogue's form of its name and with its date.
    for (WantedFile& file : wanted) {
        if (file.found)
            continue;
        std::string name = game->second.name.str();
        if (const size_t slash = name.rfind('\\'); slash != std::string::npos)
            name.erase(0, slash + 1);
        file.data = FileIdDizText(DecodeReleaseName(name, false, recording));
        file.crc = Crc32Of(file.data);
        file.size = file.data.size();
        file.found = true;
        file.held = true;
    }
    if (dryRun)
        return FixResult::Fixed;
    std::set<std::string> droppedNames;
    for (const std::string& name : dropped)
        droppedNames.insert(CanonicalEntryName(name));
    if (Status built = Rebuild(zipPath, wanted, identity, droppedNames, stop); !built) {
        // A stop is no failure: the zip is as it was and there is nothing to tell.
        if (built.code() == StatusCode::Stopped)
            return FixResult::Stopped;
        recording.ShowWarning(WriteErrorMessage(zipPath, built));
        return fail();
    }
    return FixResult::Fixed;
}

FixInputs SelectedFixInputs(Workspace& app, const std::string& updatePackFolder, bool dryRun) {
    FixInputs inputs;
    inputs.zipFolder = app.zipFolder;
    inputs.dryRun = dryRun;
    inputs.updatePack = updatePackFolder;
    if (!inputs.updatePack.empty() && inputs.updatePack.back() != '/')
        inputs.updatePack += '/';
    inputs.updatePack += kUpdatePackName;
    for (int row : app.zipList.GetSelectedRows())
        inputs.zips.push_back({app.zipList.GetItemId(row), ZipPathAt(app, row)});
    return inputs;
}

FixEnd ComputeFix(const FixInputs& inputs, const DatCatalog& catalog, const IgnoreList& ignoreList,
                  Ui& ui, Progress& progress, const StopRequest* stop,
                  const std::function<void(FixStep& step)>& done) {
    FixEnd end;
    end.total = inputs.zips.size();
    ZipMatcher matcher(catalog, ignoreList, end.lastEntries, end.lastZipName, inputs.zipFolder);
    progress.Show("Scanning file...", "");
    // Over several zips each question and message names its zip, and may be answered for
    // the rest of the run.
    ZipBatchUi batch(ui, inputs.zips.size() > 1);
    for (const ScanItem& zip : inputs.zips) {
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        FixStep step;
        step.row = zip.row;
        FixOutcome& outcome = step.outcome;
        outcome.filename = zip.path;
        const std::string& zipName = outcome.filename;
        batch.SetZip(zipName);
        progress.SetText("Scanning file...", zipName);
        const ZipScore score = matcher.ScanZip(zipName);
        const MatchCandidate best = matcher.BestCandidate();
        step.firstScan = matcher.LastResult();
        outcome.gameName = best.gameName;
        if (score.score <= kMinFixScore) {
            outcome.result = FixResult::LowScore;
        } else {
            progress.SetText("Fixing file...", zipName);
            outcome.result =
                FixZip(catalog, inputs.zipFolder, best.gameIndex, zipName, inputs.updatePack, batch,
                       inputs.dryRun, &outcome.message, stop);
        }
        if (outcome.result == FixResult::Stopped) {
            // The zip is as it was; its row keeps what it showed.
            end.stopped = true;
            break;
        }
        if (outcome.result == FixResult::Fixed) {
            // The zip takes the game's name when it is free; a zip from a sub-folder so
            // comes to the top of the zip folder.
            std::string path = zipName;
            if (best.gameName != zipName && IsPlainZipName(best.gameName)) {
                const std::string target = inputs.zipFolder + best.gameName;
                if (inputs.dryRun) {
                    outcome.renamed = !Exists(target);
                } else if (MoveFileNoReplace(inputs.zipFolder + zipName, target)) {
                    // The new name must survive a crash as the new zip does.
                    SyncFolder(FolderOf(target));
                    outcome.renamed = true;
                    path = best.gameName;
                }
            }
            if (!inputs.dryRun) {
                progress.SetText("Scanning files...", path);
                step.scan = ScanOneZip(matcher, zip.row, path);
                step.rescanned = true;
            }
        }
        done(step);
        ++end.done;
    }
    progress.Close();
    return end;
}

FixApplier::FixApplier(Workspace& app) : app_(app), scans_(app) {}

void FixApplier::Apply(const FixStep& step) {
    const int row = app_.zipList.FindItem(step.row);
    if (row < 0)
        return;
    if (step.firstScan.decided)
        if (auto game = app_.catalog.games.find(step.firstScan.gameIndex);
            game != app_.catalog.games.end())
            SetScanResult(game->second, step.firstScan.code);
    if (!step.rescanned) // nothing changed on disk (a dry run renames nothing either)
        return;
    const FixOutcome& outcome = step.outcome;
    if (outcome.renamed) {
        if (app_.currentZipName == app_.zipList.ItemText(row, kZipFilename))
            app_.currentZipName = outcome.gameName;
        app_.zipList.SetItemText(row, kZipFilename, outcome.gameName);
    }
    scans_.Apply(step.scan);
}

void FixApplier::Finish(FixEnd& end) {
    if (end.lastZipName.empty())
        return;
    app_.zipEntries = std::move(end.lastEntries);
    app_.currentZipName = std::move(end.lastZipName);
}

bool AskUpdatePackFolder(std::string& updatePackFolder, Ui& ui) {
    if (!updatePackFolder.empty())
        return true;
    std::string folder;
    if (!ui.BrowseForFolder(kUpdatePackQuestion, folder) || folder.empty())
        return false;
    updatePackFolder = folder;
    return true;
}

std::vector<FixOutcome> FixSelectedZips(Workspace& app, std::string& updatePackFolder, Ui& ui,
                                        Progress& progress, bool dryRun, const StopRequest* stop) {
    std::vector<FixOutcome> outcomes;
    if (!AskUpdatePackFolder(updatePackFolder, ui))
        return outcomes;
    const FixInputs inputs = SelectedFixInputs(app, updatePackFolder, dryRun);
    FixApplier applier(app);
    FixEnd end =
        ComputeFix(inputs, app.catalog, app.ignoreList, ui, progress, stop, [&](FixStep& step) {
            applier.Apply(step);
            outcomes.push_back(step.outcome);
        });
    applier.Finish(end);
    return outcomes;
}

} // namespace qm
