// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that print the window's lists, and the catalogue job.
#include "app/CMainApp.h"
#include "app/MakeDatJob.h"
#include "catalogue/CatalogueCommands.h"
#include "cli/CliStop.h"
#include "cli/CliSupport.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/DatView.h"
#include "views/ZipContents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

// Lists and scans through ScanCollection, then reports each unreadable zip on standard error, and
// finally prints either the rows scanned before a stop or the whole zip list.
int RunScan(const Options& options, const std::string& programFolder) {
    // The process ends once the list is printed (main ends with _Exit): the rows and the
    // catalogue go back to the system with it, at once, instead of being freed one by one.
    CMainApp& app = *new CMainApp;
    ConsoleUi ui;
    if (!ScanCollection(app, options, programFolder, ui))
        return kExitFailed;
    // An unreadable zip keeps the row of one that matches nothing; the reason goes here.
    for (int row = 0; row < app.zipList.GetItemCount(); ++row) {
        // The read status is looked up by the row's id, not its position, in the records kept for
        // each zip.
        const Status read = app.zipRecords.ReadStatus(app.zipList.GetItemId(row));
        if (!read)
            std::fprintf(stderr, "quillmark-cli: cannot read %s: %s\n",
                         (app.zipFolder + ZipPathAt(app, row)).c_str(), read.Reason().c_str());
    }
    // After a stop only the rows already scanned are printed, followed by how far the scan got.
    if (const ScanStop stop = ScanCollectionStop(app); stop.stopped) {
        PrintScannedRows(app);
        SayStopped(stop.done, stop.total);
        return StopExitStatus(kExitFailed);
    }
    Print(app.zipList);
    return kExitOk;
}

// Unlike scan, the app lives on the stack, so it is destroyed when the function returns.
int RunContents(const Options& options, const std::string& programFolder) {
    CMainApp app;
    ConsoleUi ui;
    if (!OpenContents(app, options, programFolder, ui))
        return kExitFailed;
    Print(app.fileList);
    return kExitOk;
}

// Loads the catalogue named by --dat, fills the game list from it, and prints it; a catalogue that
// fails to load gives exit status 1.
int RunGames(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, Required(options, "--dat"), ui))
        return kExitFailed;
    app.datList.SetHeadings(kDatListColumns);
    FillDatView(app);
    Print(app.datList);
    return kExitOk;
}

// Returns `otherwise` when --format is absent, and the named format when DatFormatNamed knows it.
// For example, "--format json" is a usage error.
DatFormat FormatOption(const Options& options, DatFormat otherwise) {
    auto named = options.values.find("--format");
    if (named == options.values.end())
        return otherwise;
    if (auto format = DatFormatNamed(named->second))
        return *format;
    throw UsageError("--format takes text, xml or cmpro, not " + named->second);
}

int RunMakeDat(const Options& options, const std::string& programFolder) {
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    const DatFormat format = FormatOption(options, DatFormat::Text);
    const bool hashes = HasFlag(options, "--hashes");
    // This is checked before the job file is touched, so a bad pair of options reads and writes
    // nothing.
    if (hashes && format == DatFormat::Text)
        throw UsageError("--hashes needs --format xml or cmpro: the text has no hashes");
    // The window's job says nothing of a job file it cannot read; a script must hear of it.
    const std::string& job = options.positional[0];
    const char* why = nullptr;
    // The file is opened only to be examined by fstat, then closed; RunMakeDatJob later opens it
    // by name. O_NONBLOCK keeps a job named after a FIFO from blocking the open while waiting for
    // a writer.
    const int fd = ::open(job.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // errno is read right after the failed open or fstat, before close could change it.
    if (fd < 0 || ::fstat(fd, &info) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (info.st_size == 0)
        why = "the file is empty";
    // Closed on every path once it was opened, including the refused ones.
    if (fd >= 0)
        ::close(fd);
    if (why) {
        std::fprintf(stderr, "quillmark-cli: job file %s not carried out: %s\n", job.c_str(), why);
        return kExitFailed;
    }
    // The current time is passed in as the job's run time.
    return RunMakeDatJob(app, ui, job, std::time(nullptr), format, hashes) ? kExitOk : kExitFailed;
}

// The command table allows exactly IN and OUT, so both positional arguments exist. The format is
// settled before the catalogue is read, so a bad --format fails without reading anything.
int RunConvert(const Options& options, const std::string& programFolder) {
    const std::string& out = options.positional[1];
    // Without --format, DatFormatOfTarget picks the format from OUT's name.
    const DatFormat format = FormatOption(options, DatFormatOfTarget(out));
    CMainApp app;
    app.programFolder = programFolder;
    ConsoleUi ui;
    if (!LoadCatalogue(app, options.positional[0], ui))
        return kExitFailed;
    // Exit status 1 when either loading IN or writing OUT fails.
    return WriteDatFile(app.catalog, out, format, ui) ? kExitOk : kExitFailed;
}

} // namespace

// Built once on the first call, like the inspection table. An option paired with true takes a
// value, one paired with false is a flag.
const std::vector<CliCommand>& ListCommands() {
    static const std::vector<CliCommand> commands = {
        {"scan",
         {{"--dat", true},
          {"--zips", true},
          {"--recursive", false},
          {"--ignore", true},
          {"--no-ignore", false}},
         0,
         0,
         nullptr,
         R"(  scan --dat FILE --zips FOLDER [--recursive] [--ignore FILE | --no-ignore]
      Lists the zips of FOLDER (with --recursive those of its sub-folders too), scans
      every one against the catalogue FILE and prints the zip list in list order:
      Color, Filename, New Filename, Score, == (matched), xx (missing), ?? (extra).
      A zip that cannot be read matches nothing; standard error says which and why.
)",
         RunScan},
        {"contents",
         {{"--dat", true},
          {"--zip", true},
          {"--game", true},
          {"--hide", true},
          {"--ignore", true},
          {"--no-ignore", false}},
         0,
         0,
         nullptr,
         R"(  contents --dat FILE --zip ZIP [--game NAME] [--hide crc,missing,unknown]
           [--ignore FILE | --no-ignore]
      Scans ZIP and prints its files with their verdicts, as the window's file list
      shows them after a double click on the zip: Color, name, type, size, date, crc.
      --game NAME    measures the zip against the game NAME instead of the best match
                     (what "Switch to this zip?" does in the window).
      --hide KINDS   leaves out rows, as the window's "Hide:" boxes do; a comma list of
                     crc (matching CRCs), missing and unknown.
)",
         RunContents},
        {"games",
         {{"--dat", true}},
         0,
         0,
         nullptr,
         R"(  games --dat FILE
      Prints the catalogue's games sorted by name: Color, name, count.
)",
         RunGames},
        {"makedat",
         {{"--format", true}, {"--hashes", false}},
         1,
         1,
         "makedat takes one job file",
         R"(  makedat [--format text|xml|cmpro [--hashes]] JOB
      Runs the catalogue job file JOB, as "quillmark -makedat JOB" does; unlike there,
      a relative JOB is taken from the current folder, as usual on a command line.
      The new DAT replaces the target only when it was written whole. --format xml
      writes an XML datafile (the job's header lines give its header), cmpro the
      other bracketed dialect; Quillmark's text is the default. --hashes unpacks
      every entry once and writes its MD5 and SHA-1 too (XML and cmpro only); an
      entry whose data is damaged gets none.
)",
         RunMakeDat},
        {"convert",
         {{"--format", true}},
         2,
         2,
         "convert takes the catalogue to read and the file to write",
         R"(  convert IN OUT [--format text|xml|cmpro]
      Reads the catalogue IN in any form (Quillmark's text, the other bracketed
      dialect, an XML datafile) and writes it to OUT as Quillmark's text, an XML
      datafile or the other dialect; without --format OUT's name decides: XML for a
      name ending in .xml, else text. OUT is replaced only when written whole.
)",
         RunConvert},
    };
    return commands;
}

} // namespace qm
