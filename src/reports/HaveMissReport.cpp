// SPDX-License-Identifier: GPL-3.0-or-later
#include "reports/HaveMissReport.h"

#include "inspection/ReleaseName.h"
#include "matching/ZipEntryMatch.h"
#include "platform/ConsoleUi.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/SaveFile.h"

#include <array>

namespace qm {

namespace {

// This line frames every section heading and the scan results; every report line ends in CR LF.
constexpr char kSeparator[] = "-----------------------------------\r\n";

// The kinds of game the report counts and lists, in the order of its detailed sections.
enum Kind { MissingZip, Rename, Collision, Extra, MissingFiles, PerfectZip, KindCount };

// Turns a game's scan result code into its Kind, which is the index into counts, lists and
// kSections alike.
int KindOf(uint32_t resultCode) {
    switch (resultCode) {
    case ResultNone:
        return MissingZip;
    case ResultRename:
        return Rename;
    case ResultCrcCollision:
        return Collision;
    case ResultExtra:
        return Extra;
    case ResultMissing:
        return MissingFiles;
    case ResultPerfect:
        return PerfectZip;
    default:
        return -1; // ambiguous: neither counted nor listed
    }
}

// The heading lines of each detailed section, between its separator lines or before the
// second one.
struct Section {
    const char* title;
    const char* note;
    // True only for Rename, whose note goes below the closing separator; every other note goes
    // above it.
    bool noteAfterSeparator;
};

// Indexed by Kind, so the entries must stay in the enum's order.
constexpr std::array<Section, KindCount> kSections = {{
    {"--        Missing ZIP Files      --\r\n", "", false},
    {"--        Rename these           --\r\n",
     "use Quillmark to rename zips that display as BROWN in the left hand window\r\n", true},
    {"--        CRC collisions         --\r\n", "", false},
    {"--        ZIP has extra files    --\r\n",
     "use Quillmark to examine these zips to know which files are extra\r\n", false},
    {"--        ZIP is missing files   --\r\n",
     "use Quillmark to examine these zips to know which files are missing\r\n", false},
    {"--        Perfect Files          --\r\n", "", false},
}};

} // namespace

std::string ReportTimeText(std::time_t time) {
    // Spelled out here: the C library's names follow the locale, and its ctime pads the
    // day with a blank.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    // When the conversion fails the text is empty, and the report's first line ends right after
    // "Report generated on: ".
    if (!localtime_r(&time, &local))
        return "";
    // The modulo keeps both name lookups inside their tables. tm_year counts from 1900, and %02d
    // gives the day a leading zero, so 9 becomes "09".
    return StrFormat("%s %s %02d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                     kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, local.tm_year + 1900);
}

// Works in two passes: first every byte is checked for control codes, then the name is cut at each
// "\" or "/" and each part is compared with "..".
bool QueueableGameName(const std::string& gameName) {
    for (unsigned char c : gameName)
        if (c < 0x20 || c == 0x7F)
            return false;
    // Using <= also checks the part after a trailing separator, even when it is empty. For
    // "a/../b" the parts are "a", "..", "b", and the second one refuses the name. "..b" passes,
    // since its part is not exactly "..". An empty name gives one empty part and passes.
    for (size_t start = 0; start <= gameName.size();) {
        size_t stop = gameName.find_first_of("\\/", start);
        if (stop == std::string::npos)
            stop = gameName.size();
        if (gameName.compare(start, stop - start, "..") == 0)
            return false;
        start = stop + 1;
    }
    return true;
}

// Escapes the same bytes that QueueableGameName refuses as control codes, so the warning shows
// them without their effect. Names refused for a ".." part come out unchanged.
std::string LeftOutOfQueueText(const std::vector<std::string>& gameNames) {
    std::string text = "Left out of the download queue, as their names hold control bytes or "
                       "\"..\" parts:";
    for (const std::string& name : gameNames) {
        text += "\r\n";
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7F)
                text += StrFormat("\\x%02X", c);
            else
                text += static_cast<char>(c);
        }
    }
    return text;
}

// An empty year from the decoder leaves ".../Tolvex//name" in the server path. fxpDownloadPath is
// joined straight to the name, so it needs its own trailing separator.
std::string DownloadQueueLine(const std::string& gameName, const HaveMissOptions& options) {
    ConsoleUi unused; // quiet: the decoder says nothing
    const std::string year = DecodeReleaseName(gameName, true, unused).year;
    std::string line = "0\x01"
                       "5\x01\x02";
    line += options.fxpLogin;
    line += "\x01\x02-\x01/Tolvex/";
    line += year;
    line += '/';
    line += gameName;
    line += '\x01';
    line += options.fxpDownloadPath;
    line += gameName;
    line += "\x01"
            "99999999\r\n";
    return line;
}

// Walks the zip list from the top. The first row with no record or no New Filename ends the walk,
// so no row after it is reported.
ScanResultLines ReportScanResults(Workspace& app) {
    ScanResultLines lines;
    for (int row = 0; row < app.zipList.GetItemCount(); ++row) {
        const ZipRecord* record = FindZipRecord(app, row);
        // The results end at the first zip not scanned.
        std::string newFilename = record ? NewFilenameText(app, row) : "";
        if (newFilename.empty())
            break;
        // Keeps only the file-name part of the zip's path column.
        lines.emplace_back(FileNamePart(app.zipList.ItemText(row, kZipFilename)),
                           std::move(newFilename));
    }
    return lines;
}

// Gathers the scan lines on the calling thread, then builds with no stop request, so the build
// always runs to the end.
HaveMissTexts BuildHaveMissReport(Workspace& app, const HaveMissOptions& options, std::time_t now) {
    return BuildHaveMissReport(app.catalog, ReportScanResults(app), options, now, nullptr);
}

HaveMissTexts BuildHaveMissReport(const DatCatalog& catalog, const ScanResultLines& scanResults,
                                  const HaveMissOptions& options, std::time_t now,
                                  const StopRequest* stop) {
    HaveMissTexts texts;
    std::array<int, KindCount> counts{};
    std::array<std::string, KindCount> lists;
    // Walks catalogue indexes 0 to gameCount - 1. An index with no game is skipped, yet the
    // summary's totals still count it through gameCount.
    for (int index = 0; index < catalog.gameCount; ++index) {
        // Checked at index 0 and then every 4096 games. A stop requested beforehand therefore
        // returns at once, with empty texts and stopped set.
        if (index % 4096 == 0 && StopRequested(stop)) {
            texts.stopped = true;
            return texts;
        }
        auto found = catalog.games.find(index);
        if (found == catalog.games.end())
            continue;
        const DatGame& game = found->second;
        // One pass fills both the count and the name list of each kind; every name is followed by
        // CR LF.
        const int kind = KindOf(ScanResultOf(game));
        if (kind < 0)
            continue;
        ++counts[kind];
        lists[kind] += game.name;
        lists[kind] += "\r\n";
        // Only games whose zip is missing or lacks files go to the queue. Names that
        // QueueableGameName refuses are collected for the warning instead.
        if (options.createFtpQueue && (kind == MissingZip || kind == MissingFiles)) {
            const std::string name = game.name.str();
            if (QueueableGameName(name))
                texts.queue += DownloadQueueLine(name, options);
            else
                texts.leftOut.push_back(name);
        }
    }

    std::string& report = texts.report;
    // The summary comes first: two totals measured against gameCount, then one count line for each
    // problem kind.
    report = "Report generated on: " + ReportTimeText(now);
    report += StrFormat("\r\nYou are missing %d of %d known files.\r\n", counts[MissingZip],
                        catalog.gameCount);
    report += StrFormat("You have %d perfect zips out of %d known files.\r\n", counts[PerfectZip],
                        catalog.gameCount);
    report += StrFormat(".zip filename is incorrect: %d\r\n", counts[Rename]);
    report += StrFormat("CRC collisions: %d\r\n", counts[Collision]);
    report += StrFormat(".zip has extra files: %d\r\n", counts[Extra]);
    report += StrFormat(".zip is missing files: %d\r\n", counts[MissingFiles]);

    // Sections follow the Kind order. PerfectZip is the last kind, so breaking there drops only
    // the perfect list.
    if (options.detailedReport) {
        report += "Detailed Report\r\n";
        for (int kind = 0; kind < KindCount; ++kind) {
            if (kind == PerfectZip && !options.includePerfectList)
                break;
            const Section& section = kSections[kind];
            report += kSeparator;
            report += section.title;
            if (!section.noteAfterSeparator)
                report += section.note;
            report += kSeparator;
            if (section.noteAfterSeparator)
                report += section.note;
            report += lists[kind];
        }
    }

    // The scan results close every report, detailed or not.
    report += kSeparator;
    report += "--        Scan Results           --\r\n";
    report += kSeparator;
    for (const auto& [fileName, newFilename] : scanResults) {
        report += fileName;
        report += "| ";
        report += newFilename;
        report += "\r\n";
    }
    return texts;
}

// Open, Write and Commit run in order, and the first one that fails ends the chain. The warning
// takes its reason from file.errorText, and that file's status is returned.
Status SaveReportFile(const std::string& path, std::string_view text, bool too, Ui& ui) {
    SaveFile file(path);
    if (file.Open() && file.Write(text) && file.Commit()) {
        std::string message = "File " + path;
        message += too ? " created too." : " created.";
        ui.ShowInformation(message);
        return Status::Ok();
    }
    std::string message = "File " + path;
    message += " could not be written: ";
    message += file.errorText();
    ui.ShowWarning(message);
    return file.status();
}

Status WriteHaveMissReport(Workspace& app, const HaveMissOptions& options,
                           const std::string& reportPath, const std::string& queuePath, Ui& ui,
                           std::time_t now) {
    return WriteHaveMissReport(BuildHaveMissReport(app, options, now), options, reportPath,
                               queuePath, ui);
}

Status WriteHaveMissReport(const HaveMissTexts& texts, const HaveMissOptions& options,
                           const std::string& reportPath, const std::string& queuePath, Ui& ui) {
    // Stopped texts are incomplete, so neither file is touched and no message is shown.
    if (texts.stopped)
        return Status(StatusCode::Stopped, reportPath);
    Status status = SaveReportFile(reportPath, texts.report, false, ui);
    // The queue is written even when the report could not be. The left-out warning comes before
    // the queue file's own message.
    if (options.createFtpQueue) {
        if (!texts.leftOut.empty())
            ui.ShowWarning(LeftOutOfQueueText(texts.leftOut));
        // "too" only beside a report that was written.
        Status queued = SaveReportFile(queuePath, texts.queue, status.ok(), ui);
        // A failed report keeps its own status, so the first failure is the one returned. For
        // example, if the report fails and the queue succeeds, the report's status comes back.
        if (status.ok())
            status = std::move(queued);
    }
    return status;
}

} // namespace qm
