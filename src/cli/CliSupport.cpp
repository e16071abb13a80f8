#include "cli/CliSupport.h"

#include "app/CMainApp.h"
#include "cli/ListPrinter.h"
#include "platform/Progress.h"
#include "views/DatView.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace qm {

bool HasFlag(const Options& options, const std::string& flag) {
    for (const auto& f : options.flags)
        if (f == flag)
            return true;
    return false;
}

const std::string& Required(const Options& options, const std::string& name) {
    auto it = options.values.find(name);
    if (it == options.values.end())
        throw UsageError(options.command + " needs " + name);
    return it->second;
}

std::string RequiredFolder(const Options& options, const std::string& name) {
    std::string folder = Required(options, name);
    if (!std::filesystem::is_directory(folder))
        throw UsageError("no such folder: " + folder);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool LoadCatalogue(CMainApp& app, const std::string& datPath, Ui& ui) {
    app.datPath = datPath;
    NullProgress progress;
    return LoadDat(app, ui, progress).ok();
}

void SetUpIgnoreList(CMainApp& app, const Options& options, Ui& ui) {
    if (HasFlag(options, "--no-ignore")) {
        app.ignoreList.useIgnoreList = false;
        return;
    }
    auto file = options.values.find("--ignore");
    app.ignoreList.LoadIgnoreList(
        file == options.values.end() ? IgnoreList::PathIn(app.programFolder) : file->second, ui);
}

void Print(const ListControl& list) {
    PrintedList printed = CollectRows(list);
    if (isatty(fileno(stdout)))
        PrintAligned(stdout, printed);
    else
        PrintTabSeparated(stdout, printed);
    std::fflush(stdout);
}

} // namespace qm
