// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileViewer.h"

#include "matching/ZipEntryMatch.h"
#include "platform/Progress.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "views/RowColours.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qm {

const char* const kUnzipErrorMessage =
    "Ack.  An unzip error occurred. This zip file might be old and compressed with Shrink "
    "based compression. \t\t  \r\nYou should try to refresh/recompress this zip file with "
    "winRAR or similar and try again.";
const char* const kTooLargeToViewMessage = "This file is too large to view.";

namespace {

// Deflate makes at most about 1032 bytes of one.
constexpr uint64_t kMaxDeflateRatio = 1032;

const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// Folds only 'A' to 'Z'; every other byte, including those from 0x80 on, stays as it is.
unsigned char LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Code page 437's glyphs of the control bytes 0x01 to 0x1F, the byte 0x7F and the bytes
// from 0x80 on.
const char16_t kLowGlyphs[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Indexed by byte - 0x80, one entry for each byte from 0x80 to 0xFF.
const char16_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Uses one, two or three bytes by range; char16_t values never need four. For example, 0x00E9
// becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char16_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Always adds a whole line, even to an exact multiple, so the padded buffer ends in at least one
// zero byte. With 16-byte lines, 100 and 96 both give 112. The mask needs a power-of-two line
// length.
uint64_t PaddedSize(uint64_t fileSize) {
    return (fileSize & ~(kHexLineBytes - 1)) + kHexLineBytes;
}

// Only bytes 0 to 8 make a file binary; tab, LF, CR and the other control bytes still count as
// text, and an empty file is text.
bool IsTextFile(std::string_view fileBytes) {
    return std::none_of(fileBytes.begin(), fileBytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 9; });
}

uint64_t HexDumpLineCount(std::string_view buffer) {
    return (buffer.size() + kHexLineBytes - 1) / kHexLineBytes;
}

// Bytes past the buffer's end show as 00. The offset is written as eight hex digits from bits 28
// down to 0, so higher bits are not shown. A "- " follows the eighth byte. Bytes above 30 appear
// as themselves, including 0x7F and bytes from 0x80; lower ones appear as '.'.
void AppendHexDumpLine(std::string& out, std::string_view buffer, uint64_t offset) {
    unsigned char bytes[kHexLineBytes] = {};
    if (offset < buffer.size())
        std::memcpy(bytes, buffer.data() + offset,
                    std::min<uint64_t>(kHexLineBytes, buffer.size() - offset));
    char line[kHexLineLength];
    char* p = line;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = kLowerHex[(offset >> shift) & 0xF];
    *p++ = ' ';
    *p++ = ' ';
    for (uint64_t i = 0; i < kHexLineBytes; ++i) {
        *p++ = kUpperHex[bytes[i] >> 4];
        *p++ = kUpperHex[bytes[i] & 0xF];
        *p++ = ' ';
        if (i == 7) {
            *p++ = '-';
            *p++ = ' ';
        }
    }
    *p++ = ' ';
    *p++ = ' ';
    for (unsigned char byte : bytes)
        *p++ = byte > 30 ? static_cast<char>(byte) : '.';
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, static_cast<size_t>(p - line));
}

// Returns an empty string for an index at or past the last line.
std::string HexDumpLine(std::string_view buffer, uint64_t lineIndex) {
    std::string line;
    if (lineIndex < HexDumpLineCount(buffer))
        AppendHexDumpLine(line, buffer, lineIndex * kHexLineBytes);
    return line;
}

// A first line past the end gives an empty text, and the count is cut to the lines that exist, so
// the loop never reads outside the buffer.
std::string HexDump(std::string_view buffer, uint64_t firstLine, uint64_t lineCount) {
    const uint64_t total = HexDumpLineCount(buffer);
    const uint64_t first = std::min(firstLine, total);
    const uint64_t count = std::min(lineCount, total - first);
    std::string text;
    text.reserve(static_cast<size_t>(count * kHexLineLength));
    for (uint64_t line = first; line < first + count; ++line)
        AppendHexDumpLine(text, buffer, line * kHexLineBytes);
    return text;
}

std::string ExtractStrings(std::string_view buffer) {
    std::string out;
    size_t runStart = 0;
    for (size_t i = 0; i <= buffer.size(); ++i) {
        // char may be signed, so bytes from 0x80 on fail the >= 32 test before the unsigned <= 126
        // test is reached.
        const bool printable =
            i < buffer.size() && buffer[i] >= 32 && static_cast<unsigned char>(buffer[i]) <= 126;
        if (printable)
            continue;
        // The end of the buffer ends a run as a zero byte would.
        if (i - runStart > 4) {
            out.append(buffer.substr(runStart, i - runStart));
            out += "\r\n";
        }
        runStart = i + 1;
    }
    return out;
}

std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Zero, tab, LF and CR stay single bytes so lines still break; 0x7F and the other bytes
        // map through the glyph tables. The reserve is only the smallest size the output can have.
        if (byte >= 0x80)
            AppendUtf8(out, kHighGlyphs[byte - 0x80]);
        else if (byte == 0x7F)
            AppendUtf8(out, 0x2302);
        else if (byte < 0x20 && byte != 0 && byte != '\t' && byte != '\n' && byte != '\r')
            AppendUtf8(out, kLowGlyphs[byte]);
        else
            out += c;
    }
    return out;
}

std::optional<size_t> FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    // The last test is written as a subtraction so from + needle.size() cannot overflow; an empty
    // needle or a needle that does not fit gives nothing.
    if (needle.empty() || from > text.size() || needle.size() > text.size() - from)
        return std::nullopt;
    const unsigned char first = LowerAscii(static_cast<unsigned char>(needle[0]));
    const size_t last = text.size() - needle.size();
    // Matches the first byte before comparing the rest. Case is folded for ASCII letters only, so
    // "Hello" searched for "LL" gives 2.
    for (size_t at = from; at <= last; ++at) {
        if (LowerAscii(static_cast<unsigned char>(text[at])) != first)
            continue;
        size_t i = 1;
        while (i < needle.size() && LowerAscii(static_cast<unsigned char>(text[at + i])) ==
                                        LowerAscii(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == needle.size())
            return at;
    }
    return std::nullopt;
}

std::optional<size_t> TextSearch::Next(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return std::nullopt;
    // Starting one past the last hit finds overlapping matches: "aaa" searched for "aa" gives 0,
    // then 1. After a miss last_ is empty, so the next call starts again at 0. An empty needle
    // leaves last_ unchanged.
    last_ = FindNoCase(text, needle, last_ ? *last_ + 1 : 0);
    return last_;
}

// The size and the text check are taken before padding, so the zeros added by resize count neither
// as file bytes nor as binary content.
FileView::FileView(std::string title, std::string fileBytes)
    : title_(std::move(title)), buffer_(std::move(fileBytes)) {
    fileSize_ = buffer_.size();
    isText_ = IsTextFile(buffer_);
    buffer_.resize(static_cast<size_t>(PaddedSize(fileSize_)), '\0');
}

std::string_view FileView::Text() const {
    const std::string_view all = buffer_;
    // A text file holds no zero byte, so this is the whole file; padding guarantees a zero is
    // always found.
    return all.substr(0, all.find('\0'));
}

std::optional<ViewedFile> SelectedFile(const Workspace& app) {
    // Only the first selected row is used. Non-entry rows, and rows without a record that show the
    // missing-file colour, give nothing.
    const int row = app.fileList.GetNextSelected();
    if (row < 0)
        return std::nullopt;
    const FileRow* record = FileRowAt(app, row);
    std::string base = app.fileList.GetItemText(row, kFileName);
    std::string extension = app.fileList.GetItemText(row, kFileType);
    if (record) {
        // Only an entry of the zip can be read from it.
        if (record->kind != FileRowKind::Entry)
            return std::nullopt;
    } else if (app.fileList.GetItemText(row, kFileColour) == ColourText(RowColour::MissingFile)) {
        return std::nullopt;
    }

    std::string name = base + "." + extension;
    // An empty extension leaves "base." and the trailing dot is dropped: "README" and "" give
    // "README".
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    ViewedFile file;
    const size_t slash = name.find_last_of('\\');
    file.title = slash == std::string::npos ? name : name.substr(slash + 1);
    file.entryName = name;
    // The entry the row was written from, while the table still holds it: of two files of
    // one name in different folders, the one the row shows.
    if (record && record->index >= 0 &&
        static_cast<size_t>(record->index) < app.zipEntries.size()) {
        const std::string& entry = app.zipEntries[static_cast<size_t>(record->index)].name;
        const SplitName split = SplitExtension(entry);
        // The table's entry name is used only if it still splits into the row's base and
        // extension; otherwise the joined name stays.
        if (split.base == base && split.extension == extension)
            file.entryName = entry;
    }
    return file;
}

bool LocateViewedEntry(ZipReader& zip, const std::string& entryName) {
    std::string name = entryName;
    std::replace(name.begin(), name.end(), '/', '\\');
    // The entry of exactly that name, else of that name in other letter case.
    std::optional<int> noCase;
    ZipEntryInfo info;
    int index = 0;
    // `index` counts every entry, including those whose info cannot be read, so the second walk
    // below stops on the same entry.
    for (bool more = zip.GotoFirstEntry(); more; more = zip.GotoNextEntry(), ++index) {
        if (!zip.GetEntryInfo(info))
            continue;
        if (info.name == name)
            return true;
        if (!noCase && EqualsNoCase(info.name, name))
            noCase = index;
    }
    if (noCase) {
        // Walks again from the first entry to the first case-insensitive match, so the reader ends
        // positioned on it.
        bool more = zip.GotoFirstEntry();
        for (int i = 0; more && i < *noCase; ++i)
            more = zip.GotoNextEntry();
        return more;
    }
    const size_t slash = name.find_last_of('\\');
    // Last resort: looks up the bare name after the last backslash.
    return zip.LocateEntry(slash == std::string::npos ? name : name.substr(slash + 1), true);
}

Result<FileView> ReadFileView(const std::string& zipPath, const std::string& entryName,
                              const std::string& title, Progress* progress) {
    ZipReader zip;
    if (Status status = zip.Open(zipPath); !status)
        return status;
    if (!LocateViewedEntry(zip, entryName))
        return Status(StatusCode::NotFound, entryName);
    ZipEntryInfo info;
    if (!zip.GetEntryInfo(info))
        return Status(StatusCode::Damaged, zipPath);
    // Rejects an entry from the size its directory states, before anything is read.
    if (info.uncompressedSize > kMaxViewedSize)
        return Status(StatusCode::TooLarge, zipPath);
    const bool showProgress = progress && info.uncompressedSize > kViewProgressSize;
    if (showProgress)
        progress->Show("Creating display...", "");
    // Room for the padding from the start, so the buffer is never copied to grow; but only
    // as much as the zip file could really inflate to, whatever its directory claims.
    std::error_code error;
    const uint64_t zipSize = std::filesystem::file_size(zipPath, error);
    // Caps the reservation at what the zip could hold: its own size for a stored entry (method 0),
    // or that times the deflate ratio otherwise. A failed size query reserves only the padding.
    const uint64_t canHold = error                         ? 0
                             : info.compressionMethod == 0 ? zipSize
                                                           : zipSize * kMaxDeflateRatio;
    std::string bytes;
    bytes.reserve(
        static_cast<size_t>(PaddedSize(std::min<uint64_t>(info.uncompressedSize, canHold))));
    Status status = zip.ReadCurrentEntry([&](std::string_view piece) {
        // Also enforces the limit on the bytes actually read, in case the directory understates
        // the size.
        if (bytes.size() + piece.size() > kMaxViewedSize)
            return Status(StatusCode::TooLarge, zipPath);
        bytes.append(piece);
        return Status::Ok();
    });
    // Progress is closed before the status is checked, so failures close it too.
    if (showProgress)
        progress->Close();
    if (!status)
        return status;
    return FileView(title, std::move(bytes));
}

void ViewFile(const Workspace& app, Ui& ui, Progress& progress, FileViewerUi& viewer) {
    const std::optional<ViewedFile> file = SelectedFile(app);
    if (!file || app.examinedZip.empty())
        return;
    Result<FileView> view =
        ReadFileView(app.zipFolder + app.examinedZip, file->entryName, file->title, &progress);
    if (!view) {
        ui.ShowWarning(view.status().code() == StatusCode::TooLarge ? kTooLargeToViewMessage
                                                                    : kUnzipErrorMessage);
        return;
    }
    // Text files go to the text view. Binary files go to the hex view, and a true return from it
    // then opens a text view of view->Strings().
    if (view->isText()) {
        viewer.ShowTextView(view->title(), view->Text());
        return;
    }
    if (viewer.ShowHexView(*view))
        viewer.ShowTextView(view->title(), view->Strings());
}

} // namespace qm
