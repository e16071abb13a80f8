// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/YearScan.h"

#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StopRequest.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "zip/ZipReader.h"

namespace qm {

namespace {

bool IsDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Bytes are packed high to low, so "1987" is 0x31393837: the top half must be "19", the third byte
// '8' or '9' and the low byte a digit.
bool IsYear(uint32_t bytes) {
    const uint32_t third = (bytes >> 8) & 0xff;
    return (bytes >> 16) == (('1' << 8) | '9') && (third == '8' || third == '9') &&
           IsDigit(bytes & 0xff);
}

// Reads every entry of the zip through the finder; not ok when the zip cannot be read to
// its end (or holds nothing), as an unpacking of it would fail; Stopped on a stop.
Status ReadYears(const std::string& zipPath, YearFinder& finder, const StopRequest* stop) {
    ZipReader zip;
    if (Status opened = zip.Open(zipPath); !opened)
        return opened;
    // A zip with no entries is refused as one that cannot be unpacked.
    if (zip.GetEntryCount() <= 0)
        return Status(StatusCode::NotFound, zipPath);
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry()) {
        ZipEntryInfo info;
        if (!zip.GetEntryInfo(info))
            return Status(StatusCode::Damaged, zipPath);
        if (info.isFolder)
            continue;
        finder.NextFile();
        // Checked before each piece, so a stop ends the read between pieces without handing the
        // finder a partial year.
        const Status read = zip.ReadCurrentEntry([&finder, stop](std::string_view piece) {
            if (StopRequested(stop))
                return Status(StatusCode::Stopped);
            finder.Feed(piece);
            return Status::Ok();
        });
        // A read that failed while a stop was pending counts as Stopped, not as damage.
        if (!read)
            return StopRequested(stop) ? Status(StatusCode::Stopped) : read;
    }
    // The loop also ends when moving to the next entry fails; ReadError tells that apart from a
    // clean end.
    return zip.ReadError();
}

} // namespace

void YearFinder::Take(unsigned char c) {
    // Shifts the newest byte into the low end; the oldest falls off the top.
    window_ = (window_ << 8) | c;
    if (carried_ < 4)
        ++carried_;
    // A year is only checked once four bytes of this file are in the window, so after NextFile a
    // file's first three bytes never pair with the last file's.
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

YearScanEnd ComputeYearScan(const std::string& zipFolder, const ZipRowList& zips, Ui& ui,
                            Progress* progress, const StopRequest* stop,
                            const std::function<void(YearOutcome& outcome)>& done) {
    YearScanEnd end;
    end.total = zips.size();
    if (progress && !zips.empty())
        progress->Show("Looking for years...", "");
    for (const ZipRowRef ref : zips) {
        const ScanItem zip{ref.row, std::string(ref.path)};
        // Checked before each zip, so a stop never leaves half of an outcome.
        if (StopRequested(stop)) {
            end.stopped = true;
            break;
        }
        if (progress)
            progress->SetText("Looking for years...", zip.path);
        YearFinder finder;
        const Status read = ReadYears(zipFolder + zip.path, finder, stop);
        if (read.code() == StatusCode::Stopped) {
            end.stopped = true;
            break;
        }
        if (!read) {
            end.failed = true;
            ui.ShowWarning("Error unzipping file! " + zip.path);
            break;
        }
        YearOutcome outcome{zip.row, zip.path, ""};
        if (finder.found())
            outcome.proposal = YearProposal(zip.path, finder.Year());
        // Counted before `done` runs, so `done` is only counted for zips read to their end.
        ++end.done;
        done(outcome);
    }
    // Closed only when it was shown, which needs at least one zip.
    if (progress && !zips.empty())
        progress->Close();
    return end;
}

void ApplyYearOutcome(Workspace& app, const YearOutcome& outcome) {
    // FindItem is negative for a row that has gone since the scan began.
    const int row = app.zipList.FindItem(outcome.row);
    // Into the record as well, so Rename Manually offers it as the window shows it.
    if (row >= 0 && !outcome.proposal.empty())
        SetRowGame(app, row, outcome.proposal);
}

bool YearScanSelected(Workspace& app, Ui& ui) {
    const ScanInputs inputs = SelectedScanInputs(app, 0);
    // No progress window and no stop: the command runs to its end or its first unreadable zip.
    const YearScanEnd end =
        ComputeYearScan(inputs.zipFolder, inputs.zips, ui, nullptr, nullptr,
                        [&](YearOutcome& outcome) { ApplyYearOutcome(app, outcome); });
    return !end.failed;
}

} // namespace qm
