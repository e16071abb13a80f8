#pragma once
// Deep verification of the zip list's rows: every entry of each zip unpacked and checked,
// on several threads, the results handed over in row order.
#include "zip/ZipVerify.h"

#include <functional>
#include <string>
#include <vector>

namespace qm {

class Progress;
struct Workspace;

// The threads a verification uses unless told otherwise: one per core.
int DefaultVerifyJobs();

// The path of a row's zip: the zip folder and the row's Filename.
std::string ZipPathOfRow(Workspace& app, int row);

// Verifies the zips of `rows` on `jobs` threads under the progress window ("Verifying zip
// contents...", the zip's Filename) and gives `done` each row's result in the order of
// `rows`, on the calling thread.
void VerifyRows(Workspace& app, const std::vector<int>& rows, int jobs, Progress& progress,
                const std::function<void(int row, ZipVerifyResult& result)>& done);

} // namespace qm
