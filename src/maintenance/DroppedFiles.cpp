#include "maintenance/DroppedFiles.h"

#include "maintenance/RebuildCycle.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/FileUtils.h"
#include "zip/ZipReader.h"

namespace qm {

EditOutcome AddDroppedFiles(Workspace& app, ZipMatcher& matcher, const std::string& workingFolder,
                            const std::vector<std::string>& paths, Ui& ui) {
    if (app.zipList.GetSelectedCount() != 1 || paths.empty())
        return EditOutcome::NothingDone;
    const std::string name = ZipRecordOf(app, app.zipList.GetNextSelected()).path;
    const std::string zipPath = app.zipFolder + name;

    RebuildCycle cycle(workingFolder, ui);
    std::vector<ZipEntryInfo> entries;
    if (!cycle.Unpack(zipPath, name, entries, false))
        return EditOutcome::Failed;
    // One list of full paths, the zip's files and the dropped ones, in byte order.
    const ScratchFolder& scratch = cycle.scratch();
    KeepList keep;
    for (const ZipEntryInfo& entry : entries)
        if (!entry.name.empty())
            keep.AddEntry(FullPath(scratch.PathOf(entry.name)), entry);
    for (const std::string& path : paths)
        if (!path.empty())
            keep.AddOutside(FullPath(path));

    RebuildTarget target(zipPath, name.substr(name.find_last_of('/') + 1));
    target.ignorePath = true;
    const Status built = cycle.Build(target, keep.Items());
    cycle.CleanUp();
    OpenZipContents(app, matcher, ui);
    return built ? EditOutcome::Done : EditOutcome::Failed;
}

} // namespace qm
