// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that write what the window's report and listing export write.
#include "app/CMainApp.h"
#include "cli/CliStop.h"
#include "cli/CliSupport.h"
#include "platform/ConsoleUi.h"
#include "reports/HaveMissReport.h"
#include "reports/ListingExport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace qm {

namespace {

// The bytes as they are, CR LF included; false, with a message, when they could not all
// be written (a closed pipe, a full disk behind a redirection).
bool WriteStandardOutput(std::string_view bytes) {
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                         std::fflush(stdout) == 0;
    if (!written)
        std::fprintf(stderr, "quillmark-cli: standard output could not be written: %s\n",
                     std::strerror(errno ? errno : EIO));
    return written;
}

int RunReport(const Options& options, const std::string& programFolder) {
    HaveMissOptions report;
    report.detailedReport = HasFlag(options, "--detailed");
    report.includePerfectList = HasFlag(options, "--perfect");
    // The iterator is kept because its value, the queue file's path, is needed again when the
    // queue is saved after the report.
    auto queue = options.values.find("--queue");
    report.createFtpQueue = queue != options.values.end();
    if (report.createFtpQueue) {
        report.fxpLogin = Required(options, "--login");
        report.fxpDownloadPath = Required(options, "--dlpath");
        // The name is put right after it, as after the folder the window's chooser gives.
        const char last = report.fxpDownloadPath.empty() ? '\0' : report.fxpDownloadPath.back();
        if (last != '/' && last != '\\')
            report.fxpDownloadPath += '/';
    } else if (options.values.count("--login") || options.values.count("--dlpath")) {
        // A --login or --dlpath without --queue is refused here, before any scan or catalogue load
        // has started.
        throw UsageError("--login and --dlpath go with --queue");
    }

    CMainApp app;
    ConsoleUi ui;
    // This returns false when the catalogue cannot be read. A stop is not reported here and is
    // checked separately just below.
    if (!ScanCollection(app, options, programFolder, ui))
        return kExitFailed;
    // A report of part of the collection would count the rest as missing: none is written.
    if (const ScanStop stop = ScanCollectionStop(app); stop.stopped) {
        // The stop status is 128 plus the signal's number, for example SIGINT (2) gives 130.
        // kExitFailed cannot come back here, because a stop was requested.
        SayStopped(stop.done, stop.total);
        return StopExitStatus(kExitFailed);
    }
    // The clock is read once here and handed to the builder, which returns the report, the queue
    // text and the games left out of the queue.
    const HaveMissTexts texts = BuildHaveMissReport(app, report, std::time(nullptr));

    bool ok = true;
    auto out = options.values.find("--out");
    const bool reportFile = out != options.values.end();
    // The report goes either to the --out file or to standard output, never to both.
    if (reportFile)
        ok = SaveReportFile(out->second, texts.report, false, ui).ok();
    else
        ok = WriteStandardOutput(texts.report);
    if (report.createFtpQueue) {
        // Games left out of the queue only cause a warning through ui. The queue file is still
        // written.
        if (!texts.leftOut.empty())
            ui.ShowWarning(LeftOutOfQueueText(texts.leftOut));
        // "created too." only beside a report file that was written.
        const bool too = reportFile && ok;
        // SaveReportFile is called before `&& ok` is tested, so the queue is saved even when the
        // report failed. The earlier failure is still kept: a failed report plus a saved queue
        // leaves ok false and gives exit 1.
        ok = SaveReportFile(queue->second, texts.queue, too, ui).ok() && ok;
    }
    return ok ? kExitOk : kExitFailed;
}

// This opens the zip the way contents does, with the catalogue, the ignore list, a scan and
// --hide, and then writes its listing in one piece.
int RunListing(const Options& options, const std::string& programFolder) {
    CMainApp app;
    ConsoleUi ui;
    if (!OpenContents(app, options, programFolder, ui))
        return kExitFailed;
    // --color selects the BBCode form. Without it the plain form is written.
    const ListingForm form = HasFlag(options, "--color") ? ListingForm::Color : ListingForm::Plain;
    return WriteStandardOutput(ListingText(app, form)) ? kExitOk : kExitFailed;
}

} // namespace

const std::vector<CliCommand>& ReportCommands() {
    // The table is built once, on the first call. Each entry holds the name, the options (true
    // when the option takes a value), no positional arguments, the --help paragraph, and the
    // function that runs the command.
    static const std::vector<CliCommand> commands = {
        {"report",
         {{"--dat", true},
          {"--zips", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false},
          {"--detailed", false},
          {"--perfect", false},
          {"--queue", true},
          {"--login", true},
          {"--dlpath", true},
          {"--out", true}},
         0,
         0,
         nullptr,
         R"(  report --dat FILE --zips FOLDER [--recursive] [--ignore FILE | --no-ignore]
         [--detailed] [--perfect] [--queue FILE --login NAME --dlpath PATH] [--out FILE]
      Lists and scans the zips of FOLDER as scan does, then writes the have/miss report
      as "Generate have/miss report" does: the counts of the catalogue's games by what
      the scan found, and the scan results. CR LF line ends, as in the window's file.
      --detailed     adds the list of games of each kind ("Detailed file reporting")
      --perfect      with --detailed, the perfect ones too
      --queue FILE   also writes the download queue for the FlashFXP FTP client to
                     FILE: a line for every game whose zip is missing or lacks files.
                     --login NAME is the client's site entry, --dlpath PATH the folder
                     the zips are downloaded into ("/" added unless it ends in "/" or
                     "\")
      --out FILE     writes the report to FILE instead of standard output
      A file is replaced only by a whole new one. Standard error says "File FILE
      created." or "File FILE could not be written: " and why; exit status 1 then.
)",
         RunReport},
        {"listing",
         {{"--dat", true},
          {"--zip", true},
          {"--color", false},
          {"--hide", true},
          {"--ignore", true},
          {"--no-ignore", false}},
         0,
         0,
         nullptr,
         R"(  listing --dat FILE --zip ZIP [--color] [--hide crc,missing,unknown]
          [--ignore FILE | --no-ignore]
      Prints what "Export File Listing" exports for the rows contents prints: ZIP's
      name, then a line "name.type size date crc " per row, CR LF ended.
      --color        the colour form: each row in BBCode colour tags, as "Color" gives
)",
         RunListing},
    };
    return commands;
}

} // namespace qm
