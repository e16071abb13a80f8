#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A session and the lists that show it: what the list commands (collection scan, contents
// view, DAT view) work on. The application state is a Workspace with the settings added.
#include "views/Session.h"
#include "views/ViewState.h"

namespace qm {

struct Workspace : Session, ViewState {};

} // namespace qm
