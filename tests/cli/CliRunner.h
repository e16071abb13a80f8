#pragma once
// Runs the real quillmark-cli as a process and keeps what it printed and how it ended.
#include "support/RawZipBuilder.h"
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

// A DAT file's text as the catalogue builder writes it, for games of (name, files) where each
// file has a name and a content.
template <typename Games> std::string DatText(const Games& games) {
    std::string text = "Quillmark (\r\n\tName:Test\r\n\tDescription: Tests\r\n\tVersion: 1\r\n"
                       "\tDate: today\r\n\tAuthor: me\r\n\tHomepage: none\r\n"
                       "\tComment: none\r\n)";
    for (const auto& [game, files] : games) {
        text += "\r\ngame (\r\n\tname \"" + game + "\"\r\n";
        for (const auto& file : files)
            text += StrFormat("\tfile ( name %s size %d date 2002/09/10 12:00:00 crc %08x )\r\n",
                              file.name.c_str(), static_cast<int>(file.content.size()),
                              Crc32(file.content));
        text += ")\r\n";
    }
    return text;
}

} // namespace qm::test
