#include "views/CollectionScan.h"

#include "catalogue/FolderLister.h"
#include "matching/ZipMatcher.h"
#include "platform/ListText.h"
#include "platform/Progress.h"
#include "util/StringUtil.h"
#include "views/Workspace.h"

#include <string_view>
#include <unordered_map>

namespace qm {

namespace {

constexpr uint32_t kMarkedTint = 0x770000;

// The part of a zip-list Filename after its last separator (all of it without one).
std::string FileNamePart(const std::string& filename) {
    size_t slash = filename.find_last_of('/');
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

// Whether the first game of that name carries the mark. A scan of many rows asks once per
// row, so it looks names up in a table made once instead of walking the catalogue.
class MarkLookup {
public:
    explicit MarkLookup(const DatCatalog& catalog, bool indexed) : catalog_(catalog) {
        if (!indexed)
            return;
        firstByName_.reserve(catalog.games.size());
        for (const auto& [index, game] : catalog.games)
            firstByName_.emplace(game.name, &game); // keeps the first of equal names
    }
    bool IsMarked(const ZipMatcher& matcher, const std::string& name) const {
        const DatGame* game = nullptr;
        if (firstByName_.empty()) {
            const int index = matcher.FindGameByName(name);
            game = index == -1 ? nullptr : &catalog_.games.at(index);
        } else if (auto found = firstByName_.find(name); found != firstByName_.end()) {
            game = found->second;
        }
        return game && (game->flags & DatGameMarked);
    }

private:
    const DatCatalog& catalog_;
    std::unordered_map<std::string_view, const DatGame*> firstByName_;
};

void ScanOneRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress,
                const MarkLookup& marks);

} // namespace

void ListZips(ViewState& app) {
    app.zipList.DeleteAllItems();
    app.zipCount = 0;
    if (app.zipFolder.empty())
        return;

    FolderLister lister;
    lister.ClearFolders();
    lister.ClearFiles();
    lister.List(app.zipFolder, app.recursiveZipScan);
    lister.FindFiles("*.zip", true, false);
    lister.Sort(1, false);
    for (const FileListItem& item : lister.items()) {
        // Only the leading folder goes: the folder's text may occur again deeper down.
        std::string filename = RelativeToFolder(item.path, app.zipFolder);
        app.zipList.AddItem({"0x000000", filename, "", "", "", "", ""});
        ++app.zipCount;
    }
}

void ScanRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress) {
    ScanOneRow(app, matcher, row, progress, MarkLookup(app.catalog, false));
}

namespace {

void ScanOneRow(Workspace& app, ZipMatcher& matcher, int row, Progress* progress,
                const MarkLookup& marks) {
    ListControl& list = app.zipList;
    const std::string filename = list.GetItemText(row, kZipFilename);
    if (progress)
        progress->SetText("Scanning files...", filename);

    const ZipScore result = matcher.ScanZip(filename);
    list.SetItemText(row, kZipScore, StrFormat("%d", result.score));
    list.SetItemText(row, kZipMatched, StrFormat("%d", result.matched));
    list.SetItemText(row, kZipMissing, StrFormat("%d", result.missing));
    list.SetItemText(row, kZipExtra, StrFormat("%d", result.extra));

    std::string colour;
    if (result.score <= 10) {
        list.SetItemText(row, kZipNewFilename, kNoGoodMatchesText);
        colour = "0x000000";
    } else {
        const std::string gameName = matcher.BestCandidate().gameName;
        std::string newFilename = gameName;
        const bool clean = result.missing == 0 && result.extra == 0;
        if (clean && result.score < 100 && filename != newFilename)
            colour = "0x4d7cc9";
        else if (result.missing > 0 && result.extra == 0)
            colour = "0x0000ff";
        else if (result.missing == 0 && result.extra > 0)
            colour = "0xff00ff";
        else if (result.missing > 0 && result.extra > 0)
            colour = "0xA0522D";
        else if (clean && result.score == 100) {
            if (FileNamePart(filename) == newFilename) {
                newFilename = kPerfectText;
                colour = "0x009900";
            } else {
                colour = "0x006699";
            }
        }
        list.SetItemText(row, kZipNewFilename, newFilename);

        if (marks.IsMarked(matcher, gameName))
            colour = FormatColourText(ParseColourText(colour) | kMarkedTint);
    }
    list.SetItemText(row, kZipColour, colour);
}

} // namespace

void ScanSelected(Workspace& app, ZipMatcher& matcher, Progress& progress) {
    progress.Show("Scanning files, hang on...", "");
    const MarkLookup marks(app.catalog, true);
    for (int row : app.zipList.GetSelectedRows())
        ScanOneRow(app, matcher, row, &progress, marks);
    progress.Close();
}

void ScanAll(Workspace& app, ZipMatcher& matcher, Progress& progress) {
    ListControl& list = app.zipList;
    list.SelectAll();
    ScanSelected(app, matcher, progress);
    list.ClearSelection();
    if (list.GetItemCount() > 0)
        list.SetSelected(0, true);
}

} // namespace qm
