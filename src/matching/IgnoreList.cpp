// SPDX-License-Identifier: GPL-3.0-or-later
#include "matching/IgnoreList.h"

#include "catalogue/DatCatalog.h"
#include "platform/Ui.h"
#include "platform/UserFolders.h"
#include "util/StringUtil.h"
#include "zip/SaveFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

const char* const IgnoreFileMissingMessage =
    "Failed to open QMIgnore.ini!  Should be in the same path as Quillmark.exe.";

std::string IgnoreList::InstalledDefaultIn(const std::string& programFolder) {
    return std::filesystem::path(programFolder + "/" QM_DATA_FROM_BIN "/quillmark/QMignore.ini")
        .lexically_normal()
        .string();
}

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string IgnoreList::PathIn(const std::string& programFolder) {
    // The list beside the program (a build folder, a portable copy) is used when it is there
    // and can be saved: the file and its folder writable, as a save writes beside it and
    // renames. Otherwise the user gets a copy of their own, as an installed program's
    // folder is not the user's to write.
    const std::string beside = programFolder + "/QMignore.ini";
    const std::string folder = programFolder.empty() ? "/" : programFolder;
    if (IsRegularFile(beside) && access(beside.c_str(), W_OK) == 0 &&
        access(folder.c_str(), W_OK) == 0)
        return beside;
    // With no list anywhere to start from, the missing one is the one beside the program.
    if (!IsRegularFile(beside) && !IsRegularFile(InstalledDefaultIn(programFolder)))
        return beside;
    return UserConfigFolder() + "Quillmark/QMignore.ini";
}

namespace {

// The installed default list, whole and unchanged; a default of more than 1 MiB is not one.
bool ReadSmallFile(const std::string& path, std::string& bytes, std::string* errorText) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    bool ok = fd >= 0 && fstat(fd, &info) == 0;
    if (ok && (!S_ISREG(info.st_mode) || info.st_size > (1 << 20))) {
        ok = false;
        errno = S_ISREG(info.st_mode) ? EFBIG : EINVAL;
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (!ok && errno == 0)
            errno = EIO;
    }
    int saved = errno;
    if (fd >= 0)
        close(fd);
    if (!ok && errorText)
        *errorText = std::strerror(saved);
    return ok;
}

// The whole list as its bytes; false for a file that cannot be opened or read, or that is
// no regular file (a FIFO would block the open).
bool ReadListBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

} // namespace

bool IgnoreList::ProvideIgnoreFile(const std::string& programFolder, std::string* errorText) {
    std::string path = PathIn(programFolder);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return true;
    std::string beside = programFolder + "/QMignore.ini";
    if (path == beside)
        return true; // nothing to copy: the load says the list is missing
    // Copied byte for byte, from the installed default or else from the list beside the
    // program that this user may not change: the list keeps its CR LF line ends.
    const std::string installed = InstalledDefaultIn(programFolder);
    std::string bytes;
    if (!ReadSmallFile(IsRegularFile(installed) ? installed : beside, bytes, errorText))
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        if (errorText)
            *errorText = error.message();
        return false;
    }
    return SaveWholeFile(path, bytes, errorText);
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

// Every line break goes out as CR LF: a lone LF gains its CR, a CR LF stays.
std::string CrLfBytes(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            bytes += '\r';
        bytes += text[i];
    }
    return bytes;
}

bool EndsLine(const std::string& text) {
    return text.empty() || text.back() == '\n' || text.back() == '\r';
}

} // namespace

IgnoreRowText NewIgnoreRow() {
    return {"*", "*", "*"};
}

IgnoreRowText ModifiedIgnoreRow(IgnoreRowText typed) {
    if (typed.crc.empty())
        typed.crc.push_back('*');
    return typed;
}

void IgnoreList::LoadIgnoreList(const std::string& path, Ui& ui) {
    // The bytes as they are, line ends included: the editor writes the head back unchanged.
    std::string bytes;
    if (!ReadListBytes(path, bytes)) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return;
    }
    ignoreText = std::move(bytes);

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
    // The file's last line may lack its line break; the first new entry starts a line.
    if (!rows.empty() && !EndsLine(text))
        text += "\r\n";
    for (const IgnoreRowText& row : rows) {
        size_t slash = row.name.rfind('\\');
        text += slash == std::string::npos ? row.name : row.name.substr(slash + 1);
        text += ", " + row.type + ", " + row.crc + "\r\n";
    }
    const std::string bytes = CrLfBytes(text);
    if (!WriteIgnoreFile(path, bytes)) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return false;
    }
    ignoreText = bytes;
    ignoreListChanged = true;
    LoadIgnoreList(path, ui);
    return true;
}

std::vector<IgnoreRowText> IgnoreList::EditorRows() const {
    std::vector<IgnoreRowText> rows;
    rows.reserve(entries.size());
    for (const IgnoreEntry& entry : entries)
        rows.push_back(
            {entry.name, entry.extension,
             entry.crc == IgnoreAnyCrc ? std::string("*") : StrFormat("0x%x", entry.crc)});
    return rows;
}

IgnoreList::SaveResult IgnoreList::SaveEditedList(const std::string& path, bool ignoreSmallFiles,
                                                  const std::string& minSizeText,
                                                  const std::vector<IgnoreRowText>& rows, Ui& ui) {
    const size_t minAt = ignoreText.find("min_filesize = ");
    if (minAt == std::string::npos) {
        ui.ShowWarning(IgnoreFileMissingMessage);
        return SaveResult::NoMinSizeLine;
    }
    // The edit box holds one line; a pasted line break must not start another entry.
    std::string minLine = "min_filesize = ";
    minLine += ignoreSmallFiles ? minSizeText.substr(0, minSizeText.find_first_of("\r\n")) : "-1";

    // The head, everything before the first entry line, goes out byte for byte, with the
    // minimum-size line changed when it lies there; one among the entries goes with them.
    const size_t entryStart =
        std::min(static_cast<size_t>(std::max(firstEntryOffset, 0)), ignoreText.size());
    std::string text;
    if (minAt < entryStart) {
        size_t lineEnd = ignoreText.find_first_of("\r\n", minAt);
        if (lineEnd == std::string::npos || lineEnd > entryStart)
            lineEnd = entryStart;
        text.append(ignoreText, 0, minAt).append(minLine);
        text.append(ignoreText, lineEnd, entryStart - lineEnd);
    } else {
        text.assign(ignoreText, 0, entryStart);
    }
    bool first = true;
    for (const IgnoreRowText& row : rows) {
        if (row.name.empty())
            break;
        // A last line without its line break would take the first entry in.
        if (first && !EndsLine(text))
            text += "\r\n";
        first = false;
        text.append(row.name).append(", ").append(row.type).append(", ");
        text.append(row.crc).append(" \r\n");
    }

    std::string reason;
    if (!WriteIgnoreFile(path, text, &reason)) {
        ui.ShowWarning("Failed to write ignore file:" + path + "\r\n" + reason);
        return SaveResult::WriteFailed;
    }
    ignoreText = text;
    ignoreListChanged = true;
    if (ignoreSmallFiles)
        ScanInt(minSizeText, minFileSize);
    LoadIgnoreList(path, ui);
    return SaveResult::Saved;
}

bool IgnoreList::WriteIgnoreFile(const std::string& path, const std::string& bytes,
                                 std::string* errorText) {
    // A file the user made read-only stays as it is.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
        if (errorText)
            *errorText = std::strerror(errno);
        return false;
    }
    return SaveWholeFile(path, bytes, errorText);
}

} // namespace qm
