#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended catalogue job: a job file names the DAT file to write, its header and the
// collection folders to scan into it.
#include "catalogue/DatFormat.h"

#include <ctime>
#include <optional>
#include <string>

namespace qm {

class CMainApp;
class Ui;

// The job's date stamp: "%A, %B %d, %Y@%H:%M" of the local time, in English whatever the
// locale, e.g. "Sunday, February 08, 2015@14:05".
std::string MakeDatDateStamp(std::time_t now);

// The three sections of a job file: the target path (trimmed), the header text as written
// between its tags, and the folder lines up to the line "</paths>".
struct MakeDatJobSections {
    std::string target, header, paths;
};

// Splits the job text (line ends already LF) into its sections; false, with `error` naming
// what is wrong, when it does not begin with "<target>" or lacks a part.
bool ParseMakeDatJob(const std::string& text, MakeDatJobSections& job, std::string& error);

// Carries out the job in `jobPath`. A job file that cannot be read (also one that is not a
// regular file), or is empty, does nothing; one that lacks a section (or has text before
// "<target>") is reported through `ui` and does nothing, so no DAT file is touched. The DAT is
// written beside its target and replaces it only when whole: a target that is not a regular file,
// or a failed write, is reported and leaves the old file as it was. False when the job was refused
// or failed. In another form than the text (`format`), the job's header lines give the
// header fields of that form; with `hashes` its MD5 and SHA-1 of every file are written too.
bool RunMakeDatJob(CMainApp& app, Ui& ui, const std::string& jobPath,
                   std::time_t now = std::time(nullptr), DatFormat format = DatFormat::Text,
                   bool hashes = false);

// For main(): when the command line selects the job, runs it with messages on standard
// error and returns the exit status (0 done, 1 refused or failed); nothing otherwise.
std::optional<int> RunJobIfRequested(int argc, char** argv);

} // namespace qm
