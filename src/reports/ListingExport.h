#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "Export File Listing": what the file list shows, as text headed by the shown zip's name,
// one line per row with name, type, size, date and crc; plain, or with BBCode colour tags
// that carry the rows' colours. It goes to the clipboard or to a file.
#include "util/Status.h"

#include <string>

namespace qm {

struct Workspace;
class Clipboard;
class Ui;

// The name the window gives the file, in the user's home folder.
inline constexpr char kListingFileName[] = "ziplist.txt";

enum class ListingForm { Plain, Color };
enum class ListingDestination { Clipboard, File };

// The text of the listing: the name of the zip the file list shows (examinedZip) and CR LF,
// then each file-list row in display order, up to the first without a name, as
// "name.type size date crc " and CR LF. In the colour form a row whose colour has
// a tag (red, green, black, yellow, blue, purple, brown, gray) begins with it, and every
// row ends in "[/color]".
std::string ListingText(const Workspace& app, ListingForm form);

// Puts the listing on the clipboard, replacing what it held, without a message; or
// replaces `filePath` by a whole new file holding it and says "File listing exported to "
// and the path, or, when it could not be written and the old file stayed as it was,
// "File <path> could not be written: " and the reason (not ok then).
Status ExportListing(const Workspace& app, ListingForm form, ListingDestination destination,
                     const std::string& filePath, Clipboard& clipboard, Ui& ui);

} // namespace qm
