// The commands that look at names and files without changing the collection.
#include "cli/CliSupport.h"
#include "cli/ListPrinter.h"
#include "inspection/FileIdDiz.h"
#include "inspection/ReleaseName.h"
#include "platform/ConsoleUi.h"
#include "util/StringUtil.h"

#include <cstdio>

namespace qm {

namespace {

int RunDecode(const Options& options, const std::string&) {
    const bool quiet = !HasFlag(options, "--warnings");
    ConsoleUi ui;
    std::fputs("fullName\ttitle\tyear\tpublisher\tgenre\tversion\tlanguageText\tflagText\n",
               stdout);
    for (const std::string& name : options.positional) {
        const ReleaseInfo info = DecodeReleaseName(name, quiet, ui);
        std::string row;
        for (const std::string* field :
             {&info.fullName, &info.title, &info.year, &info.publisher, &info.genre, &info.version,
              &info.languageText, &info.flagText}) {
            if (!row.empty())
                row += '\t';
            row += TabSeparatedCell(*field);
        }
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), stdout);
        // Each row before the next name's warnings, when both go to one terminal.
        std::fflush(stdout);
    }
    return kExitOk;
}

int RunDiz(const Options& options, const std::string&) {
    const std::string folder = RequiredFolder(options, "--out");
    ConsoleUi ui;
    const Status status = WriteFileIdDiz(options.positional[0], folder, ui);
    if (!status) {
        std::fprintf(stderr, "quillmark-cli: cannot write %s: %s\n", status.path().c_str(),
                     status.Reason().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

const std::vector<CliCommand>& InspectionCommands() {
    static const std::vector<CliCommand> commands = {
        {"decode",
         {{"--warnings", false}},
         1,
         -1,
         "decode needs at least one NAME",
         R"(  decode [--warnings] NAME...
      Takes each zip name NAME apart as the release-name decoder does and prints one
      row per NAME: fullName, title, year, publisher, genre, version, languageText,
      flagText. Bytes below 0x20 and the byte 0x7F in a cell are printed as \xHH (a
      tab as \x09), so that no name can split a row.
      --warnings     decodes as the description-file writer does: its warnings about
                     names that break the naming convention ("WTF is this? ",
                     "Please rename " and the name) go to standard error, one a line.
)",
         RunDecode},
        {"diz",
         {{"--out", true}},
         1,
         1,
         "diz takes one NAME",
         R"(  diz --out FOLDER NAME
      Writes FOLDER/file_id.diz for the zip name NAME, as Fix Zipfile generates it:
      the name, then Name:, Version:, Language/Country:, Flags:, Year:, Publisher: and
      Genre(s): with the decoded fields, each line ended by CR LF. Folders before the
      last backslash of NAME are dropped. An older file_id.diz is replaced only by a
      whole new one. The decoder's warnings go to standard error; exit status 1 when
      the file cannot be written.
)",
         RunDiz},
    };
    return commands;
}

} // namespace qm
