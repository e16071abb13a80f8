// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/CatalogueCommands.h"

#include "catalogue/DatBuilder.h"
#include "catalogue/DatFormat.h"
#include "platform/ListControl.h"
#include "platform/Progress.h"
#include "platform/SettingsStore.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "zip/SaveFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm {

namespace {

// The file-list columns the commands read.
constexpr int kColour = 0, kName = 1, kType = 2, kSize = 3, kDate = 4, kCrc = 5;

constexpr const char* kRed = "0x0000ff";     // a file the zip lacks
constexpr const char* kDarkRed = "0x042690"; // the all-files-in-one-folder warning

// The rows a game is made of in memory: each row's number, up to the first row without a
// colour, passing over red and dark red rows; with `rowsLookedAt` the count of rows looked
// at, passed-over ones included.
std::vector<int> RecordRows(const ListControl& fileList, int& rowsLookedAt) {
    std::vector<int> rows;
    int row = 0;
    for (; row < fileList.GetItemCount(); ++row) {
        const std::string& colour = fileList.GetItemText(row, kColour);
        if (colour.empty())
            break;
        if (colour != kRed && colour != kDarkRed)
            rows.push_back(row);
    }
    rowsLookedAt = row;
    return rows;
}

// The rows the block on disk is made of: up to the first row without a name or coloured
// red. The warning row names no file and would put a record without size, date or CRC
// into the catalogue: it is passed over.
std::vector<int> BlockRows(const ListControl& fileList) {
    std::vector<int> rows;
    for (int row = 0; row < fileList.GetItemCount(); ++row) {
        const std::string& colour = fileList.GetItemText(row, kColour);
        if (fileList.GetItemText(row, kName).empty() || colour == kRed)
            break;
        if (colour != kDarkRed)
            rows.push_back(row);
    }
    return rows;
}

std::string RecordName(const ListControl& fileList, int row) {
    std::string name = fileList.GetItemText(row, kName);
    const std::string& type = fileList.GetItemText(row, kType);
    if (!type.empty())
        name.append(".").append(type);
    return name;
}

// Every line break as CR LF: a lone CR or LF gains its partner.
std::string CrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The whole of an existing DAT file; an empty text for one that does not exist yet. False
// for a file that cannot be read, or that is no regular file.
bool ReadDatBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    if (path.empty())
        return false;
    // Non-blocking, so that a FIFO in the way is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Passes everything on but the information message, which is held until the file it
// reports has really been written.
class HeldSummaryUi : public ForwardingUi {
public:
    explicit HeldSummaryUi(Ui& ui) : ForwardingUi(ui) {}

    void ShowMessage(MessageIcon icon, const std::string& text) override {
        if (icon == MessageIcon::Information)
            held_.push_back(text);
        else
            next_.ShowMessage(icon, text);
    }

    void Release() {
        for (const std::string& text : held_)
            next_.ShowInformation(text);
        held_.clear();
    }

private:
    std::vector<std::string> held_;
};

} // namespace

FileFilter DatFileFilter() {
    return {{"dat files (*.dat)", "*.dat"}, {"xml datafiles (*.xml)", "*.xml"}};
}

DatHeader HeaderOfDatInfo(const DatInfo& info) {
    DatHeader header;
    header.name = info.title;
    header.description = info.description;
    header.version = info.version;
    header.date = info.date;
    header.author = info.author;
    header.homepage = info.website;
    header.comment = info.comments;
    return header;
}

std::string ProgramBuildDate() {
    return __DATE__;
}

DatInfo NewDatInfo() {
    DatInfo info;
    info.date = ProgramBuildDate();
    return info;
}

DatInfo DatInfoOfHeader(const DatHeader& header) {
    DatInfo info;
    info.title = header.name;
    info.description = header.description;
    info.version = header.version;
    info.date = header.date;
    info.author = header.author;
    info.website = header.homepage;
    info.comments = header.comment;
    return info;
}

std::string DatContentsLine(const DatCatalog& catalog) {
    if (!catalog.loaded)
        return "";
    return StrFormat(".DAT contains %d zip files with %d files", catalog.gameCount,
                     catalog.fileCount);
}

std::string DatHeaderText(const DatInfo& info) {
    std::string text = "Quillmark (\r\n";
    const std::pair<const char*, const std::string*> lines[] = {
        {"\tName:", &info.title},       {"\tDescription: ", &info.description},
        {"\tVersion: ", &info.version}, {"\tDate: ", &info.date},
        {"\tAuthor: ", &info.author},   {"\tHomepage: ", &info.website},
        {"\tComment: ", &info.comments}};
    for (const auto& [key, value] : lines)
        text.append(key).append(CrLfLines(*value)).append("\r\n");
    return text + ")";
}

std::string GameNameOfZip(const std::string& currentZipName) {
    const size_t slash = currentZipName.find_last_of('/');
    return slash == std::string::npos ? currentZipName : currentZipName.substr(slash + 1);
}

int AddZipToCatalogue(DatCatalog& catalog, const std::string& currentZipName,
                      const ListControl& fileList) {
    const int index = catalog.gameCount;
    DatGame& game = catalog.games[index];
    game.name = GameNameOfZip(currentZipName);
    int rowsLookedAt = 0;
    for (int row : RecordRows(fileList, rowsLookedAt)) {
        catalog.AddFileRecord(RecordName(fileList, row), AtoI(fileList.GetItemText(row, kSize)),
                              DatCatalog::ParseDatDate(fileList.GetItemText(row, kDate)),
                              fileList.GetItemText(row, kCrc), index, row);
    }
    game.fileCount = rowsLookedAt;
    game.flags = 0;
    ++catalog.gameCount;
    return index;
}

std::string DatGameBlock(const std::string& gameName, const ListControl& fileList) {
    std::string block = "\ngame (\n\tname \"";
    block.append(gameName).append("\"\n");
    for (int row : BlockRows(fileList)) {
        block.append("\tfile ( name ").append(RecordName(fileList, row));
        block.append(" size ").append(fileList.GetItemText(row, kSize));
        block.append(" date ").append(fileList.GetItemText(row, kDate));
        block.append(" crc ").append(fileList.GetItemText(row, kCrc)).append(" )\n");
    }
    return block + ")\n";
}

bool AppendToDatFile(const std::string& datPath, const std::string& text, Ui& ui) {
    std::string bytes;
    if (!ReadDatBytes(datPath, bytes)) {
        ui.ShowWarning("Failed to open dat file:" + datPath);
        return false;
    }
    bytes += ReplaceAll(text, "\n", "\r\n");
    std::string reason;
    if (!SaveWholeFile(datPath, bytes, &reason)) {
        ui.ShowWarning("Failed to write dat file:" + datPath + "\r\n" + reason);
        return false;
    }
    return true;
}

DatFileAddition AddZipToCatalogueForFile(DatCatalog& catalog, const std::string& currentZipName,
                                         const ListControl& fileList) {
    AddZipToCatalogue(catalog, currentZipName, fileList);
    DatFileAddition addition;
    addition.name = GameNameOfZip(currentZipName);
    for (int row : BlockRows(fileList)) {
        DatRecordOut record;
        record.name = RecordName(fileList, row);
        record.size = AtoI(fileList.GetItemText(row, kSize));
        record.dosDateTime = DatCatalog::ParseDatDate(fileList.GetItemText(row, kDate));
        record.crcText = fileList.GetItemText(row, kCrc);
        addition.records.push_back(std::move(record));
    }
    // The column texts as they are, as the text form has always had them.
    addition.textBlock = DatGameBlock(addition.name, fileList);
    return addition;
}

bool AddZipToDatFile(DatCatalog& catalog, const std::string& datPath,
                     const std::string& currentZipName, const ListControl& fileList, Ui& ui) {
    return WriteToDatFile(datPath, AddZipToCatalogueForFile(catalog, currentZipName, fileList), ui);
}

bool WriteToDatFile(const std::string& datPath, const DatFileAddition& addition, Ui& ui) {
    const std::string& name = addition.name;
    const std::vector<DatRecordOut>& records = addition.records;
    std::string bytes;
    if (!ReadDatBytes(datPath, bytes)) {
        ui.ShowWarning("Failed to open dat file:" + datPath);
        return false;
    }
    // The game goes in in the file's own form, never mixing two in one file.
    const DatFormat format = bytes.empty() ? DatFormat::Text : DetectDatFormat(bytes);
    if (auto problem = DatNameProblem(format, name, records)) {
        ui.ShowWarning(*problem + name);
        return false;
    }
    if (format == DatFormat::Text) {
        bytes += ReplaceAll(addition.textBlock, "\n", "\r\n");
    } else if (format == DatFormat::Cmpro) {
        bytes += ReplaceAll(DatGameText(format, name, records), "\n", "\r\n");
    } else {
        const size_t end = bytes.rfind("</datafile>");
        if (end == std::string::npos) {
            ui.ShowWarning("Failed to write dat file:" + datPath +
                           "\r\nIt has no \"</datafile>\" to add the game before.");
            return false;
        }
        bytes.insert(end, ReplaceAll(DatGameText(format, name, records), "\n", "\r\n"));
    }
    std::string reason;
    if (!SaveWholeFile(datPath, bytes, &reason)) {
        ui.ShowWarning("Failed to write dat file:" + datPath + "\r\n" + reason);
        return false;
    }
    return true;
}

bool WriteDatFile(const DatCatalog& catalog, const std::string& path, DatFormat format, Ui& ui) {
    std::vector<std::string> skipped;
    const std::string text = DatCatalogText(format, catalog, &skipped);
    for (const std::string& warning : skipped)
        ui.ShowWarning(warning);
    std::string reason;
    if (!SaveWholeFile(path, ReplaceAll(text, "\n", "\r\n"), &reason)) {
        ui.ShowWarning("Failed to write dat file:" + path + "\r\n" + reason);
        return false;
    }
    return true;
}

bool MakeDat(std::string& datPath, std::string& collectionFolder, SettingsStore* settings, Ui& ui,
             Progress& progress, DatInfoDialog& dialog) {
    if (collectionFolder.empty()) {
        std::string folder;
        if (!ui.BrowseForFolder("Where's the master DOS collection?", folder) || folder.empty())
            return false; // nothing to scan: an empty path would mean the current folder
        if (folder.back() != '/')
            folder += '/';
        collectionFolder = folder;
    }

    std::string target = datPath;
    if (!ui.ChooseSaveFile(target, DatFileFilter(), "Name of file to create...", "dat"))
        return false;
    datPath = target;

    DatInfo info = NewDatInfo();
    if (!dialog.AskNewDatInfo(info))
        return false;

    SaveFile output(datPath);
    if (!output.Open()) {
        ui.ShowWarning("Failed to open dat file:" + datPath + "\r\n" + output.errorText());
        return false;
    }
    // A name ending in ".xml" asks for an XML datafile; anything else for Quillmark's text.
    const DatFormat format = DatFormatOfTarget(datPath);
    if (format == DatFormat::Text)
        output.Write(DatHeaderText(info));
    else
        output.Write(ReplaceAll(DatOpeningText(format, HeaderOfDatInfo(info)), "\n", "\r\n"));

    HeldSummaryUi heldUi(ui);
    DatBuilder builder(datPath, collectionFolder, heldUi, progress);
    builder.recursive = info.recursive;
    builder.quiet = false;
    builder.seenZipNames.clear();
    builder.format = format;
    builder.SetOutput(&output);
    builder.ScanCollection();
    output.Write(ReplaceAll(DatClosingText(format), "\n", "\r\n"));
    const bool written = output.Commit();
    if (written)
        heldUi.Release();
    else
        ui.ShowWarning("Failed to write dat file:" + datPath + "\r\n" + output.errorText());

    if (settings && settings->Open(true)) {
        settings->Set("masterCollectionFolder", collectionFolder);
        settings->Close();
    }
    return written;
}

} // namespace qm
