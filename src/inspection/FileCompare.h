#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Compare": one file of the examined zip set byte by byte against the file of the same
// name in the collection's copy of its game. The differences are shown one window of three
// dump lines at a time, both files one above the other; "Dif Out" lists every differing
// byte (the FC output). The walk and the texts are made here; the dialog only draws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class FileViewerUi;
class Ui;
struct Workspace;

inline constexpr int kCompareWindowLines = 3;
// The labels under the dumps keep their last characters when longer.
inline constexpr size_t kCompareLabelLength = 110;

// Both files in buffers of one length, PaddedSize(examined size) bytes, zero-filled: the
// examined file's bytes, and as many of the collection file's (fewer leave zeros, the rest
// is not looked at).
struct CompareBuffers {
    std::string collection; // top pane
    std::string examined;   // bottom pane
};
CompareBuffers MakeCompareBuffers(std::string_view collectionFile, std::string_view examinedFile);

// The first offset at or after `from` where the buffers differ; nothing when they agree up
// to the end of the shorter one.
std::optional<uint64_t> FindDifference(std::string_view a, std::string_view b, uint64_t from);

// The window start of a difference at `offset`: its line's start, less one line (below 0
// for a difference in the first line).
int64_t CompareWindowStart(uint64_t offset);

// The three dump lines from `start`, offsets counted from the buffer's start. A line that
// lies outside the buffer is an empty line (CR LF alone), so the difference stays in the
// middle line.
std::string CompareWindowDump(std::string_view buffer, int64_t start);

// "..." and the last 107 characters of a path longer than 110; shorter ones as they are.
std::string ShortenCompareLabel(const std::string& path);

// "Dif Out" lists no more differences than this: more lines than anyone reads, and a text of
// some 17 MB at most, however large and different the two files are.
inline constexpr uint64_t kFcOutputLimit = 1000000;

// "Comparing NAME and NAME" and CR LF, then for every offset where the buffers differ the
// offset "%08x ", the collection byte "%02X ", the examined byte "%02X " and CR LF, for the
// first `limit` of them. When more differ, a last line says so: "Listed the first 1000000
// differences; 66108864 more follow." and CR LF.
std::string FcOutput(const std::string& fileName, std::string_view collection,
                     std::string_view examined, uint64_t limit = kFcOutputLimit);

// How many bytes differ from `from` to the end of the shorter buffer.
uint64_t CountDifferences(std::string_view a, std::string_view b, uint64_t from);

enum class CompareAnswer {
    Quit,    // "Quit" or the close box
    PrevDif, // "Prev Dif"
    NextDif, // "Next Dif"
    DifOut,  // "Dif Out"
};

// What the comparison dialog (CHexCompareDlg) shows for one difference.
struct CompareWindow {
    uint64_t difference = 0;  // the offset found
    int64_t start = 0;        // offset of the window's first line
    std::string top;          // CompareWindowDump of the collection file
    std::string bottom;       // CompareWindowDump of the examined file
    std::string title;        // the file name
    std::string topLabel;     // the collection zip, shortened
    std::string bottomLabel;  // the examined zip, shortened
    bool prevEnabled = false; // "Prev Dif" can be pressed
};

// The walk through the differences. "Next Dif" goes on 65 bytes past the window's start (so
// the 17 bytes after the window are passed over), "Prev Dif" one byte past the start of the
// window shown before the last "Next Dif".
class CompareWalk {
public:
    CompareWalk(std::string_view collection, std::string_view examined);

    // The next difference from the scan position; nothing when the scan reached the end.
    std::optional<uint64_t> NextDifference();
    // Where the scan goes on after the window of the last difference was answered.
    void Answer(CompareAnswer answer);

    bool found() const { return found_; }
    // "Prev Dif" is enabled once "Next Dif" has been pressed, unless the window it left
    // began at offset 0.
    bool prevEnabled() const { return hasPrev_ && prev_ != 0; }

private:
    std::string_view collection_, examined_;
    uint64_t pos_ = 0;
    int64_t window_ = 0;
    int64_t prev_ = 0; // the window shown before the last "Next Dif", once there was one
    bool hasPrev_ = false;
    bool found_ = false;
};

// The comparison dialog, as the window shows it.
class CompareUi {
public:
    virtual ~CompareUi() = default;
    // Shows one window modally and returns the button that closed it.
    virtual CompareAnswer ShowComparison(const CompareWindow& window) = 0;
};

// The walk over two buffers of one length: a window per difference, answered by
// `dialog`; "Dif Out" shows the FC output in the text view titled "FC output"; no
// difference at all shows "Files are identical.".
void RunComparison(const std::string& fileName, const CompareBuffers& buffers,
                   const std::string& topLabel, const std::string& bottomLabel, Ui& ui,
                   FileViewerUi& viewer, CompareUi& dialog);

// "Compare": the file of the file list's first selected row, from the zip the file list
// shows (zipFolder + examinedZip), against the same file in collectionFolder + the New
// Filename of that zip's row (or a zip the user picks when that one cannot be opened). Both
// are read into memory; nothing is written.
void CompareFile(Workspace& app, const std::string& collectionFolder, Ui& ui, FileViewerUi& viewer,
                 CompareUi& dialog);

} // namespace qm
