#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org trash through QFile::moveToTrash: the home trash for files on the
// home volume, else the volume's own (.Trash/$uid or .Trash-$uid at its top), else the
// home trash again when it lies on the file's device.
#include "platform/Trash.h"

namespace qm {

class QtTrash : public Trash {
public:
    bool CanTake(const std::string& path) override;
    Status Take(const std::string& path) override;
};

} // namespace qm
