// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/FileIdDiz.h"

#include "zip/SaveFile.h"

namespace qm {

// The empty first label puts the full name alone on line one. The other labels run straight into
// their fields with no space, for example "Year:" followed by the year.
std::string FileIdDizText(const ReleaseInfo& info) {
    std::string text;
    for (const auto& [label, field] : {std::pair{"", &info.fullName},
                                       {"Name:", &info.title},
                                       {"Version:", &info.version},
                                       {"Language/Country:", &info.languageText},
                                       {"Flags:", &info.flagText},
                                       {"Year:", &info.year},
                                       {"Publisher:", &info.publisher},
                                       {"Genre(s):", &info.genre}}) {
        text += label;
        text += *field;
        text += "\r\n";
    }
    return text;
}

// A name "games\\Foo.zip" is decoded as "Foo.zip". The folder gets a '/' unless it is empty or
// already ends in one; an empty folder gives the bare file name. Open, Write and Commit run in
// order and stop at the first failure, whose reason file.status() returns.
Status WriteFileIdDiz(std::string_view name, const std::string& folder, Ui& ui) {
    // Catalogue names keep "\\" between folders; only the zip's own name is described.
    const size_t slash = name.rfind('\\');
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);

    const std::string text = FileIdDizText(DecodeReleaseName(name, false, ui));

    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kFileIdDizName;
    SaveFile file(path);
    if (file.Open() && file.Write(text) && file.Commit())
        return Status::Ok();
    return file.status();
}

} // namespace qm
