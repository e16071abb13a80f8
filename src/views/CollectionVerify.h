#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Deep verification of the zip list's rows: every entry of each zip unpacked and checked,
// on several threads, the results handed over in row order.
#include "views/CollectionScan.h"
#include "zip/ZipVerify.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class DatCatalog;
class IgnoreList;
class Progress;
class StopRequest;
struct Workspace;

// The threads a verification uses unless told otherwise: one per core.
int DefaultVerifyJobs();

// The zips to verify: those of rows, or any zips below one folder.
struct VerifyInputs {
    std::string zipFolder;
    std::vector<ScanItem> zips; // in the order the results are handed over
    int jobs = 1;
    // With a catalogue that has MD5 or SHA-1 hashes: for each zip the game its scan paired
    // it with (-1 for none), whose files' hashes its entries are held against ("wrong
    // SHA-1"). Empty, or no catalogue: no hashes are checked. Only read while verifying.
    std::vector<int> games;
    const DatCatalog* catalog = nullptr;
    const IgnoreList* ignoreList = nullptr;
};

// The zips of `rows`, in that order.
VerifyInputs RowsVerifyInputs(const Workspace& app, const std::vector<int>& rows, int jobs);
// The selected rows, in row order.
VerifyInputs SelectedVerifyInputs(const Workspace& app, int jobs);

// Verifies the zips on `inputs.jobs` threads under the progress window ("Verifying zip
// contents...", the zip's Filename) and gives `done` each zip's result in the order of
// the inputs, on the calling thread. Ends early when `stop` is requested; returns how many
// zips were handed to `done`. Reads only the zips and the inputs, so it may run on a
// worker thread.
size_t ComputeVerify(const VerifyInputs& inputs, Progress& progress, const StopRequest* stop,
                     const std::function<void(const ScanItem& zip, ZipVerifyResult& result)>& done);

// "4 zips, 6 entries, 80123 bytes verified: 2 damaged"
std::string VerifySummary(uint64_t zips, uint64_t entries, uint64_t bytes, uint64_t damaged);

// What verifying the selected rows found, for the window's result list.
struct VerifyReport {
    struct Line {
        std::string zip; // the Filename
        std::string entry;
        std::string problem; // VerifyProblem::Text
    };
    std::vector<Line> lines; // every problem, in row order
    std::vector<RowId> damagedRows;
    uint64_t zips = 0, entries = 0, bytes = 0;
    uint64_t total = 0;   // zips asked for
    bool stopped = false; // the run was stopped after `zips` of them

    // Counts one zip's result.
    void Add(const ScanItem& zip, const ZipVerifyResult& result);
    std::string Summary() const;
};

// Selects only the damaged rows of a report (so that Delete or Move acts on them); with
// none damaged the selection stays.
void SelectDamagedRows(Workspace& app, const VerifyReport& report);

// Verifies the selected rows' zips, then selects only the damaged ones.
VerifyReport VerifySelected(Workspace& app, int jobs, Progress& progress,
                            const StopRequest* stop = nullptr);

} // namespace qm
