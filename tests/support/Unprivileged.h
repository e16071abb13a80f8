#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Tests about permissions run their work as a user without privileges: the suite runs as
// root in CI, and root writes where permissions forbid it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// The user and group a root process becomes: nobody.
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `work` in a child process. A root child first gives up every supplementary group,
// then its group and its user for nobody's, so that no group root belongs to lets it
// through. Returns what `work` returned; nothing when the child could not give up its
// rights, when it may still write to `deniedFolder` (when one is given), or when it failed.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work,
                                           const std::string& deniedFolder = "");

// Several texts as one answer of RunUnprivileged, and back.
std::string JoinTexts(const std::vector<std::string>& texts);
std::vector<std::string> SplitTexts(const std::string& joined);

} // namespace qm::test
