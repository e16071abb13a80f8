#include "views/CollectionVerify.h"

#include "platform/Progress.h"
#include "util/StopRequest.h"
#include "views/CollectionScan.h"
#include "views/Session.h"
#include "views/Workspace.h"

#include <thread>

namespace qm {

int DefaultVerifyJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

VerifyInputs SelectedVerifyInputs(Workspace& app, int jobs) {
    VerifyInputs inputs;
    inputs.zipFolder = app.zipFolder;
    inputs.jobs = jobs;
    for (int row : app.zipList.GetSelectedRows())
        inputs.zips.push_back({app.zipList.GetItemId(row), ZipRecordOf(app, row).path});
    return inputs;
}

size_t
ComputeVerify(const VerifyInputs& inputs, Progress& progress, const StopRequest* stop,
              const std::function<void(const ScanItem& zip, ZipVerifyResult& result)>& done) {
    const char* const title = "Verifying zip contents...";
    progress.Show(title, "");
    std::vector<std::string> paths;
    paths.reserve(inputs.zips.size());
    for (const ScanItem& zip : inputs.zips)
        paths.push_back(inputs.zipFolder + zip.path);
    const size_t handed = VerifyZips(
        paths, inputs.jobs,
        [&](size_t index, ZipVerifyResult& result) {
            progress.SetText(title, inputs.zips[index].path);
            done(inputs.zips[index], result);
        },
        stop);
    progress.Close();
    return handed;
}

std::string VerifySummary(uint64_t zips, uint64_t entries, uint64_t bytes, uint64_t damaged) {
    auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(zips, "zip", "zips") + ", " + count(entries, "entry", "entries") + ", " +
           count(bytes, "byte", "bytes") + " verified: " + std::to_string(damaged) + " damaged";
}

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
    report.stopped = report.zips < report.total;
    SelectDamagedRows(app, report);
    return report;
}

} // namespace qm
