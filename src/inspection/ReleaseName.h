#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Takes a release-style zip name apart, as in
//   Alpha Quest v1.1 (1992)(Maker Soft)(De)[!][a2][Adventure].zip
// into the bare title, version, year, publisher, languages, genre and the dump and release
// tags spelled out in English. Whatever it does not recognise stays in the title.
#include <string>
#include <string_view>

namespace qm {

class Ui;

struct ReleaseInfo {
    std::string fullName;     // the name as passed in
    std::string title;        // what is left once every recognised part is gone
    std::string year;         // the four characters taken as the year, or empty
    std::string publisher;    // or empty
    std::string genre;        // the text of the name's last bracket group, or empty
    std::string version;      // "1.0" when the name carries none
    std::string languageText; // "German, English"; "English" when the name carries none
    std::string flagText;     // "Known good dump!, Alternate version 2"

    bool operator==(const ReleaseInfo&) const = default;
};

inline constexpr char kUnknownPartMessage[] = "WTF is this? ";
inline constexpr char kRenameMessage[] = "Please rename ";

// Never fails. Unless quiet, warns through `ui` about each part of the name that breaks the
// naming convention ("WTF is this? " or "Please rename " followed by the name), in the order
// they are met; quiet, it never touches `ui`.
ReleaseInfo DecodeReleaseName(std::string_view name, bool quiet, Ui& ui);

} // namespace qm
