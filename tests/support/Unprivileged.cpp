// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Unprivileged.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {

namespace {

// JoinTexts puts this byte after every text. A text that contains it splits into more texts than
// were joined.
constexpr char kSeparator = '\x1f';

// A single write may take fewer bytes than asked, so the loop continues from `done`. EINTR is
// retried, and any other error or a zero-byte write gives false.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The pipe carries the text that `work` returns from the child back to the parent.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work,
                                           const std::string& deniedFolder) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The groups first: once the user is given up, they can no longer be.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                                 ::setuid(kUnprivilegedId) != 0))
            ::_exit(3);
        // A child that can still write to the folder it should be denied exits with 4. The parent
        // reports that as nothing rather than running `work` with rights it should not have.
        if (!deniedFolder.empty() && ::access(deniedFolder.c_str(), W_OK) == 0)
            ::_exit(4);
        ::_exit(WriteAll(fds[1], work()) ? 0 : 5);
    }
    ::close(fds[1]);
    // The parent closed its own write end first, so read sees end-of-file once the child's _exit
    // closes the last writer. The loop stops there, or on any error other than EINTR.
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // waitpid is retried while a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit codes 3, 4 and 5 and a child killed by a signal all give nothing, even when some text
    // was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

// For example, {"a", ""} becomes "a", the separator, then the separator again: every text ends
// with one, including the last.
std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += text + kSeparator;
    return joined;
}

// For example, "a", separator, separator splits back into {"a", ""}. Anything after the last
// separator is dropped, so "" gives no texts.
std::vector<std::string> SplitTexts(const std::string& joined) {
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t end; (end = joined.find(kSeparator, start)) != std::string::npos; start = end + 1)
        texts.push_back(joined.substr(start, end - start));
    return texts;
}

} // namespace qm::test
