#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "View File": one file of the examined zip, read into memory and shown as text when none
// of its bytes lies below 9, else as a hex dump, from which its printable strings can be
// asked for. The dump is made line by line on demand, so a view builds only the lines it
// draws; the dialogs themselves only draw what these functions give them.
#include "util/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class Progress;
class Ui;
class ZipReader;
struct Workspace;

// The label above the dump, so that its columns line up with the dump's.
inline constexpr const char* kHexDumpHeading =
    "Offset    x0 x1 x2 x3 x4 x5 x6 x7 - x8 x9 xA xB xC xD xE xF   ASCII";
inline constexpr uint64_t kHexLineBytes = 16;
// One dump line, its CR LF included.
inline constexpr size_t kHexLineLength = 80;
// A file is read into memory whole: larger ones are refused rather than exhaust it.
inline constexpr uint64_t kMaxViewedSize = uint64_t{512} << 20;
// Files above this size show "Creating display..." while they are read.
inline constexpr uint64_t kViewProgressSize = 1048576;

extern const char* const kUnzipErrorMessage;     // the entry could not be read
extern const char* const kTooLargeToViewMessage; // the entry is above kMaxViewedSize

// The length of the buffer a file of `fileSize` bytes is shown from: the size rounded down
// to a multiple of 16, plus 16, so at least one zero byte always follows the file.
uint64_t PaddedSize(uint64_t fileSize);

// Whether the text view shows these bytes: none of them lies below 9.
bool IsTextFile(std::string_view fileBytes);

// The number of dump lines of a buffer: one per 16 bytes, a last short one included.
uint64_t HexDumpLineCount(std::string_view buffer);
// Dump line `lineIndex` of `buffer` (its bytes from lineIndex * 16): "%08x" offset, two
// blanks, each byte "%02X " with "- " after the eighth, two blanks, the bytes as characters
// (a byte above 30 as itself, any other as "."), CR LF. Bytes past the buffer's end show as
// zeros; a line that begins past it is empty.
std::string HexDumpLine(std::string_view buffer, uint64_t lineIndex);
// Appends the line of the 16 bytes at `offset` of `buffer`, as HexDumpLine.
void AppendHexDumpLine(std::string& out, std::string_view buffer, uint64_t offset);
// `lineCount` dump lines from `firstLine` on (all of them by default), as one text.
std::string HexDump(std::string_view buffer, uint64_t firstLine = 0,
                    uint64_t lineCount = UINT64_MAX);

// Every run of more than four printable bytes (32 to 126) of the buffer, each followed by
// CR LF, in buffer order.
std::string ExtractStrings(std::string_view buffer);

// The bytes as UTF-8 with code page 437's glyphs, as the DOS font shows them: bytes above
// 127, the byte 127 and the control bytes; NUL, tab, LF and CR stay what they are, so a
// text keeps its lines.
std::string Cp437ToUtf8(std::string_view bytes);

// The text view's search ("Search" and F3): lives as long as the view.
class TextSearch {
public:
    // Finds `needle` in `text`, letters compared without regard to case, from one byte after
    // the last match (from 0 when there is none). The match becomes the last match; when
    // nothing is found there is no last match any more, so the next search starts at 0. An
    // empty needle finds nothing and changes nothing.
    std::optional<size_t> Next(std::string_view text, std::string_view needle);
    std::optional<size_t> lastMatch() const { return last_; }

private:
    std::optional<size_t> last_;
};

// Where `needle` first occurs in `text` at or after `from`, letters compared without regard
// to case.
std::optional<size_t> FindNoCase(std::string_view text, std::string_view needle, size_t from);

// One file as the viewers show it: its bytes in a zero-padded buffer.
class FileView {
public:
    FileView(std::string title, std::string fileBytes);

    const std::string& title() const { return title_; }
    uint64_t fileSize() const { return fileSize_; }
    // The text view shows it; otherwise the hex view.
    bool isText() const { return isText_; }
    // The padded buffer: PaddedSize(fileSize()) bytes.
    std::string_view buffer() const { return buffer_; }

    // The text view's text: the buffer up to its first zero byte.
    std::string_view Text() const;
    // The hex view's lines, padding included.
    uint64_t LineCount() const { return HexDumpLineCount(buffer_); }
    std::string Line(uint64_t index) const { return HexDumpLine(buffer_, index); }
    // What "Strings" shows.
    std::string Strings() const { return ExtractStrings(buffer_); }

private:
    std::string title_;
    std::string buffer_;
    uint64_t fileSize_ = 0;
    bool isText_ = false;
};

// The file-list row's file: the name the title shows (after its last backslash) and the
// entry's name in the zip ("\\" between folders).
struct ViewedFile {
    std::string entryName;
    std::string title;
};

// The file of the file list's first selected row; nothing when no row is selected or the
// row is no entry of the zip (a missing file, a catalogue file, the warning row).
std::optional<ViewedFile> SelectedFile(const Workspace& app);

// Makes the entry `entryName` ("\\" or "/" between folders) current: the entry of exactly
// that name, else the first whose name, folders ignored, is its file-name part, letters
// compared without regard to case.
bool LocateViewedEntry(ZipReader& zip, const std::string& entryName);

// Reads an entry of the zip at `zipPath` into a view. With a progress window, a file above
// 1 MiB shows "Creating display..." while it is read. NotFound for a missing entry;
// TooLarge above kMaxViewedSize; the zip reader's failures otherwise.
Result<FileView> ReadFileView(const std::string& zipPath, const std::string& entryName,
                              const std::string& title, Progress* progress = nullptr);

// The viewer dialogs, as the window shows them.
class FileViewerUi {
public:
    virtual ~FileViewerUi() = default;
    // The hex view (CPopupViewerDlg), modal, titled view.title(), drawing view.Line(i) of
    // the lines on screen. True when it was closed with "Strings".
    virtual bool ShowHexView(const FileView& view) = 0;
    // The text view (CPopupViewerTxtDlg), modal, with its search (TextSearch).
    virtual void ShowTextView(const std::string& title, std::string_view text) = 0;
};

// "View File" (and a double click on a file-list row): shows the file of the first selected
// row of the file list, from the zip the file list shows (zipFolder + examinedZip). A file
// that cannot be read
// is reported through `ui`; the zip is never changed and nothing is written.
void ViewFile(const Workspace& app, Ui& ui, Progress& progress, FileViewerUi& viewer);

} // namespace qm
