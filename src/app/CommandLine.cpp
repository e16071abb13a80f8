// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

// Reads the kernel's link to the running executable, which does not depend on how the program was
// started; argv0 is resolved only when that link cannot be read or does not fit.
std::string ProgramFolderOfExecutable(const char* argv0) {
    std::string exe;
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero, and a result filling the whole buffer may be cut short,
    // so only a shorter one is taken.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
        exe.assign(buffer, static_cast<size_t>(n));
    } else if (argv0 && *argv0) {
        char* full = realpath(argv0, nullptr);
        // When realpath fails, argv0 is kept as given, so a bare name such as "quillmark" has no
        // slash and yields ".".
        exe = full ? full : argv0;
        std::free(full);
    }
    size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // The last separator is dropped: "/opt/qm/quillmark" gives "/opt/qm", and "/quillmark" gives
    // "/" rather than an empty string.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i)
        out.emplace_back(argv[i]);
    return out;
}

bool IsMakeDatCommandLine(const std::vector<std::string>& parameters) {
    for (const std::string& p : parameters)
        if (p.find("-makedat") != std::string::npos)
            return true;
    return false;
}

std::string JobFileFromCommandLine(const std::vector<std::string>& parameters,
                                   const std::string& programFolder) {
    std::string name;
    // Options, "-makedat" among them, are skipped. An empty parameter still counts as the name and
    // ends the search, which gives programFolder + "/".
    for (const std::string& p : parameters)
        if (p.empty() || p[0] != '-') {
            name = p;
            break;
        }
    if (!name.empty() && name[0] == '/')
        return name;
    return programFolder + "/" + name;
}

const char* ProgramVersion() {
    return QM_VERSION;
}

std::string WindowHelpText() {
    std::string text = "usage: quillmark [FOLDER]\n"
                       "       quillmark -makedat JOB\n"
                       "       quillmark --help | --version\n"
                       "\n"
                       "Opens the Quillmark window. With FOLDER (or a file in it) the zip list\n"
                       "shows the zips of that folder.\n"
                       "\n"
                       "-makedat JOB  builds a DAT file without a window, as the job file JOB\n"
                       "              says (a relative JOB is taken from the program's\n"
                       "              folder); exit status 0 done, 1 refused or failed.\n"
                       "--help        this text\n"
                       "--version     the program's version\n"
                       "\n"
                       "quillmark-cli prints the window's lists and runs its commands from a\n"
                       "script; see quillmark-cli --help.\n";
    return text;
}

WindowCommandLine ReadWindowCommandLine(const std::vector<std::string>& parameters,
                                        const std::string& cwd) {
    WindowCommandLine result;
    // Parameters are taken in order. A later error replaces an earlier one, and the help and
    // version flags stay set even when an error is also set.
    for (const std::string& p : parameters) {
        if (p == "--help" || p == "-h") {
            result.showHelp = true;
        } else if (p == "--version") {
            result.showVersion = true;
        } else if (!p.empty() && p[0] == '-') {
            result.error = "unknown option: " + p;
        } else if (!result.zipFolder.empty()) {
            // A second folder is refused only once a first one has been accepted; one that failed
            // its check leaves zipFolder empty, so the next one is still taken.
            result.error = "more than one folder given: " + p;
        } else {
            std::string path = p[0] == '/' ? p : cwd + "/" + p;
            struct stat info {};
            // Without a current folder a relative name names nothing.
            if ((p[0] != '/' && cwd.empty()) || stat(path.c_str(), &info) != 0) {
                result.error = "no such folder: " + p;
                continue;
            }
            // A file stands for its folder: "/home/u/zips/a.zip" becomes "/home/u/zips". path
            // always holds a slash here, being absolute or cwd + "/" + p.
            if (!S_ISDIR(info.st_mode)) {
                size_t slash = path.find_last_of('/');
                path = slash == 0 ? std::string("/") : path.substr(0, slash);
            }
            // When realpath fails, the joined path is kept as it is.
            char* full = realpath(path.c_str(), nullptr);
            result.zipFolder = full ? full : path;
            std::free(full);
        }
    }
    return result;
}

int RunCatchingEscapes(const char* program, const std::function<int()>& work,
                       const std::function<void(const std::string&)>& show) {
    std::string text = std::string(program) + ": ";
    // bad_alloc is caught before std::exception, from which it derives, so running out of memory
    // gets its own message.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        text += "out of memory; stopped.";
    } catch (const std::exception& error) {
        text += "stopped by an unexpected error: ";
        text += error.what();
    } catch (...) {
        text += "stopped by an unexpected error.";
    }
    // The line is flushed before `show` runs, so it is on standard error even when showing it
    // fails.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (show) {
        try {
            show(text);
        } catch (...) {
            // Standard error has it already.
        }
    }
    // Reached only after an escape; a normal return passes work()'s own status through unchanged.
    return 1;
}

} // namespace qm
