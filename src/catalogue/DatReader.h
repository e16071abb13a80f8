#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the DAT catalogue: a line reader that gives text-mode lines of a file read in
// binary, the three readers built on it (whole file, header, game block) and LoadDat.
#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormat.h"
#include "util/Status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class DatCatalog;

// A file read in large chunks, line by line. LF ends a line, and a CR just before the LF
// is dropped, so CR LF and LF files read alike; a lone CR stays in the line.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // False when the file cannot be opened for reading or is a folder.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The file's size when it was opened.
    uint64_t size() const { return size_; }
    // Back to the first line.
    void Rewind();

    // The next line without its line end; false when no line is left. The view stays valid
    // until the next call.
    bool ReadLine(std::string_view& line);
    // No line is left.
    bool AtEnd();

    // A line longer than `limit` bytes ends the file there, so that a file without line
    // ends cannot take all memory; tooLong() then says so and lineNumber() names it.
    void SetLineLimit(size_t limit) { limit_ = limit; }
    bool tooLong() const { return tooLong_; }
    // The number of the line read last, from 1.
    uint64_t lineNumber() const { return lineNumber_; }
    // Up to `size` bytes from the start of what is unread, without consuming them.
    std::string_view Peek(size_t size);
    // The next bytes as they are, up to `size` of them; 0 at the end.
    size_t ReadBytes(char* out, size_t size);

private:
    bool Fill();
    bool RefuseLongLine();

    int fd_ = -1;
    std::vector<char> buffer_;
    size_t initialSize_ = 0;
    uint64_t size_ = 0;
    size_t begin_ = 0, end_ = 0;
    size_t limit_ = SIZE_MAX;
    uint64_t lineNumber_ = 0;
    bool eof_ = false;
    bool tooLong_ = false;
};

// The longest line a DAT file may hold: far more than any record needs, and little enough
// that reading one costs a few times that in memory at most.
inline constexpr size_t kMaxDatLineLength = size_t{16} << 20;

// Every line from the current position to the end, each ending in LF.
std::string ReadWholeFile(TextFile& file);

// The lines up to, not including, the first line that contains "game (", trimmed; empty
// when the end of the file comes first. True when the result is not empty.
bool ReadDatHeader(TextFile& file, std::string& header);

// Skips to the next line containing "game (" and collects it and the following lines up to
// and including the first line that is exactly ")", each ending in LF. True when the end of
// the file was reached (a block cut off by the end is returned as far as it goes).
bool ReadGameBlock(TextFile& file, std::string& block);

// The seven header fields from Quillmark's header text (trimmed; lines 1 to 7 by position).
DatHeader DatHeaderOfText(const std::string& text);

// Reads the DAT file at `path` into `catalog`, which then counts as loaded; its form
// (Quillmark's text, the other bracketed dialect, the XML datafile) is told by its content.
// NotFound when the file cannot be opened (the catalogue stays as it was, not loaded);
// NotADat when it has no header (the catalogue stays as it was, loaded); Damaged when an XML
// or bracketed file is broken, with `problem` saying where ("line L, column C: ..."; the
// catalogue stays as it was); TooLarge when a line of the text form is longer than
// kMaxDatLineLength (the catalogue is left empty, not loaded; the line's number goes to
// `longLine`).
Status ReadDatFile(DatCatalog& catalog, const std::string& path, std::string* problem = nullptr,
                   uint64_t* longLine = nullptr);

// The form of the file at `path` by its content; nothing when it cannot be read.
std::optional<DatFormat> DatFormatOfFile(const std::string& path);

} // namespace qm
