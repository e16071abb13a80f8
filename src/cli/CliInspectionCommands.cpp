// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that look at names and files without changing the collection.
#include "catalogue/FolderLister.h"
#include "cli/CliStop.h"
#include "cli/CliSupport.h"
#include "cli/ListPrinter.h"
#include "inspection/FileIdDiz.h"
#include "inspection/ReleaseName.h"
#include "matching/ZipMatcher.h"
#include "platform/ConsoleUi.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "platform/TerminalProgress.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/CollectionVerify.h"
#include "views/DatView.h"
#include "views/Workspace.h"

#include <cstdio>

namespace qm {

namespace {

// Prints a header of eight column names, then one tab-separated row per NAME in the order given.
// The decoder's warnings stay quiet unless --warnings is set. The row for each name is written and
// flushed before the next name is decoded. The second parameter is not used.
int RunDecode(const Options& options, const std::string&) {
    const bool quiet = !HasFlag(options, "--warnings");
    ConsoleUi ui;
    const std::vector<std::string> headings = {"fullName", "title",   "year",         "publisher",
                                               "genre",    "version", "languageText", "flagText"};
    std::fputs(TabSeparatedLine(headings, headings.size()).c_str(), stdout);
    for (const std::string& name : options.positional) {
        const ReleaseInfo info = DecodeReleaseName(name, quiet, ui);
        const std::string row =
            TabSeparatedLine({info.fullName, info.title, info.year, info.publisher, info.genre,
                              info.version, info.languageText, info.flagText},
                             headings.size());
        // The row is written by its length, and TabSeparatedLine gives each row the same number of
        // cells as there are headings.
        std::fwrite(row.data(), 1, row.size(), stdout);
        // Each row before the next name's warnings, when both go to one terminal.
        std::fflush(stdout);
    }
    // No exit status depends on the names: a name that breaks the naming convention can at most
    // cause warnings, never a failure.
    return kExitOk;
}

// The command table allows exactly one NAME for diz, so positional[0] always exists here.
int RunDiz(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--out");
    ConsoleUi ui;
    const Status status = WriteFileIdDiz(options.positional[0], folder, ui);
    // A failed write prints the path and the reason that the Status carries, then exits with 1.
    if (!status) {
        std::fprintf(stderr, "quillmark-cli: cannot write %s: %s\n", status.path().c_str(),
                     status.Reason().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// Without --jobs, DefaultVerifyJobs decides. Otherwise the text must be decimal digits whose value
// is 1 to 256. For example, "8" gives 8, "007" gives 7, and "0", "300", "-3", "+4" and "" are
// usage errors. The value > 1000 check comes before each multiplication, so the largest value ever
// reached is 10009 and a long run of digits cannot overflow int.
int JobsOption(const Options& options) {
    auto jobs = options.values.find("--jobs");
    if (jobs == options.values.end())
        return DefaultVerifyJobs();
    const std::string& text = jobs->second;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 1000)
            throw UsageError("--jobs takes a number from 1 to 256, not " + text);
        value = value * 10 + (c - '0');
    }
    // An empty text never enters the loop, so it is caught here.
    if (text.empty() || value < 1 || value > 256)
        throw UsageError("--jobs takes a number from 1 to 256, not " + text);
    return value;
}

// Runs in this order: list the zips of --zips, show them as rows, and with --dat first load the
// catalogue and scan, so that entries are paired with catalogue files whose hashes can be checked.
// Then every row is verified in parallel, with one problem per output line.
int RunVerify(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--zips");
    const int jobs = JobsOption(options);
    ConsoleUi ui;
    // Ctrl+C ends the run after the zips verified so far.
    CatchStopSignals();
    Workspace app;
    app.zipList.SetHeadings(kZipListColumns);
    app.zipFolder = folder;
    app.recursiveZipScan = HasFlag(options, "--recursive");
    auto dat = options.values.find("--dat");
    if (dat != options.values.end()) {
        app.datPath = dat->second;
        // Loading shows no progress; a catalogue that fails to load ends the command with 1 before
        // any zip is listed.
        NullProgress loading;
        if (!LoadDat(app, ui, loading))
            return kExitFailed;
    }
    // The listing takes the stop request too, so Ctrl+C during a long recursive listing cuts the
    // list short.
    const ZipListing listing = ListZipFolder(folder, app.recursiveZipScan, &CliStop());
    ShowZipListing(app, listing, &ui);
    // The scan runs only when a catalogue is loaded, so without --dat only the zip structure and
    // CRC-32 are checked.
    if (app.catalog.loaded) {
        // The hashes are checked for the files the scan pairs the entries with.
        ZipMatcher matcher(app);
        NullProgress scanning;
        ScanAll(app, matcher, scanning, &CliStop());
    }
    // Every row of the zip list is chosen, in list order; for example, 3 zips give rows {0, 1, 2}.
    std::vector<int> rows(static_cast<size_t>(app.zipList.GetItemCount()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    const VerifyInputs inputs = RowsVerifyInputs(app, rows, jobs);

    const std::vector<std::string> headings = {"Filename", "Entry", "Problem"};
    std::fputs(TabSeparatedLine(headings, headings.size()).c_str(), stdout);
    std::fflush(stdout);
    // How far it got shows on a terminal; the line goes before a row is printed.
    TerminalProgress progress;
    progress.SetTotal(inputs.zips.size());
    uint64_t entries = 0, bytes = 0, damaged = 0;
    // The callback adds up each zip's totals. It counts a zip once as damaged however many
    // problems it has, and prints nothing for a zip without problems.
    const size_t done = ComputeVerify(
        inputs, progress, &CliStop(), [&](const ScanItem& zip, ZipVerifyResult& result) {
            entries += result.entries;
            bytes += result.bytes;
            damaged += result.Damaged() ? 1 : 0;
            if (result.problems.empty())
                return;
            // All of a zip's problem rows are gathered first, then the progress line is closed and
            // the rows are written together, so no progress text lands inside the table.
            std::string text;
            for (const VerifyProblem& problem : result.problems)
                text +=
                    TabSeparatedLine({zip.path, problem.entry, problem.Text()}, headings.size());
            progress.Close();
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        });
    // The summary goes to standard error, which leaves standard output as the table alone.
    const std::string summary = VerifySummary(done, entries, bytes, damaged) + "\n";
    std::fputs(summary.c_str(), stderr);
    if (CliStop().Requested()) {
        // If the listing itself was stopped, the full number of zips is unknown, so the total
        // reported is the number done; otherwise it is the number listed.
        SayStopped(done, listing.stopped ? done : inputs.zips.size());
        return StopExitStatus(kExitFailed);
    }
    // One damaged zip is enough for exit status 1.
    return damaged > 0 ? kExitFailed : kExitOk;
}

} // namespace

// Built once on the first call (a function-local static), and the same vector is returned
// afterwards. Each option is paired with true when it takes a value (--out, --zips, --jobs, --dat)
// and false for a plain flag (--warnings, --recursive).
const std::vector<CliCommand>& InspectionCommands() {
    static const std::vector<CliCommand> commands = {
        {"decode",
         {{"--warnings", false}},
         1,
         -1,
         "decode needs at least one NAME",
         R"(  decode [--warnings] NAME...
      Takes each zip name NAME apart as the release-name decoder does and prints one
      row per NAME: fullName, title, year, publisher, genre, version, languageText,
      flagText. Bytes below 0x20 and the byte 0x7F in a cell are printed as \xHH (a
      tab as \x09), so that no name can split a row.
      --warnings     decodes as the description-file writer does: its warnings about
                     names that break the naming convention ("WTF is this? ",
                     "Please rename " and the name) go to standard error, one a line.
)",
         RunDecode},
        {"diz",
         {{"--out", true}},
         1,
         1,
         "diz takes one NAME",
         R"(  diz --out FOLDER NAME
      Writes FOLDER/file_id.diz for the zip name NAME, as Fix Zipfile generates it:
      the name, then Name:, Version:, Language/Country:, Flags:, Year:, Publisher: and
      Genre(s): with the decoded fields, each line ended by CR LF. Folders before the
      last backslash of NAME are dropped. An older file_id.diz is replaced only by a
      whole new one. The decoder's warnings go to standard error; exit status 1 when
      the file cannot be written.
)",
         RunDiz},
        {"verify",
         {{"--zips", true}, {"--recursive", false}, {"--jobs", true}, {"--dat", true}},
         0,
         0,
         nullptr,
         R"(  verify --zips FOLDER [--recursive] [--jobs N] [--dat FILE]
      Reads every entry of every zip of FOLDER (with --recursive those of its
      sub-folders too), as unpacking would, and checks it against the zip's directory:
      the local header, the data's length, whether it inflates, its size and CRC-32.
      Prints one row per problem: Filename, Entry (empty for the zip as a whole),
      Problem, one of "unreadable", "local header mismatch", "truncated data",
      "inflate error", "wrong size", "wrong CRC" and "unsupported method" (an entry
      packed another way or encrypted, which cannot be checked: not counted as
      damage), with what was found in brackets. The last line on standard error
      counts the zips, entries and bytes verified and the damaged zips. Changes
      nothing; exit status 1 when any zip is damaged.
      --jobs N       zips verified at once (1 to 256; default: one per core).
      --dat FILE     also scans the zips against the catalogue FILE and, where it
                     gives a SHA-1 (or an MD5) for a file the scan pairs an entry
                     with, checks the entry's data against it: "wrong SHA-1" with the
                     catalogue's and the data's in brackets.
)",
         RunVerify},
    };
    return commands;
}

} // namespace qm
