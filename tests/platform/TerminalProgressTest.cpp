// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's progress line: drawn over itself on a terminal, erased at the end,
// never written anywhere else.
#include "platform/TerminalProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace qm {
namespace {

// What was written to the terminal whose other end is `master`.
std::string Drain(int master) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(TerminalProgressTest, DrawsOneLineOnATerminalAndErasesIt) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 10;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::FILE* out = ::fdopen(slave, "w");
    ASSERT_NE(out, nullptr);
    {
        TerminalProgress progress(out, std::chrono::milliseconds(0));
        progress.SetTotal(3);
        progress.Show("Scanning files, hang on...", "");
        progress.SetText("Scanning files...", "a\tb.zip");
        progress.SetText("Scanning files...", "too soon to draw again.zip");
        progress.Close();
    }
    std::fclose(out);
    const std::string text = Drain(master);
    ::close(master);
    // Without output post-processing of the terminal the bytes arrive as written.
    EXPECT_NE(text.find("\rScanning files... 1 of 3: a?b.zip\x1b[K"), std::string::npos) << text;
    EXPECT_EQ(text.find("too soon"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
}

TEST(TerminalProgressTest, NothingWhenNotATerminalOrTooSoon) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        TerminalProgress progress(file, std::chrono::milliseconds(0));
        progress.Show("Scanning files, hang on...", "");
        for (int i = 0; i < 100; ++i)
            progress.SetText("Scanning files...", "x.zip");
        progress.Close();
    }
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::FILE* out = ::fdopen(slave, "w");
    {
        TerminalProgress progress(out); // draws only after a second
        progress.Show("Scanning files, hang on...", "");
        progress.SetText("Scanning files...", "x.zip");
        progress.Close();
    }
    std::fclose(out);
    EXPECT_EQ(Drain(master), "");
    ::close(master);
}

} // namespace
} // namespace qm
