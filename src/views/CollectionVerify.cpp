#include "views/CollectionVerify.h"

#include "platform/Progress.h"
#include "views/CollectionScan.h"
#include "views/HashCheck.h"
#include "views/Session.h"
#include "views/Workspace.h"

#include <memory>
#include <thread>

namespace qm {

int DefaultVerifyJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

void VerifyRows(Workspace& app, const std::vector<int>& rows, int jobs, Progress& progress,
                const std::function<void(int row, ZipVerifyResult& result)>& done) {
    const char* const title = "Verifying zip contents...";
    progress.Show(title, "");
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    // With a catalogue that has hashes, each scanned zip's entries are held against the
    // hashes of the files the scan paired them with.
    std::vector<std::unique_ptr<HashCheck>> checks(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ZipRecord& record = ZipRecordOf(app, rows[i]);
        paths.push_back(app.zipFolder + record.path);
        if (app.catalog.HasHashes() && record.scanned && record.gameIndex >= 0)
            checks[i] = HashCheckFor(app.catalog, app.ignoreList, paths.back(), record.gameIndex);
    }
    VerifyZips(
        paths, jobs,
        [&](size_t index, ZipVerifyResult& result) {
            progress.SetText(title, ZipRecordOf(app, rows[index]).path);
            checks[index].reset();
            done(rows[index], result);
        },
        [&checks](size_t index) -> VerifyEntryHook* { return checks[index].get(); });
    progress.Close();
}

std::string VerifySummary(uint64_t zips, uint64_t entries, uint64_t bytes, uint64_t damaged) {
    auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(zips, "zip", "zips") + ", " + count(entries, "entry", "entries") + ", " +
           count(bytes, "byte", "bytes") + " verified: " + std::to_string(damaged) + " damaged";
}

std::string VerifyReport::Summary() const {
    return VerifySummary(zips, entries, bytes, damagedRows.size());
}

VerifyReport VerifySelected(Workspace& app, int jobs, Progress& progress) {
    VerifyReport report;
    const std::vector<int> rows = app.zipList.GetSelectedRows();
    VerifyRows(app, rows, jobs, progress, [&](int row, ZipVerifyResult& result) {
        ++report.zips;
        report.entries += result.entries;
        report.bytes += result.bytes;
        if (result.Damaged())
            report.damagedRows.push_back(row);
        for (const VerifyProblem& problem : result.problems)
            report.lines.push_back({ZipRecordOf(app, row).path, problem.entry, problem.Text()});
    });
    if (!report.damagedRows.empty()) {
        app.zipList.ClearSelection();
        for (int row : report.damagedRows)
            app.zipList.SetSelected(row, true);
        app.zipList.EnsureVisible(report.damagedRows.front());
    }
    return report;
}

} // namespace qm
