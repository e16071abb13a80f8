// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MakeDatJob.h"

#include "app/CMainApp.h"
#include "app/CommandLine.h"
#include "catalogue/DatBuilder.h"
#include "catalogue/DatReader.h"
#include "platform/ConsoleUi.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "zip/SaveFile.h"

#include <optional>

namespace qm {

namespace {

// Reads a whole file as text (CR LF becomes LF); nothing when it cannot be read. Only a
// regular file is read: a FIFO or a device named as the job would block for ever.
std::optional<std::string> ReadTextFile(const std::string& path) {
    TextFile file;
    if (!file.Open(path))
        return std::nullopt;
    return ReadWholeFile(file);
}

} // namespace

bool ParseMakeDatJob(const std::string& text, MakeDatJobSections& job, std::string& error) {
    // Blank space may come before the opening tag, but no other text; 8 is the length of
    // "<target>".
    size_t pos = text.find_first_not_of(" \t\r\n\v\f");
    if (pos == std::string::npos || text.compare(pos, 8, "<target>") != 0) {
        error = "it must begin with \"<target>\"";
        return false;
    }
    pos += 8;
    size_t end = text.find("</target>", pos);
    if (end == std::string::npos) {
        error = "\"</target>\" not found";
        return false;
    }
    // The target is trimmed, so "<target> /d/all.dat </target>" names "/d/all.dat"; a target of
    // blanks alone is refused.
    job.target = Trim(std::string_view(text).substr(pos, end - pos));
    if (job.target.empty()) {
        error = "no target file named";
        return false;
    }
    // Each tag is searched from the end of the section before it, so the sections must come in the
    // order target, header, paths, and text between them is ignored.
    pos = text.find("<header>", end);
    if (pos == std::string::npos) {
        error = "\"<header>\" not found";
        return false;
    }
    pos += 8;
    end = text.find("</header>", pos);
    if (end == std::string::npos) {
        error = "\"</header>\" not found";
        return false;
    }
    // The header keeps its blanks and line breaks as written; RunMakeDatJob trims and converts
    // them later.
    job.header = text.substr(pos, end - pos);
    pos = text.find("<paths>", end);
    if (pos == std::string::npos) {
        error = "\"<paths>\" not found";
        return false;
    }
    // The folder lines run up to the line "</paths>"; whatever follows it is ignored.
    pos += 7;
    size_t lineStart = pos;
    // The <= lets a last line without a line break be tested; after it lineStart passes the end
    // and the loop stops. For "<paths>\n/a\n</paths>" the paths are "\n/a\n", with the rest of the
    // "<paths>" line included.
    while (lineStart <= text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        if (Trim(std::string_view(text).substr(lineStart, lineEnd - lineStart)) == "</paths>") {
            job.paths = text.substr(pos, lineStart - pos);
            return true;
        }
        lineStart = lineEnd + 1;
    }
    error = "no line \"</paths>\"";
    return false;
}

namespace {

const char* const WeekDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const char* const Months[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

} // namespace

std::string MakeDatDateStamp(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    // % 7 and % 12 keep the indexes inside the name tables; the day is padded to two digits and
    // the year is tm_year + 1900.
    return StrFormat("%s, %s %02d, %d@%02d:%02d", WeekDays[tm.tm_wday % 7], Months[tm.tm_mon % 12],
                     tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
}

bool RunMakeDatJob(CMainApp& app, Ui& ui, const std::string& jobPath, std::time_t now,
                   DatFormat format, bool hashes) {
    // The stamp is taken once and put in place of every "__DATE__" before parsing, so the target's
    // name and the header may both carry it.
    std::string stamp = MakeDatDateStamp(now);
    std::optional<std::string> text = ReadTextFile(jobPath);
    if (!text || text->empty())
        return true;
    std::string job = ReplaceAll(*text, "__DATE__", stamp);

    MakeDatJobSections sections;
    std::string error;
    if (!ParseMakeDatJob(job, sections, error)) {
        ui.ShowWarning("Job file not carried out, " + error + ":" + jobPath);
        return false;
    }

    // The target becomes the session's DAT path before the file is opened, so it stays set even
    // when the job then fails.
    app.datPath = sections.target;
    // The new DAT is written beside the target and replaces it only when it is whole, so a
    // full disk or a failed write leaves the old catalogue as it was.
    SaveFile output(app.datPath);
    if (!output.Open()) {
        ui.ShowWarning("Failed to open dat file:" + app.datPath + "\r\n" + output.errorText());
        return false;
    }
    // The builder's blocks each begin with a line break, so none follows the header.
    if (format == DatFormat::Text)
        output.Write(Trim(ReplaceAll(sections.header, "\n", "\r\n")));
    else
        output.Write(
            ReplaceAll(DatOpeningText(format, DatHeaderOfText(sections.header)), "\n", "\r\n"));

    NullProgress progress;
    DatBuilder builder(app.datPath, app.collectionFolder, ui, progress);
    builder.recursive = true;
    builder.quiet = true;
    builder.format = format;
    // Hashes are written only in a form other than text, whatever `hashes` says.
    builder.hashes = hashes && format != DatFormat::Text;
    builder.SetOutput(&output);
    size_t lineStart = 0;
    const std::string& paths = sections.paths;
    // Scanning stops at the first failed write. The closing text is still written, and Commit then
    // reports the failure.
    while (lineStart < paths.size() && !output.failed()) {
        size_t lineEnd = paths.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = paths.size();
        // Folder lines are trimmed, and blank lines and lines beginning with ";" are skipped. Each
        // remaining line becomes app.collectionFolder before its scan.
        std::string line = Trim(std::string_view(paths).substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.empty() || line[0] == ';')
            continue;
        app.collectionFolder = line;
        builder.ScanCollection();
    }
    output.Write(ReplaceAll(DatClosingText(format), "\n", "\r\n"));
    if (!output.Commit()) {
        ui.ShowWarning("Failed to write dat file:" + app.datPath + "\r\n" + output.errorText());
        return false;
    }
    return true;
}

std::optional<int> RunJobIfRequested(int argc, char** argv) {
    std::vector<std::string> parameters = CommandLineParameters(argc, argv);
    if (!IsMakeDatCommandLine(parameters))
        return std::nullopt;
    CMainApp app;
    // argv[0] is passed only when present. A relative job file is then taken from the executable's
    // folder, not the current one.
    app.programFolder = ProgramFolderOfExecutable(argc > 0 ? argv[0] : nullptr);
    ConsoleUi ui;
    return RunMakeDatJob(app, ui, JobFileFromCommandLine(parameters, app.programFolder)) ? 0 : 1;
}

} // namespace qm
