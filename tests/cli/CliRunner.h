#pragma once
// Runs the real quillmark-cli as a process and keeps what it printed and how it ended.
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qm::test {

struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

inline std::string ShellQuote(const std::string& arg) {
    return "'" + ReplaceAll(arg, "'", "'\\''") + "'";
}

// Runs quillmark-cli with `args` in `folder` (its output files go there too), standard input
// empty; with `tmpdir`, TMPDIR points there.
inline CliRun RunQuillmarkCli(const std::string& folder, const std::vector<std::string>& args,
                              const std::string& tmpdir = "") {
    std::string command = "cd " + ShellQuote(folder) + " && ";
    if (!tmpdir.empty())
        command += "TMPDIR=" + ShellQuote(tmpdir) + " ";
    command += ShellQuote(std::string(QM_BINARY_DIR) + "/quillmark-cli");
    for (const auto& arg : args)
        command += " " + ShellQuote(arg);
    const std::string out = folder + "/stdout", err = folder + "/stderr";
    command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
    const int status = std::system(command.c_str());
    CliRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

} // namespace qm::test
