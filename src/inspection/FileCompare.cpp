// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileCompare.h"

#include "inspection/FileViewer.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/CollectionScan.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

const char* const kNoCollectionMessage =
    "Error, no path to the DOS collection has been defined.\r\nUse the settings and tools "
    "button to set it.";
const char* const kCollectionUnzipErrorMessage =
    "Ack.  An unzip error occurred. File not found or the zip may be corrupt.";

// Reads the current entry, but no more than `limit` bytes of it: the rest is never looked
// at, so a longer file costs no more than the part compared.
Status ReadEntryPrefix(ZipReader& zip, uint64_t limit, std::string& out) {
    // Each piece is cut to the room left, so out never exceeds limit. Once limit is reached, the
    // callback returns TooLarge to stop the reader, and full turns that into Ok. An entry shorter
    // than limit returns the reader's own status.
    out.clear();
    bool full = false;
    Status status = zip.ReadCurrentEntry([&](std::string_view piece) {
        const size_t room = static_cast<size_t>(limit - out.size());
        out.append(piece.substr(0, std::min(room, piece.size())));
        if (out.size() < limit)
            return Status::Ok();
        full = true;
        return Status(StatusCode::TooLarge); // enough: stops the read
    });
    return full ? Status::Ok() : status;
}

} // namespace

// Both buffers get the examined file's padded length. The collection file is cut to the examined
// size, and a shorter one is filled with zeros, so bytes past its end compare against zero.
CompareBuffers MakeCompareBuffers(std::string_view collectionFile, std::string_view examinedFile) {
    const size_t size = static_cast<size_t>(PaddedSize(examinedFile.size()));
    CompareBuffers buffers;
    buffers.examined.assign(examinedFile);
    buffers.examined.resize(size, '\0');
    buffers.collection.assign(collectionFile.substr(0, examinedFile.size()));
    buffers.collection.resize(size, '\0');
    return buffers;
}

// Compares 4096-byte blocks with memcmp until one differs or fewer than 4096 bytes remain. The
// byte loop then starts inside that block, so the result is the exact first offset. A `from` at or
// past the shorter end gives nothing.
std::optional<uint64_t> FindDifference(std::string_view a, std::string_view b, uint64_t from) {
    const uint64_t end = std::min(a.size(), b.size());
    // Whole blocks first: equal stretches are the common case and memcmp is quick on them.
    constexpr uint64_t kBlock = 4096;
    uint64_t pos = from;
    while (pos + kBlock <= end && std::memcmp(a.data() + pos, b.data() + pos, kBlock) == 0)
        pos += kBlock;
    for (; pos < end; ++pos)
        if (a[pos] != b[pos])
            return pos;
    return std::nullopt;
}

// Rounds down to the line start by masking, which needs a power-of-two line length, then goes back
// one line. With 16-byte lines, offset 0x25 gives 0x20 - 16 = 16, and offset 5 gives 0 - 16 = -16.
int64_t CompareWindowStart(uint64_t offset) {
    return static_cast<int64_t>(offset & ~(kHexLineBytes - 1)) -
           static_cast<int64_t>(kHexLineBytes);
}

// A negative start leaves the first line blank. With start -16, the dump is CR LF, then the lines
// at offsets 0 and 16.
std::string CompareWindowDump(std::string_view buffer, int64_t start) {
    std::string text;
    for (int line = 0; line < kCompareWindowLines; ++line) {
        const int64_t offset = start + line * static_cast<int64_t>(kHexLineBytes);
        if (offset < 0 || static_cast<uint64_t>(offset) >= buffer.size())
            text += "\r\n";
        else
            AppendHexDumpLine(text, buffer, static_cast<uint64_t>(offset));
    }
    return text;
}

// A longer path becomes "..." plus its last 107 characters, exactly 110 in all.
std::string ShortenCompareLabel(const std::string& path) {
    if (path.size() <= kCompareLabelLength)
        return path;
    std::string label = "...";
    label.append(path, path.size() - (kCompareLabelLength - 3), std::string::npos);
    return label;
}

// memcpy reads eight bytes with no alignment need. Byte order does not matter, since each non-zero
// byte of the XOR is counted wherever it sits. The inner loop stops once the remaining high bytes
// are all zero; 0x0000FF0000000100 counts 2.
uint64_t CountDifferences(std::string_view a, std::string_view b, uint64_t from) {
    const uint64_t end = std::min(a.size(), b.size());
    uint64_t count = 0, pos = from;
    // Eight bytes at a time: the bytes that differ are the non-zero bytes of their XOR.
    for (; pos + 8 <= end; pos += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + pos, 8);
        std::memcpy(&y, b.data() + pos, 8);
        for (uint64_t diff = x ^ y; diff != 0; diff >>= 8)
            count += (diff & 0xFF) != 0;
    }
    for (; pos < end; ++pos)
        count += a[pos] != b[pos];
    return count;
}

// Each search starts one byte past the previous difference. When `listed` reaches `limit`, *pos is
// the first unlisted difference, and CountDifferences counts from it, so the "more follow" figure
// includes it. A limit of 0 lists none and only counts.
std::string FcOutput(const std::string& fileName, std::string_view collection,
                     std::string_view examined, uint64_t limit) {
    std::string text = "Comparing ";
    text.append(fileName).append(" and ").append(fileName).append("\r\n");
    uint64_t listed = 0;
    for (std::optional<uint64_t> pos = FindDifference(collection, examined, 0); pos;
         pos = FindDifference(collection, examined, *pos + 1)) {
        if (listed == limit) {
            // The rest only counted: the text stays small whatever the files hold.
            text += StrFormat(
                "Listed the first %llu differences; %llu more follow.\r\n",
                static_cast<unsigned long long>(limit),
                static_cast<unsigned long long>(CountDifferences(collection, examined, *pos)));
            break;
        }
        // "%08x %02X %02X " and CR LF, made by hand: a million lines of printf cost seconds.
        static constexpr char kLower[] = "0123456789abcdef", kUpper[] = "0123456789ABCDEF";
        // The template holds eight offset digits at 0-7, the collection byte at 9-10 and the
        // examined byte at 12-13; sizeof line - 1 leaves out the terminating zero.
        char line[] = "00000000 00 00 \r\n";
        for (int digit = 0; digit < 8; ++digit)
            line[7 - digit] = kLower[(*pos >> (4 * digit)) & 0xF];
        const auto top = static_cast<unsigned char>(collection[*pos]);
        const auto bottom = static_cast<unsigned char>(examined[*pos]);
        line[9] = kUpper[top >> 4];
        line[10] = kUpper[top & 0xF];
        line[12] = kUpper[bottom >> 4];
        line[13] = kUpper[bottom & 0xF];
        // Only the low 32 bits go into the template, so higher digits are put in front. Offset
        // 0x100000005 gives "1" and then "00000005".
        if (*pos > 0xFFFFFFFFu) // the digits above eight, as printf gives them
            text += StrFormat("%llx", static_cast<unsigned long long>(*pos >> 32));
        text.append(line, sizeof line - 1);
        ++listed;
    }
    return text;
}

// Keeps views, not copies: both buffers must outlive the walk.
CompareWalk::CompareWalk(std::string_view collection, std::string_view examined)
    : collection_(collection), examined_(examined) {}

// When nothing is left, pos_ moves to the shorter end so later calls also return nothing. A hit
// sets found_ and remembers its window for Answer.
std::optional<uint64_t> CompareWalk::NextDifference() {
    std::optional<uint64_t> difference = FindDifference(collection_, examined_, pos_);
    if (!difference) {
        pos_ = std::min(collection_.size(), examined_.size());
        return std::nullopt;
    }
    found_ = true;
    window_ = CompareWindowStart(*difference);
    return difference;
}

// Next Dif saves the current window as prev_ and resumes at window start + 65; a window at -16
// resumes at 49. Prev Dif moves only pos_ and leaves prev_ as it is, so pressing it twice returns
// to the same place. A window at -16 clamps to byte 0.
void CompareWalk::Answer(CompareAnswer answer) {
    switch (answer) {
    case CompareAnswer::NextDif:
        prev_ = window_;
        hasPrev_ = true;
        pos_ = static_cast<uint64_t>(window_ + 65);
        break;
    case CompareAnswer::PrevDif:
        // A window that began before the file goes back to its first byte.
        if (prevEnabled())
            pos_ = static_cast<uint64_t>(std::max<int64_t>(prev_ + 1, 0));
        break;
    case CompareAnswer::Quit:
    case CompareAnswer::DifOut:
        // Putting pos_ at the end makes the next NextDifference return nothing, which ends the
        // loop in RunComparison.
        pos_ = std::min(collection_.size(), examined_.size());
        break;
    }
}

void RunComparison(const std::string& fileName, const CompareBuffers& buffers,
                   const std::string& topLabel, const std::string& bottomLabel, Ui& ui,
                   FileViewerUi& viewer, CompareUi& dialog) {
    CompareWalk walk(buffers.collection, buffers.examined);
    CompareWindow window;
    window.title = fileName;
    window.topLabel = ShortenCompareLabel(topLabel);
    window.bottomLabel = ShortenCompareLabel(bottomLabel);
    // Answer runs before the Dif Out and Quit checks, so the walk's state is updated on every
    // path.
    while (std::optional<uint64_t> difference = walk.NextDifference()) {
        window.difference = *difference;
        window.start = CompareWindowStart(*difference);
        window.top = CompareWindowDump(buffers.collection, window.start);
        window.bottom = CompareWindowDump(buffers.examined, window.start);
        window.prevEnabled = walk.prevEnabled();
        const CompareAnswer answer = dialog.ShowComparison(window);
        walk.Answer(answer);
        if (answer == CompareAnswer::DifOut) {
            viewer.ShowTextView("FC output",
                                FcOutput(fileName, buffers.collection, buffers.examined));
            return;
        }
        if (answer == CompareAnswer::Quit)
            return;
    }
    // Shown only when the first search found nothing; after the last difference has been stepped
    // past, the loop just ends silently.
    if (!walk.found())
        ui.ShowInformation("Files are identical.");
}

void CompareFile(Workspace& app, const std::string& collectionFolder, Ui& ui, FileViewerUi& viewer,
                 CompareUi& dialog) {
    if (collectionFolder.empty()) {
        ui.ShowWarning(kNoCollectionMessage);
        return;
    }
    const std::optional<ViewedFile> file = SelectedFile(app);
    if (!file || app.examinedZip.empty())
        return;
    // The game is the one the examined zip's row names, whichever row is selected now.
    std::string newFilename;
    // The game comes from the examined zip's row, not the selected file row. The perfect and
    // no-good-match texts are cleared because they are not file names; an empty name then gets no
    // "Can't find" warning before the picker.
    if (const int zipRow = ExaminedZipRow(app); zipRow >= 0) {
        const ZipRecord* record = FindZipRecord(app, zipRow);
        newFilename = record ? NewFilenameText(app, zipRow) : "";
        if (newFilename == kPerfectText || newFilename == kNoGoodMatchesText)
            newFilename.clear();
    }

    const std::string examinedPath = app.zipFolder + app.examinedZip;
    std::string examined;
    {
        ZipReader zip;
        Status status = zip.Open(examinedPath);
        if (status && !LocateViewedEntry(zip, file->entryName))
            status = Status(StatusCode::NotFound, file->entryName);
        // The examined entry is capped at kMaxViewedSize; going over shows the too-large message
        // rather than the unzip error.
        if (status)
            status = zip.ReadCurrentEntry(examined, kMaxViewedSize);
        if (!status) {
            ui.ShowWarning(status.code() == StatusCode::TooLarge ? kTooLargeToViewMessage
                                                                 : kUnzipErrorMessage);
            return;
        }
    }

    const std::string collectionPath = collectionFolder + newFilename;
    ZipReader zip;
    if (!zip.Open(collectionPath)) {
        if (!newFilename.empty())
            ui.ShowWarning("Can't find " + collectionPath);
        std::string picked = collectionFolder;
        if (!ui.ChooseOpenFile(picked, {{"zip files (*.zip)", "*.zip"}},
                               "Locate a zip file to compare against...", "zip") ||
            !zip.Open(picked))
            return;
    }
    std::string collection;
    // Reads the collection entry only as far as the examined file's length, since
    // MakeCompareBuffers drops anything beyond it.
    if (!LocateViewedEntry(zip, file->entryName) ||
        !ReadEntryPrefix(zip, examined.size(), collection)) {
        ui.ShowWarning(kCollectionUnzipErrorMessage);
        return;
    }
    // The collection zip is released before the modal comparison dialog runs.
    zip.Close();

    RunComparison(file->title, MakeCompareBuffers(collection, examined), collectionPath,
                  examinedPath, ui, viewer, dialog);
}

} // namespace qm
