// SPDX-License-Identifier: GPL-3.0-or-later
// The command that shows a file of a zip as the viewer does.
#include "cli/CliSupport.h"
#include "inspection/FileViewer.h"

#include <cstdio>

namespace qm {

namespace {

// This returns true only when every byte reached stdio. Whether they were flushed is checked once,
// at the end of RunView.
bool Put(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int RunView(const Options& options, const std::string&) {
    const std::string& zip = Required(options, "--zip");
    const std::string& name = Required(options, "--file");
    const bool hex = HasFlag(options, "--hex");
    const bool strings = HasFlag(options, "--strings");
    if (hex && strings)
        throw UsageError("--hex and --strings exclude each other");

    Result<FileView> view = ReadFileView(zip, name, name);
    if (!view) {
        const Status& status = view.status();
        // A NotFound whose path is the entry's name means the zip was opened but held no such
        // file. Every other failure, including a missing zip, prints the status's own reason.
        const char* reason = status.code() == StatusCode::NotFound && status.path() == name
                                 ? "no such file in the zip"
                                 : nullptr;
        std::fprintf(stderr, "quillmark-cli: cannot read %s from %s: %s\n", name.c_str(),
                     zip.c_str(), reason ? reason : status.Reason().c_str());
        return kExitFailed;
    }

    bool written = true;
    // --strings comes first. Then the text view is used unless --hex is given. Every other case
    // gets the hex dump.
    if (strings) {
        written = Put(view->Strings());
    } else if (view->isText() && !hex) {
        written = Put(view->Text());
    } else {
        // Line by line, so a big file never needs its whole dump in memory.
        std::string chunk;
        // Line n starts at byte n × kHexLineBytes. The loop stops after the first write that
        // fails.
        for (uint64_t line = 0; line < view->LineCount() && written; ++line) {
            AppendHexDumpLine(chunk, view->buffer(), line * kHexLineBytes);
            // The chunk is written once it reaches 64 KiB, or at the last line so the remainder is
            // not lost.
            if (chunk.size() >= 65536 || line + 1 == view->LineCount()) {
                written = Put(chunk);
                chunk.clear();
            }
        }
    }
    // The flush runs even after a failed Put, so write errors still held in stdio's buffer are
    // also caught. Either failure gives exit 1.
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "quillmark-cli: cannot write to standard output\n");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

const std::vector<CliCommand>& ViewCommands() {
    // Built once on the first call, like the other command tables, with no positional arguments.
    static const std::vector<CliCommand> commands = {
        {"view",
         {{"--zip", true}, {"--file", true}, {"--strings", false}, {"--hex", false}},
         0,
         0,
         nullptr,
         R"(  view --zip ZIP --file NAME [--strings | --hex]
      Prints the file NAME of the zip ZIP as View File shows it: the file itself when
      none of its bytes lies below 9 (the text view), otherwise its hex dump: a line
      per 16 bytes with the offset, the bytes in hexadecimal and as characters (a
      byte below 31 as "."), ended by CR LF; zeros fill the last line, and a file that
      fills it whole gets one more line of zeros. NAME may name its folders ("\" or
      "/" between them); a NAME that is no file of the zip whole is looked for by
      its file name alone, in any folder, letter case ignored.
      --hex          the hex dump, whatever the bytes
      --strings      the strings "Strings" shows after the hex view: every run of
                     more than four printable bytes, one a line, ended by CR LF
      Exit status 1 when the zip or the file in it cannot be read.
)",
         RunView},
    };
    return commands;
}

} // namespace qm
