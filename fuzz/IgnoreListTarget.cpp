// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "matching/IgnoreList.h"
#include "platform/ConsoleUi.h"

#include <string>
#include <vector>

namespace qm::fuzz {

namespace {

std::FILE* NullOutput() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

bool SameEntry(const IgnoreEntry& a, const IgnoreEntry& b) {
    return a.name == b.name && a.extension == b.extension && a.crc == b.crc;
}

} // namespace

int IgnoreList(const uint8_t* data, size_t size) {
    const std::string path = WriteInput("QMignore.ini", data, size);
    ConsoleUi ui(NullOutput());
    qm::IgnoreList list;
    list.LoadIgnoreList(path, ui);

    // Each entry ignores the very file it names, whatever its size.
    for (const IgnoreEntry& entry : list.entries) {
        const uint32_t crc = entry.crc == IgnoreAnyCrc ? 0x12345678 : entry.crc;
        if (!list.IsIgnored(entry.name == "*" ? "X" : entry.name,
                            entry.extension == "*" ? "Y" : entry.extension, crc, 0xffffffff))
            Broken("an entry does not ignore the file it names: " + entry.name);
    }
    list.IsIgnored("", "", 0, 0);
    list.IsIgnored("README", "TXT", 0xffffffff, 100);

    // The editor's save of the rows it opens with gives back the same entries, up to the
    // first row without a name (where the save stops).
    const std::vector<IgnoreEntry> before = list.entries;
    const bool small = list.minFileSize != -1;
    const auto result =
        list.SaveEditedList(path, small, std::to_string(list.minFileSize), list.EditorRows(), ui);
    if (result != qm::IgnoreList::SaveResult::Saved)
        return 0;
    size_t kept = 0;
    while (kept < before.size() && !before[kept].name.empty())
        ++kept;
    if (list.entries.size() != kept)
        Broken("the save lost or added entries");
    for (size_t i = 0; i < kept; ++i)
        if (!SameEntry(before[i], list.entries[i]))
            Broken("the save changed the entry " + before[i].name);
    return 0;
}

} // namespace qm::fuzz
