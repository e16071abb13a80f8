// SPDX-License-Identifier: GPL-3.0-or-later
#include "matching/ZipEntryMatch.h"

#include "zip/ZipDirectory.h"

namespace qm {

int ReadZipEntries(const ZipDirectory& directory, ZipEntryTable& entries) {
    const size_t count = directory.entries().size();
    if (entries.size() < count)
        entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const ZipDirectoryEntry& stored = directory.entries()[i];
        ZipEntryMatch& entry = entries[i];
        AssignListedName(entry.name, stored);
        entry.size = Size32(stored.uncompressedSize);
        entry.crc = stored.crc;
        entry.dosDateTime = stored.dosDateTime;
        entry.status = Unmatched;
        entry.targetName.clear();
    }
    entries.resize(count);
    return static_cast<int>(count);
}

void SplitExtension(std::string_view name, std::string& base, std::string& extension) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        // No dot, or the name starts with its only dot: all of it is the base.
        base.assign(name);
        extension.clear();
        return;
    }
    // Text after the last dot holds no dot, so there are no leading dots to drop.
    base.assign(name.substr(0, dot));
    extension.assign(name.substr(dot + 1));
}

SplitName SplitExtension(std::string_view name) {
    SplitName split;
    SplitExtension(name, split.base, split.extension);
    return split;
}

} // namespace qm
