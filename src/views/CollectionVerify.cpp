#include "views/CollectionVerify.h"

#include "platform/Progress.h"
#include "views/CollectionScan.h"
#include "views/Session.h"
#include "views/Workspace.h"

#include <thread>

namespace qm {

int DefaultVerifyJobs() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

std::string ZipPathOfRow(Workspace& app, int row) {
    std::string path = app.zipFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + ZipRecordOf(app, row).path;
}

void VerifyRows(Workspace& app, const std::vector<int>& rows, int jobs, Progress& progress,
                const std::function<void(int row, ZipVerifyResult& result)>& done) {
    const char* const title = "Verifying zip contents...";
    progress.Show(title, "");
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (int row : rows)
        paths.push_back(ZipPathOfRow(app, row));
    VerifyZips(paths, jobs, [&](size_t index, ZipVerifyResult& result) {
        progress.SetText(title, ZipRecordOf(app, rows[index]).path);
        done(rows[index], result);
    });
    progress.Close();
}

} // namespace qm
