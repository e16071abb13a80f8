// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CollectionVerify.h"

#include "platform/Progress.h"
#include "util/Processors.h"
#include "util/StopRequest.h"
#include "views/CollectionScan.h"
#include "views/HashCheck.h"
#include "views/Session.h"
#include "views/Workspace.h"

#include <memory>

namespace qm {

// One verify job per processor that UsableProcessors reports.
int DefaultVerifyJobs() {
    return UsableProcessors();
}

// Builds one zip entry per row, in the order of `rows`. When the catalogue has hashes it also
// builds a game list that runs beside the zips, so ComputeVerify can pair each zip with the game
// its scan found.
VerifyInputs RowsVerifyInputs(const Workspace& app, const std::vector<int>& rows, int jobs) {
    VerifyInputs inputs;
    inputs.zipFolder = app.zipFolder;
    inputs.jobs = jobs;
    // Without hashes, catalog and ignoreList stay unset and games stays empty, so ComputeVerify
    // makes no hash checks at all.
    const bool hashes = app.catalog.HasHashes();
    if (hashes) {
        inputs.catalog = &app.catalog;
        inputs.ignoreList = &app.ignoreList;
        inputs.games.reserve(rows.size());
    }
    inputs.zips.reserve(rows.size());
    for (int row : rows) {
        const ZipRecord* record = FindZipRecord(app, row);
        inputs.zips.push_back({app.zipList.GetItemId(row), ZipPathAt(app, row)});
        // One game is pushed for every zip, so games[i] belongs to zips[i]. It is -1 when the row
        // has no record or was not scanned.
        if (hashes)
            inputs.games.push_back(record && record->scanned ? record->gameIndex : -1);
    }
    return inputs;
}

VerifyInputs SelectedVerifyInputs(const Workspace& app, int jobs) {
    return RowsVerifyInputs(app, app.zipList.GetSelectedRows(), jobs);
}

// Hands full paths (zipFolder plus each relative path) to VerifyZips with inputs.jobs. For each
// result it updates the progress line, drops that zip's hash check and then calls `done`. Returns
// the count VerifyZips reports.
size_t
ComputeVerify(const VerifyInputs& inputs, Progress& progress, const StopRequest* stop,
              const std::function<void(const ScanItem& zip, ZipVerifyResult& result)>& done) {
    const char* const title = "Verifying zip contents...";
    progress.Show(title, "");
    const size_t count = inputs.zips.size();
    std::vector<std::string> paths;
    paths.reserve(count);
    // Each scanned zip's entries are held against the hashes of the files the scan paired
    // them with.
    std::vector<std::unique_ptr<HashCheck>> checks(count);
    for (size_t i = 0; i < count; ++i) {
        paths.push_back(inputs.zipFolder + inputs.zips[i].path);
        // The games.size() check covers inputs built without hashes, whose game list is empty.
        if (inputs.catalog && inputs.ignoreList && i < inputs.games.size() && inputs.games[i] >= 0)
            checks[i] =
                HashCheckFor(*inputs.catalog, *inputs.ignoreList, paths.back(), inputs.games[i]);
    }
    const size_t handed = VerifyZips(
        paths, inputs.jobs,
        [&](size_t index, ZipVerifyResult& result) {
            progress.SetText(title, inputs.zips[index].path);
            // Freeing the check once its zip is reported means checks are held only for zips not
            // yet done.
            checks[index].reset();
            done(inputs.zips[index], result);
        },
        [&checks](size_t index) -> VerifyEntryHook* { return checks[index].get(); }, stop);
    progress.Close();
    return handed;
}

// For example, VerifySummary(1, 3, 1, 0) gives "1 zip, 3 entries, 1 byte verified: 0 damaged". The
// damaged count takes no noun.
std::string VerifySummary(uint64_t zips, uint64_t entries, uint64_t bytes, uint64_t damaged) {
    auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(zips, "zip", "zips") + ", " + count(entries, "entry", "entries") + ", " +
           count(bytes, "byte", "bytes") + " verified: " + std::to_string(damaged) + " damaged";
}

// A damaged zip adds its row once, however many problems it has. Each problem adds its own line.
void VerifyReport::Add(const ScanItem& zip, const ZipVerifyResult& result) {
    ++zips;
    entries += result.entries;
    bytes += result.bytes;
    if (result.Damaged())
        damagedRows.push_back(zip.row);
    for (const VerifyProblem& problem : result.problems)
        lines.push_back({zip.path, problem.entry, problem.Text()});
}

std::string VerifyReport::Summary() const {
    return VerifySummary(zips, entries, bytes, damagedRows.size());
}

// Row ids are looked up again, and rows gone meanwhile are skipped. If none remain, the selection
// is left as it was.
void SelectDamagedRows(Workspace& app, const VerifyReport& report) {
    std::vector<int> rows;
    for (RowId id : report.damagedRows)
        if (const int row = app.zipList.FindItem(id); row >= 0)
            rows.push_back(row);
    if (rows.empty())
        return;
    app.zipList.ClearSelection();
    for (int row : rows)
        app.zipList.SetSelected(row, true);
    app.zipList.EnsureVisible(rows.front());
}

VerifyReport VerifySelected(Workspace& app, int jobs, Progress& progress, const StopRequest* stop) {
    VerifyReport report;
    const VerifyInputs inputs = SelectedVerifyInputs(app, jobs);
    report.total = inputs.zips.size();
    ComputeVerify(inputs, progress, stop,
                  [&](const ScanItem& zip, ZipVerifyResult& result) { report.Add(zip, result); });
    // Any shortfall counts as stopped. For example, 120 zips reported of 20000 sets stopped.
    report.stopped = report.zips < report.total;
    SelectDamagedRows(app, report);
    return report;
}

} // namespace qm
