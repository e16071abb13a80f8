// SPDX-License-Identifier: GPL-3.0-or-later
#include "reports/ListingExport.h"

#include "platform/Clipboard.h"
#include "platform/Ui.h"
#include "views/RowColours.h"
#include "views/Workspace.h"
#include "views/ZipContents.h"
#include "zip/SaveFile.h"

#include <array>
#include <utility>

namespace qm {

namespace {

// The colours that have a BBCode tag. A row is matched by its colour text exactly, so the
// colours the file list has besides these (olive, light red, dark red) and a tinted colour
// get none.
constexpr std::array<std::pair<RowColour, const char*>, 8> kTags = {{
    {RowColour::MissingFile, "[color=red]"},
    {RowColour::Perfect, "[color=green]"},
    {RowColour::Unknown, "[color=black]"},
    {RowColour::Differs, "[color=yellow]"},
    {RowColour::Both, "[color=blue]"},
    {RowColour::OtherGame, "[color=purple]"},
    {RowColour::NameMatch, "[color=brown]"},
    {RowColour::Ignored, "[color=gray]"},
}};

// Compares the row's colour text with the text of each tagged colour. An unmatched row gets an
// empty tag, yet its line still closes with "[/color]".
const char* OpeningTag(const std::string& colourText) {
    for (const auto& [colour, tag] : kTags)
        if (colourText == ColourText(colour))
            return tag;
    return "";
}

} // namespace

// The first row with an empty name ends the listing. A row named "readme" of type "txt" gives
// "readme.txt ", then size, date and crc, each followed by a blank.
std::string ListingText(const Workspace& app, ListingForm form) {
    const ListControl& list = app.fileList;
    std::string text = app.examinedZip;
    text += "\r\n";
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (list.GetItemText(row, kFileName).empty())
            break;
        if (form == ListingForm::Color)
            text += OpeningTag(list.GetItemText(row, kFileColour));
        text += list.GetItemText(row, kFileName);
        text += '.';
        for (int column : {kFileType, kFileSize, kFileDate, kFileCrc}) {
            text += list.GetItemText(row, column);
            text += ' ';
        }
        text += form == ListingForm::Color ? "[/color]\r\n" : "\r\n";
    }
    return text;
}

Status ExportListing(const Workspace& app, ListingForm form, ListingDestination destination,
                     const std::string& filePath, Clipboard& clipboard, Ui& ui) {
    const std::string text = ListingText(app, form);
    // The clipboard route shows no message and always returns Ok.
    if (destination == ListingDestination::Clipboard) {
        clipboard.SetText(text);
        return Status::Ok();
    }
    SaveFile file(filePath);
    // Uses the same write chain as the report files: the first failing step ends it and supplies
    // both the reason and the status.
    if (file.Open() && file.Write(text) && file.Commit()) {
        ui.ShowInformation("File listing exported to " + filePath);
        return Status::Ok();
    }
    std::string message = "File " + filePath;
    message += " could not be written: ";
    message += file.errorText();
    ui.ShowWarning(message);
    return file.status();
}

} // namespace qm
