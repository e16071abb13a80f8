// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ZipFixture.h"

#include "support/RawZipBuilder.h"

namespace qm::test {

void WriteZipFixture(const std::string& path, const std::vector<ZipFixtureEntry>& entries) {
    RawZipBuilder zip;
    for (const ZipFixtureEntry& e : entries) {
        // A name ending in '/' becomes a stored, empty folder entry. Any data given for it is not
        // written.
        bool folder = !e.name.empty() && e.name.back() == '/';
        RawZipEntry& entry = folder ? zip.AddStored(e.name, "") : zip.AddDeflated(e.name, e.data);
        entry.dosDateTime = e.dosDateTime;
        // 0x10 is the MS-DOS directory attribute in the external attributes field.
        if (folder)
            entry.externalAttributes = 0x10;
    }
    zip.WriteTo(path);
}

} // namespace qm::test
