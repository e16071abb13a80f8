#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue commands: "Add to database" and "Add to .dat file" add the zip shown in the
// file list to the catalogue, from the rows the user sees; "Make a .dat file" builds a new
// DAT file from the collection folder; and the texts of the DAT information dialog.
#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormat.h"
#include "platform/Ui.h"

#include <string>

namespace qm {

class ListControl;
class Progress;
class SettingsStore;
class Ui;

// The seven texts of the DAT information dialog (CDATFileInfoDlg) and its "Recursive build".
struct DatInfo {
    std::string title;
    std::string description;
    std::string version;
    std::string date;
    std::string author;
    std::string website;
    std::string comments;
    bool recursive = false;
};

// The file types of the DAT choosers: "dat files (*.dat)", then XML datafiles.
FileFilter DatFileFilter();

// The header a new file gets from the dialog's texts (Title as name, Website as homepage).
DatHeader HeaderOfDatInfo(const DatInfo& info);

// The program's build date, "Feb  8 2015": a three-letter English month, the day padded
// with a blank to two places, the year.
std::string ProgramBuildDate();

// New-file mode: every text empty but the date, which is ProgramBuildDate().
DatInfo NewDatInfo();
// Information mode: the loaded header (name as Title, homepage as Website, comment as
// Comments).
DatInfo DatInfoOfHeader(const DatHeader& header);
// The line below the comments in information mode: ".DAT contains %d zip files with %d
// files" of a loaded catalogue; empty when none is loaded.
std::string DatContentsLine(const DatCatalog& catalog);

// The header MakeDat writes: "Quillmark (", the seven keys each on its own line after a
// tab, ")" without a line break after it; CR LF between lines, also inside the comments.
std::string DatHeaderText(const DatInfo& info);

// The DAT information dialog in new-file mode.
class DatInfoDialog {
public:
    virtual ~DatInfoDialog() = default;
    // Shows `info`; on OK it holds the edited texts and check box and true is returned.
    virtual bool AskNewDatInfo(DatInfo& info) = 0;
};

// The game name of the zip shown: its file name, without the folders it lies in.
std::string GameNameOfZip(const std::string& currentZipName);

// "Add to database": adds the zip `currentZipName` (the zip the file list shows) as a new
// game, with one file record per file-list row from the top, its row number as position,
// up to the first row without a colour. Rows of files the zip lacks (red, "0x0000ff") and
// the warning row (dark red, "0x042690") are passed over, but their row numbers are used
// up and they count in the game's fileCount. Nothing is written to disk. Returns the new
// game's index.
int AddZipToCatalogue(DatCatalog& catalog, const std::string& currentZipName,
                      const ListControl& fileList);

// The game block of the zip, LF line ends: LF "game (" LF, TAB "name \"NAME\"" LF, a
// "file ( name ... size ... date ... crc ... )" line per row with the column texts as they
// are, ")" LF. The rows go up to the first without a name or coloured red; the warning row
// is passed over.
std::string DatGameBlock(const std::string& gameName, const ListControl& fileList);

// Appends `text` to the DAT file with every LF written as CR LF. The file is rewritten
// whole beside itself and renamed over the old one, so a failure leaves it as it was; a
// missing file is created. Reports "Failed to open dat file:" with the path when it cannot
// be read, and "Failed to write dat file:", the path and the reason when it cannot be
// written. False then.
bool AppendToDatFile(const std::string& datPath, const std::string& text, Ui& ui);

// "Add to .dat file": AddZipToCatalogue, then the game added to datPath in the file's own
// form: a block appended to Quillmark's text or to the other dialect, a "<game>" put before
// "</datafile>" of an XML datafile. The game stays in memory when the file cannot be
// written. A name the form cannot carry is not written (DatNameProblem: a double quote in a
// bracketed form, a byte below 0x20 or 0x7F); nor into an XML file without "</datafile>".
// False when the game was not written.
bool AddZipToDatFile(DatCatalog& catalog, const std::string& datPath,
                     const std::string& currentZipName, const ListControl& fileList, Ui& ui);
// The same in two steps, so that the file may be written by a job: the game added to the
// catalogue and what the file is to get, taken from the file list on the window's thread;
// then the file read, the game added in its form, and the file replaced.
struct DatFileAddition {
    std::string name;
    std::vector<DatRecordOut> records;
    std::string textBlock; // DatGameBlock's text, for a file in Quillmark's text form
};
DatFileAddition AddZipToCatalogueForFile(DatCatalog& catalog, const std::string& currentZipName,
                                         const ListControl& fileList);
bool WriteToDatFile(const std::string& datPath, const DatFileAddition& addition, Ui& ui);

// Writes the whole catalogue as a new file in `format` that replaces `path` only when whole;
// games whose names the form cannot carry are left out with a warning each. False, after
// "Failed to write dat file:", when it could not be written.
bool WriteDatFile(const DatCatalog& catalog, const std::string& path, DatFormat format, Ui& ui);

// "Make a .dat file": asks for the collection folder when there is none (stopping when the
// folder dialog is cancelled), for the file to write (which becomes datPath at once) and
// for the header texts; then writes the header and a game block per zip of the folder into
// a new file that replaces datPath only when whole, shows the summary only once it has,
// and stores the collection folder as "masterCollectionFolder" (when `settings` is given).
// A file name ending in ".xml" gets an XML datafile, any other Quillmark's text.
// False when nothing was written.
bool MakeDat(std::string& datPath, std::string& collectionFolder, SettingsStore* settings, Ui& ui,
             Progress& progress, DatInfoDialog& dialog);

} // namespace qm
