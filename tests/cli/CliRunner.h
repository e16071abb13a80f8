#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real quillmark-cli as a process and keeps what it printed and how it ended.
#include "support/RawZipBuilder.h"
#include "support/TempDir.h"
#include "util/StringUtil.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

// The lines of `text` that were ended by a line feed: a line cut short by a signal is not
// one of them.
inline std::vector<std::string> CompleteLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

inline std::string ShellQuote(const std::string& arg) {
    return "'" + ReplaceAll(arg, "'", "'\\''") + "'";
}

// Runs quillmark-cli with `args` in `folder` (its output files go there too), standard input
// empty; with `tmpdir`, TMPDIR points there. With `killAfterSeconds`, a run that has not
// ended by then is killed (exit code 137), so a test of something that must not hang fails
// instead of hanging. With `unprivileged`, a run as root runs as the user nobody, without
// root's groups, so that permissions mean what they say.
inline CliRun RunQuillmarkCli(const std::string& folder, const std::vector<std::string>& args,
                              const std::string& tmpdir = "", int killAfterSeconds = 0,
                              bool unprivileged = false) {
    std::string command = "cd " + ShellQuote(folder) + " && ";
    if (!tmpdir.empty())
        command += "TMPDIR=" + ShellQuote(tmpdir) + " ";
    if (killAfterSeconds > 0)
        command += "timeout -s KILL " + std::to_string(killAfterSeconds) + " ";
    if (unprivileged && ::geteuid() == 0)
        command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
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

// In a forked child: becomes quillmark-cli with `args`, killed by SIGALRM after `seconds` so
// that a test never hangs.
[[noreturn]] inline void ExecQuillmarkCli(const std::vector<std::string>& args, unsigned seconds) {
    const std::string program = std::string(QM_BINARY_DIR) + "/quillmark-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::alarm(seconds);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Runs quillmark-cli as RunQuillmarkCli does, with standard output and standard error on a
// terminal of its own (a pseudo-terminal), so that it prints aligned columns; `out` gets
// everything it wrote there, line ends as the terminal gives them (CR LF).
inline CliRun RunQuillmarkCliOnTerminal(const std::string& folder,
                                        const std::vector<std::string>& args) {
    CliRun run;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ExecQuillmarkCli(args, 60);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed its end
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs quillmark-cli with standard output into a small pipe that is not read until the
// program has filled it so far that its next row (of `rowBytes`, every row as long) cannot
// go in: it is then known to be in the middle of its work, waiting to print. Then sends it
// `signal` and reads everything. Standard error goes to a file in `folder`. A run that
// never fills the pipe is not signalled (`signalled` false).
struct InterruptedRun : CliRun {
    bool signalled = false;
    bool killedBySignal = false;
};
inline InterruptedRun RunQuillmarkCliInterrupted(const std::string& folder,
                                                 const std::vector<std::string>& args, int signal,
                                                 int rowBytes) {
    InterruptedRun run;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    const int capacity = ::fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);
    const std::string err = folder + "/stderr";
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(folder.c_str()) != 0 || errFd < 0 || ::dup2(pipeEnds[1], 1) < 0 ||
            ::dup2(errFd, 2) < 0)
            ::_exit(126);
        ExecQuillmarkCli(args, 120);
    }
    ::close(pipeEnds[1]);
    // Full, or the program ended without filling it.
    for (;;) {
        int unread = 0;
        ::ioctl(pipeEnds[0], FIONREAD, &unread);
        if (capacity > 0 && capacity - unread < rowBytes) {
            ::kill(child, signal);
            run.signalled = true;
            break;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        ::poll(nullptr, 0, 5);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(pipeEnds[0]);
    if (run.signalled) {
        int status = 0;
        ::waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.killedBySignal = WIFSIGNALED(status);
    }
    run.err = ReadFile(err);
    return run;
}

// Whether a rebuild's work file (".qm-" and more) lies in `folder`.
inline bool HoldsWorkFile(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".qm-", 0) == 0)
            return true;
    return false;
}

// Runs quillmark-cli in `folder` (TMPDIR `tmpdir`; standard output and error to files
// there) and sends it `signal` as soon as `ready()` holds, polled every millisecond: in the
// middle of a rebuild, when `ready` looks for its work file. `signalled` false when the
// run ended first.
inline InterruptedRun RunQuillmarkCliSignalledWhen(const std::string& folder,
                                                   const std::string& tmpdir,
                                                   const std::vector<std::string>& args, int signal,
                                                   const std::function<bool()>& ready) {
    InterruptedRun run;
    const std::string out = folder + "/stdout", err = folder + "/stderr";
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(folder.c_str()) != 0 || outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 ||
            ::dup2(errFd, 2) < 0 || ::setenv("TMPDIR", tmpdir.c_str(), 1) != 0)
            ::_exit(126);
        ExecQuillmarkCli(args, 120);
    }
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (ready()) {
            ::kill(child, signal);
            run.signalled = true;
            ::waitpid(child, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 1);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.killedBySignal = WIFSIGNALED(status);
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
