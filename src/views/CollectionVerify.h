#pragma once
// Deep verification of the zip list's rows: every entry of each zip unpacked and checked,
// on several threads, the results handed over in row order.
#include "zip/ZipVerify.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class Progress;
struct Workspace;

// The threads a verification uses unless told otherwise: one per core.
int DefaultVerifyJobs();

// Verifies the zips of `rows` on `jobs` threads under the progress window ("Verifying zip
// contents...", the zip's Filename) and gives `done` each row's result in the order of
// `rows`, on the calling thread. When the catalogue has MD5 or SHA-1 hashes, the entries a
// row's scan paired with catalogue files are held against them too ("wrong SHA-1").
void VerifyRows(Workspace& app, const std::vector<int>& rows, int jobs, Progress& progress,
                const std::function<void(int row, ZipVerifyResult& result)>& done);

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
    std::vector<int> damagedRows;
    uint64_t zips = 0, entries = 0, bytes = 0;

    std::string Summary() const;
};

// Verifies the selected rows' zips, then selects only the damaged ones (so that Delete or
// Move acts on them); with none damaged the selection stays.
VerifyReport VerifySelected(Workspace& app, int jobs, Progress& progress);

} // namespace qm
