#include "matching/IgnoreList.h"

#include "catalogue/DatCatalog.h"
#include "catalogue/DatReader.h"
#include "platform/Ui.h"
#include "util/StringUtil.h"
#include "zip/SaveFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace qm {

const char* const IgnoreFileMissingMessage =
    "Failed to open QMIgnore.ini!  Should be in the same path as Quillmark.exe.";

std::string IgnoreList::PathIn(const std::string& programFolder) {
    return programFolder + "/QMignore.ini";
}

namespace {

IgnoreEntry ParseEntryLine(std::string_view line) {
    // name, then past a run of commas the extension, then past another run the CRC.
    std::string_view name = line, extension, crc;
    size_t comma = line.find(',');
    if (comma != std::string_view::npos) {
        name = line.substr(0, comma);
        size_t start = line.find_first_not_of(',', comma);
        std::string_view rest = start == std::string_view::npos ? "" : line.substr(start);
        size_t next = rest.find(',');
        if (next == std::string_view::npos) {
            crc = rest;
        } else {
            extension = rest.substr(0, next);
            size_t third = rest.find_first_not_of(',', next);
            crc = third == std::string_view::npos ? "" : rest.substr(third);
        }
    }
    IgnoreEntry entry;
    entry.name = std::string(TrimView(name));
    entry.extension = std::string(TrimView(extension));
    crc = TrimView(crc);
    // "*", an empty field and text that is not hexadecimal all stand for any CRC.
    std::string_view digits = crc;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    bool hex = !digits.empty() && std::isxdigit(static_cast<unsigned char>(digits[0]));
    entry.crc = hex ? DatCatalog::ParseHex(crc) : IgnoreAnyCrc;
    return entry;
}

} // namespace

void IgnoreList::LoadIgnoreList(const std::string& path, Ui& ui) {
    TextFile file;
    if (!file.Open(path)) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return;
    }
    ignoreText = ReadWholeFile(file);
    file.Close();

    entries.clear();
    bool entryFound = false;
    firstEntryOffset = static_cast<int>(ignoreText.size());
    // Lines end at LF CR, LF or CR; the text's end closes the last line.
    const std::string& text = ignoreText;
    size_t start = 0;
    while (start <= text.size()) {
        size_t stop = start;
        while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r')
            ++stop;
        size_t next = stop + 1;
        if (stop + 1 < text.size() && text[stop] == '\n' && text[stop + 1] == '\r')
            ++next;
        std::string_view line = TrimView(std::string_view(text).substr(start, stop - start));
        if (line.empty() || line[0] == ';') {
            // empty line or comment
        } else if (line.find("min_filesize") != std::string_view::npos) {
            size_t equals = line.find('=');
            if (equals != std::string_view::npos)
                ScanInt(line.substr(equals + 1), minFileSize);
        } else {
            if (!entryFound) {
                entryFound = true;
                firstEntryOffset = static_cast<int>(start);
            }
            entries.push_back(ParseEntryLine(line));
        }
        start = next;
    }
}

bool IgnoreList::IsIgnored(std::string_view base, std::string_view extension, uint32_t crc,
                           uint32_t size) const {
    if (!useIgnoreList)
        return false;
    if (minFileSize != -1 && size < static_cast<uint32_t>(minFileSize))
        return true;
    for (const IgnoreEntry& entry : entries) {
        if ((entry.name == "*" || EqualsNoCase(entry.name, base)) &&
            (entry.extension == "*" || EqualsNoCase(entry.extension, extension)) &&
            (entry.crc == IgnoreAnyCrc || entry.crc == crc))
            return true;
    }
    return false;
}

bool IgnoreList::AddRows(const std::string& path, const std::vector<IgnoreRowText>& rows, Ui& ui) {
    if (ignoreText.find("min_filesize = ") == std::string::npos) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return false;
    }
    std::string text = ignoreText;
    for (const IgnoreRowText& row : rows) {
        size_t slash = row.name.rfind('\\');
        text += slash == std::string::npos ? row.name : row.name.substr(slash + 1);
        text += ", " + row.type + ", " + row.crc + "\r\n";
    }
    // Every line break goes out as CR LF: a lone LF gains its CR, a CR LF stays.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes += '\r';
        bytes += text[i];
    }
    if (!WriteIgnoreFile(path, bytes)) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return false;
    }
    ignoreText = bytes;
    ignoreListChanged = true;
    LoadIgnoreList(path, ui);
    return true;
}

bool IgnoreList::WriteIgnoreFile(const std::string& path, const std::string& bytes) {
    // A file the user made read-only stays as it is.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return false;
    return SaveWholeFile(path, bytes);
}

} // namespace qm
