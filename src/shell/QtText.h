#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Text crossing between the core, which keeps bytes, and Qt, which keeps UTF-16.
#include <QString>

#include <string>

namespace qm {

// UTF-8 when the bytes are valid UTF-8, otherwise Latin-1, so that names from old DOS
// zips still show one character per byte instead of replacement marks.
QString ToQString(const std::string& bytes);

// The text as UTF-8 bytes.
std::string ToStdString(const QString& text);

// The bytes of `edited`, the text of an edit box that showed ToQString(`original`): what
// the user left as it was keeps the original's bytes (a Latin-1 name stays Latin-1), and
// only the part typed in between is encoded anew, as Latin-1 when the original was shown so
// and every typed character fits, else as UTF-8.
std::string EditedBytes(const std::string& original, const QString& edited);

// As ToQString, with "\r\n" turned into "\n" for labels and message boxes.
QString ToDisplayText(const std::string& bytes);

// File names in the file system's own encoding.
QString PathToQString(const std::string& path);
std::string PathFromQString(const QString& path);

} // namespace qm
