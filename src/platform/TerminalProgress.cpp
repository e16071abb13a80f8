// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qm {

namespace {

// The shortest gap between two draws while the line is on screen.
constexpr std::chrono::milliseconds kRedraw(100);

// Columns of the terminal; 80 when it does not say.
size_t Width(std::FILE* out) {
    winsize size{};
    // A reported width of 0 counts as unknown, so the result is never 0, and `width - 1` in Draw
    // cannot wrap.
    if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

// A null `out` makes terminal_ false, so nothing is ever drawn and Close never touches `out_`.
TerminalProgress::TerminalProgress(std::FILE* out, std::chrono::milliseconds delay)
    : out_(out), terminal_(out && ::isatty(fileno(out))), delay_(delay) {}

TerminalProgress::~TerminalProgress() {
    Close();
}

// Draws nothing itself; it restarts the delay and the count for the run.
void TerminalProgress::Show(const std::string&, const std::string&) {
    shown_ = Clock::now();
    count_ = 0;
}

void TerminalProgress::SetText(const std::string& line1, const std::string& line2) {
    ++count_;
    // The count grows even when nothing is drawn, so the count stays right.
    if (!terminal_)
        return;
    const Clock::time_point now = Clock::now();
    // For example, with a 1 s delay, a call at 0.5 s is skipped and one at 1.0 s draws. A call at
    // 1.05 s is then skipped because the line is on screen and the last draw was under 100 ms ago.
    if (now - shown_ < delay_ || (onScreen_ && now - drawn_ < kRedraw))
        return;
    drawn_ = now;
    Draw(line1, line2);
}

void TerminalProgress::Draw(const std::string& line1, const std::string& line2) {
    std::string line = line1;
    line += ' ';
    line += std::to_string(count_);
    if (total_ > 0) {
        line += " of ";
        line += std::to_string(total_);
    }
    if (!line2.empty()) {
        line += ": ";
        line += line2;
    }
    // One line that the next one overwrites: control characters would move the cursor.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    const size_t width = Width(out_);
    // Cut to one less than the width: 80 columns hold at most 79 characters.
    if (line.size() >= width)
        line.resize(width - 1);
    // "\r" returns to column 0 and "\x1b[K" erases whatever a longer previous line left to the
    // right.
    std::fputc('\r', out_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputs("\x1b[K", out_);
    std::fflush(out_);
    onScreen_ = true;
}

void TerminalProgress::Close() {
    if (onScreen_) {
        // Erases the line only if one was drawn; the destructor calls this too.
        std::fputs("\r\x1b[K", out_);
        std::fflush(out_);
    }
    onScreen_ = false;
}

} // namespace qm
