#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The eight-line description file FILE_ID.DIZ of a release zip, made from the game's name
// alone: the release-name decoder takes the name apart and each field becomes a line.
#include "inspection/ReleaseName.h"
#include "util/Status.h"

#include <string>
#include <string_view>

namespace qm {

class Ui;

inline constexpr char kFileIdDizName[] = "file_id.diz";

// The file's bytes: the full name, then "Name:", "Version:", "Language/Country:", "Flags:",
// "Year:", "Publisher:" and "Genre(s):" with their fields, each line ended by CR LF.
std::string FileIdDizText(const ReleaseInfo& info);

// Writes folder/file_id.diz for `name` (a zip name; any folders before its last backslash
// are dropped), replacing a file of that name only by a whole new one. The decoder runs in
// interactive mode, so its warnings reach `ui`; a failed write shows nothing and says why
// in the Status, so the caller decides whether to go on.
Status WriteFileIdDiz(std::string_view name, const std::string& folder, Ui& ui);

} // namespace qm
