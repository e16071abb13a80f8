#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the window program: "-makedat" anywhere selects the catalogue job,
// and the first parameter that is not an option names the job file; otherwise that
// parameter names the zip folder to open, and --help and --version answer and stop.
#include <functional>
#include <string>
#include <vector>

namespace qm {

// The folder of the running executable, without a trailing separator; argv0 serves only
// when the system cannot tell.
std::string ProgramFolderOfExecutable(const char* argv0);

// The parameters after the program name.
std::vector<std::string> CommandLineParameters(int argc, char** argv);

// True when any parameter contains "-makedat" (exact case, also inside a longer text).
bool IsMakeDatCommandLine(const std::vector<std::string>& parameters);

// The job file: the first parameter not beginning with "-". A name that is not absolute is
// taken relative to programFolder; without any name the result is programFolder + "/".
std::string JobFileFromCommandLine(const std::vector<std::string>& parameters,
                                   const std::string& programFolder);

// The program's version, as --version prints it.
const char* ProgramVersion();

// The text of "quillmark --help".
std::string WindowHelpText();

// What the window program is asked to do besides opening its window.
struct WindowCommandLine {
    bool showHelp = false;
    bool showVersion = false;
    std::string zipFolder; // absolute; empty when none was given
    std::string error;     // a usage error, for standard error
};
// Reads the parameters of a start without "-makedat": --help (-h), --version, and a zip
// folder (a file stands for the folder it lies in; a relative one is taken from `cwd`).
WindowCommandLine ReadWindowCommandLine(const std::vector<std::string>& parameters,
                                        const std::string& cwd);

// Runs the whole of a program's work and returns its exit status. An exception that escapes
// it (the system out of memory, a library's error) ends the run with status 1 and a line
// on standard error, PROGRAM ": " and what happened, also handed to `show` when given,
// rather than an abort.
int RunCatchingEscapes(const char* program, const std::function<int()>& work,
                       const std::function<void(const std::string&)>& show = {});

} // namespace qm
