// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/YearScan.h"

#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/ZipReader.h"

namespace qm {

namespace {

bool IsDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

bool IsYear(uint32_t bytes) {
    const uint32_t third = (bytes >> 8) & 0xff;
    return (bytes >> 16) == (('1' << 8) | '9') && (third == '8' || third == '9') &&
           IsDigit(bytes & 0xff);
}

// Reads every entry of the zip through the finder; false when the zip cannot be read to
// its end (or holds nothing), as an unpacking of it would fail.
bool ReadYears(const std::string& zipPath, YearFinder& finder) {
    ZipReader zip;
    if (!zip.Open(zipPath) || zip.GetEntryCount() <= 0)
        return false;
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!zip.GetEntryInfo(info))
            return false;
        if (info.isFolder)
            continue;
        finder.NextFile();
        const Status read = zip.ReadCurrentEntry([&finder](std::string_view piece) {
            finder.Feed(piece);
            return Status::Ok();
        });
        if (!read)
            return false;
    }
    return zip.ReadError().ok();
}

} // namespace

void YearFinder::Take(unsigned char c) {
    window_ = (window_ << 8) | c;
    if (carried_ < 4)
        ++carried_;
    if (carried_ == 4 && IsYear(window_) && window_ > latest_)
        latest_ = window_;
}

void YearFinder::Feed(std::string_view piece) {
    for (char c : piece)
        Take(static_cast<unsigned char>(c));
}

std::string YearFinder::Year() const {
    if (!found())
        return "";
    return {static_cast<char>(latest_ >> 24), static_cast<char>((latest_ >> 16) & 0xff),
            static_cast<char>((latest_ >> 8) & 0xff), static_cast<char>(latest_ & 0xff)};
}

std::string YearProposal(const std::string& filename, const std::string& year) {
    // A name in the zip's own folder, as a scan's proposal is: the rename commands put it
    // there.
    std::string text = ToLower(filename.substr(filename.find_last_of('/') + 1));
    if (const size_t zip = text.find(".zip"); zip != std::string::npos)
        text.erase(zip);
    return text + "_(" + year + ").zip";
}

bool YearScanSelected(Workspace& app, Ui& ui) {
    for (int row : app.zipList.GetSelectedRows()) {
        const std::string filename = ZipRecordOf(app, row).path;
        YearFinder finder;
        if (!ReadYears(app.zipFolder + filename, finder)) {
            ui.ShowWarning("Error unzipping file! " + filename);
            return false;
        }
        // Into the record as well, so Rename Manually offers it as the window shows it.
        if (finder.found())
            SetRowGame(app, row, YearProposal(filename, finder.Year()));
    }
    return true;
}

} // namespace qm
