#include "catalogue/DatBuilder.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"
#include "zip/FileUtils.h"
#include "zip/SaveFile.h"
#include "zip/ZipReader.h"

#include <cstdio>
#include <ctime>

namespace qm {

namespace {

const char* const ScanningText = "Scanning files, hang on...";

} // namespace

const char* const ZipNameControlMessage = "Zip name with a control character skipped!\r\n";
const char* const EntryNameControlMessage =
    "Zip with a control character in a file name skipped!\r\n";

DatBuilder::DatBuilder(const std::string& datPath, const std::string& collectionFolder, Ui& ui,
                       Progress& progress)
    : datPath_(datPath), collectionFolder_(collectionFolder), ui_(ui), progress_(progress) {}

bool DatBuilder::ScanCollection() {
    if (!quiet)
        progress_.Show(ScanningText, "");
    lister_.ClearFolders();
    lister_.ClearFiles();
    lister_.List(collectionFolder_, recursive);
    lister_.FindFilePaths("*.zip");
    for (const std::string& folder : lister_.notDescended())
        ui_.ShowWarning(TooDeepMessage + folder);

    int zipCount = 0, fileCount = 0;
    for (const FileListItem& item : lister_.items()) {
        std::string relative = RelativeToFolder(item.path, collectionFolder_);
        if (!quiet)
            progress_.SetText(ScanningText, relative);
        fileCount += AddZipToDat(relative);
        ++zipCount;
        if (writeFailed_)
            break; // the file cannot become whole: the rest is not worth reading
    }
    if (!quiet)
        progress_.Close();
    if (writeFailed_)
        return false;
    if (!quiet) {
        ui_.ShowInformation(
            "Finished!\r\n" + datPath_ + " created." +
            StrFormat("\r\n.DAT contains %d zip files with %d files (roms)", zipCount, fileCount));
    }
    return true;
}

int DatBuilder::AddZipToDat(const std::string& relativePath) {
    size_t slash = relativePath.find_last_of('/');
    std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    // The name line quotes the name and the format has no escape: a quote inside would end
    // the name early and the reader would find another game; a line break would end the line.
    if (name.find('"') != std::string::npos) {
        ui_.ShowWarning("Zip name with a double quote skipped!\r\n" + name);
        return 0;
    }
    if (HasControlByte(name)) {
        ui_.ShowWarning(std::string(ZipNameControlMessage) + name);
        return 0;
    }
    if (!seenZipNames.insert(name).second) {
        ui_.ShowWarning("Duplicate file detected and skipped!\r\n" + name);
        return 0;
    }

    std::string block = "\ngame (\n\tname \"" + name + "\"\n";
    int count = 0;
    // A zip that cannot be read gets a block with its name only.
    if (directory_.Read(collectionFolder_ + relativePath)) {
        ZipEntryInfo info;
        for (const ZipDirectoryEntry& entry : directory_.entries()) {
            FillEntryInfo(entry, info);
            // A file name is written as it is, unquoted: a line break in it would end the
            // record and start lines of its own, such as another game.
            if (HasControlByte(info.name)) {
                seenZipNames.erase(name); // no game of that name is written
                ui_.ShowWarning(std::string(EntryNameControlMessage) + name);
                return 0;
            }
            block += "\tfile ( name " + info.name;
            // The format holds 32 bits; a larger size is written as all ones.
            block +=
                StrFormat(" size %d date ", static_cast<int32_t>(Size32(info.uncompressedSize)));
            block += FormatDosDate(info.dosDateTime);
            block += StrFormat(" crc %08x )\n", info.crc);
            ++count;
        }
    }
    block += ")\n";
    AppendToDat(block);
    return count;
}

void DatBuilder::AppendToDat(const std::string& text) {
    if (output_) {
        if (!output_->Write(ReplaceAll(text, "\n", "\r\n")))
            writeFailed_ = true;
        return;
    }
    std::FILE* file = std::fopen(datPath_.c_str(), "ab");
    if (!file) {
        ui_.ShowWarning("Failed to open dat file:" + datPath_);
        return;
    }
    std::string bytes = ReplaceAll(text, "\n", "\r\n");
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        writeFailed_ = true;
}

} // namespace qm
