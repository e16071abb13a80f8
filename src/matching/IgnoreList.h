#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The ignore list: files that matching does not hold against a zip, by name, extension and
// CRC, or by a minimum size. It lives in "QMignore.ini" beside the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class Ui;

constexpr uint32_t IgnoreAnyCrc = 0xFFFFFFFF;

struct IgnoreEntry {
    std::string name;      // base name (before the last dot) as written, or "*" for any
    std::string extension; // without the dot, as written, or "*" for any
    uint32_t crc = IgnoreAnyCrc;
};

// The name, type and crc texts of one file-list row, as "Add to Ignore List" appends them.
struct IgnoreRowText {
    std::string name;
    std::string type;
    std::string crc;
};

class IgnoreList {
public:
    std::vector<IgnoreEntry> entries; // every entry line, in file order
    int minFileSize = 0;              // sizes below are ignored; -1 switches the test off
    std::string ignoreText;           // the file's bytes as last read or as last written
    // Where the first entry line begins in ignoreText; what lies before is the head
    // (comments, the minimum-size line). The end of ignoreText when there is no entry line.
    int firstEntryOffset = 0;
    bool ignoreListChanged = false; // the file has been written since the flag was cleared
    bool useIgnoreList = true;      // the "Use Ignore List" switch: off ignores nothing

    int entryCount() const { return static_cast<int>(entries.size()); }

    // Reads the file at `path`. When it cannot be opened, warns and keeps the list as it was.
    void LoadIgnoreList(const std::string& path, Ui& ui);

    // Whether matching leaves a file alone. `base` and `extension` as split from the name.
    bool IsIgnored(std::string_view base, std::string_view extension, uint32_t crc,
                   uint32_t size) const;

    // Appends one entry line per row to ignoreText, rewrites the file at `path` with CR LF
    // line ends and loads it again. Warns and writes nothing when the loaded text has no
    // "min_filesize = " line, or when the file cannot be written (ignoreText then stays).
    bool AddRows(const std::string& path, const std::vector<IgnoreRowText>& rows, Ui& ui);

    // The rows the editor ("Scoring Options") opens with, one per entry: name, extension,
    // and the CRC as "0x%x", or "*" for any.
    std::vector<IgnoreRowText> EditorRows() const;

    enum class SaveResult {
        Saved,         // the file holds the edited list and the list was loaded from it
        NoMinSizeLine, // the loaded text has no "min_filesize = " line: nothing written
        WriteFailed,   // the file could not be written: file and list as they were
    };
    // The editor's OK. The line of the first "min_filesize = " in the text (from there to
    // its line's end) takes `minSizeText` when `ignoreSmallFiles`, else -1; the head of the
    // file (everything before the first entry line) stays byte for byte but for that line,
    // and a minimum-size line among the entry lines goes with them. The rows follow, up to
    // the first without a name, as name, ", ", type, ", ", crc, a blank and CR LF. On
    // success sets ignoreListChanged and loads the list again; when the file cannot be
    // written warns "Failed to write ignore file:", the path and the reason, and changes
    // nothing.
    SaveResult SaveEditedList(const std::string& path, bool ignoreSmallFiles,
                              const std::string& minSizeText,
                              const std::vector<IgnoreRowText>& rows, Ui& ui);

    // Where the program in `programFolder` keeps its list: "QMignore.ini" beside it when it
    // is there and writable (with its folder), as in a build folder or a portable copy;
    // otherwise the user's own, in the configuration folder. When there is neither a list
    // beside the program nor an installed default, the missing list is the one beside it.
    static std::string PathIn(const std::string& programFolder);
    // The default list an installation ships, in its share/quillmark folder.
    static std::string InstalledDefaultIn(const std::string& programFolder);
    // Makes the user's own list when PathIn names one that does not exist yet: from the
    // installed default, or from the list beside the program that cannot be written. False,
    // with the reason in `errorText`, when that fails.
    static bool ProvideIgnoreFile(const std::string& programFolder,
                                  std::string* errorText = nullptr);

    // Writes `bytes` as the whole file at `path`, replacing it only once all is written. On
    // failure `errorText` (when given) receives the reason.
    static bool WriteIgnoreFile(const std::string& path, const std::string& bytes,
                                std::string* errorText = nullptr);
};

// The editor's "New" row: "*" in all three fields.
IgnoreRowText NewIgnoreRow();
// The row the editor's "Modify" keeps from what was typed: an empty CRC becomes "*".
IgnoreRowText ModifiedIgnoreRow(IgnoreRowText typed);

// The warning for a missing ignore file, also used when it cannot be changed.
extern const char* const IgnoreFileMissingMessage;

} // namespace qm
