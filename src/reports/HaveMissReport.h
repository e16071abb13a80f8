#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The have/miss report: how much of the catalogue the collection holds, counted from the
// result codes the scans left on the games, optionally with the games of each kind, and the
// zip list's scan results. With it, the download queue for the FlashFXP FTP client: one line
// for every game whose zip is missing or lacks files.
#include "util/Status.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class DatCatalog;
class StopRequest;
struct Workspace;
class Ui;

// The names the window gives the two files, in the user's home folder.
inline constexpr char kReportFileName[] = "QMreport.txt";
inline constexpr char kQueueFileName[] = "QMDownload.fqf";

// The settings the report reads, as the Settings and Tools dialog holds them.
struct HaveMissOptions {
    bool detailedReport = false;     // list the games of each kind
    bool includePerfectList = false; // ... the perfect ones too (only with detailedReport)
    bool createFtpQueue = false;
    std::string fxpLogin;        // the site entry of the FTP client
    std::string fxpDownloadPath; // put before each game's name; ends in a separator
};

struct HaveMissTexts {
    std::string report;
    std::string queue; // empty unless createFtpQueue
    // Games the queue leaves out, as QueueableGameName refuses their names.
    std::vector<std::string> leftOut;
    bool stopped = false; // asked to stop: the texts are not whole
};

// The zip list's scan results the report ends with: each zip's file name and New Filename,
// down to the first zip not scanned. Taken on the window's thread.
using ScanResultLines = std::vector<std::pair<std::string, std::string>>;
ScanResultLines ReportScanResults(Workspace& app);

// A game name the download queue may carry: no byte below 0x20 nor 0x7F (0x01, 0x02 and
// CR LF would forge fields and lines), no ".." part between "\" or "/" (the local target
// would leave the download folder).
bool QueueableGameName(const std::string& gameName);

// The warning that names the games left out of the queue, one a line, a control byte
// written as \xHH.
std::string LeftOutOfQueueText(const std::vector<std::string>& gameNames);

// "Mon Feb 09 14:03:22 2015": the local time with English names and a two-digit day.
std::string ReportTimeText(std::time_t time);

// The queue line of one game: the server path carries the year the release-name decoder
// finds in the name (nothing when there is none), the local path is fxpDownloadPath and
// the name. Fields are separated by the byte 0x01; the line ends in CR LF.
std::string DownloadQueueLine(const std::string& gameName, const HaveMissOptions& options);

// Both texts, from the result codes on the catalogue's games (in catalogue order) and the
// zip list's rows down to the first one not scanned, and the games the queue had to leave
// out. Asks nothing and writes nothing.
HaveMissTexts BuildHaveMissReport(Workspace& app, const HaveMissOptions& options, std::time_t now);
// The same from the catalogue and the scan results alone, so that it may run on a worker
// thread; it ends early, stopped, when `stop` is requested.
HaveMissTexts BuildHaveMissReport(const DatCatalog& catalog, const ScanResultLines& scanResults,
                                  const HaveMissOptions& options, std::time_t now,
                                  const StopRequest* stop);

// Replaces `path` by a whole new file holding `text` and says so: "File <path> created."
// ("created too." with `too`), or, when it could not be written and the old file stayed
// as it was, "File <path> could not be written: " and the reason.
Status SaveReportFile(const std::string& path, std::string_view text, bool too, Ui& ui);

// "Generate have/miss report": builds the texts, writes the report to `reportPath` and,
// with createFtpQueue, the queue to `queuePath` (first naming the games it leaves out),
// and tells the user about each file. Not ok when a file could not be written (the first
// that could not).
Status WriteHaveMissReport(Workspace& app, const HaveMissOptions& options,
                           const std::string& reportPath, const std::string& queuePath, Ui& ui,
                           std::time_t now = std::time(nullptr));
// The same from texts built already: nothing is written when they were stopped (Stopped).
Status WriteHaveMissReport(const HaveMissTexts& texts, const HaveMissOptions& options,
                           const std::string& reportPath, const std::string& queuePath, Ui& ui);

} // namespace qm
