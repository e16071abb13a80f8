#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: a magnifying glass over a blue tile, drawn in code so that no image
// file has to travel with the executable.
#include <QIcon>

namespace qm {

QIcon ProgramIcon();

// Makes the program icon every window's icon, message boxes and the progress window
// included. Call it before any window is shown.
void InstallProgramIcon();

} // namespace qm
