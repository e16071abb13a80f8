// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "catalogue/DatReader.h"
#include "platform/ConsoleUi.h"
#include "util/StringUtil.h"
#include "zip/ZipWriter.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::fuzz {

namespace {

std::FILE* NullOutput() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// The job runs with the scratch folder as its current folder, which holds a collection
// folder "g" with one zip.
void PrepareFolder() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::string& scratch = ScratchFolder();
    fs::create_directories(scratch + "/g/sub");
    ZipWriter writer;
    if (!writer.Open(scratch + "/g/sub/game.zip") ||
        !writer.AddEntry("GAME.EXE", "MZ", 0x2D2A6000) || !writer.Close())
        Broken("cannot make the collection zip");
}

// Enters a folder for the life of the object; the caller's own relative paths (libFuzzer's
// corpus) must work again between runs.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) : previous_(fs::current_path()) {
        if (::chdir(folder.c_str()) != 0)
            Broken("cannot enter the scratch folder");
    }
    ~CurrentFolder() {
        if (::chdir(previous_.c_str()) != 0)
            Broken("cannot go back to the current folder");
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path previous_;
};

// A relative path that stays below the current folder.
bool StaysInside(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return false;
    for (const auto& part : fs::path(path))
        if (part == "..")
            return false;
    return true;
}

// Whether running the job touches nothing but the scratch folder: a relative target and
// relative folders, none going up.
bool StaysInScratch(const std::string& text) {
    MakeDatJobSections job;
    std::string error;
    if (!ParseMakeDatJob(text, job, error))
        return true; // refused before anything is written
    if (!StaysInside(job.target))
        return false;
    size_t start = 0;
    while (start < job.paths.size()) {
        size_t end = job.paths.find('\n', start);
        if (end == std::string::npos)
            end = job.paths.size();
        const std::string line = Trim(std::string_view(job.paths).substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] != ';' && !StaysInside(line))
            return false;
    }
    return true;
}

} // namespace

int JobFile(const uint8_t* data, size_t size) {
    PrepareFolder();
    const std::string& scratch = ScratchFolder();
    const std::string jobPath = WriteInput("job.txt", data, size);

    // The job reads its text the same way, then puts in the date.
    constexpr std::time_t kNow = 0;
    TextFile file;
    if (!file.Open(jobPath))
        Broken("the job file cannot be read back");
    const std::string text = ReplaceAll(ReadWholeFile(file), "__DATE__", MakeDatDateStamp(kNow));
    file.Close();
    if (!StaysInScratch(text))
        return 0;

    CMainApp app;
    ConsoleUi ui(NullOutput());
    {
        CurrentFolder inScratch(scratch);
        RunMakeDatJob(app, ui, jobPath, kNow);
    }

    // Whatever the job wrote goes, so the next run starts alike.
    for (const auto& entry : fs::directory_iterator(scratch)) {
        const std::string name = entry.path().filename().string();
        if (name != "g" && name != "job.txt")
            fs::remove_all(entry.path());
    }
    return 0;
}

} // namespace qm::fuzz
