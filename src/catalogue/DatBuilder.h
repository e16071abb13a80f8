#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a DAT file from a collection folder: one game block per zip, one file record per
// entry of the zip's central directory, appended to the application's datPath.
#include "catalogue/DatFormat.h"
#include "catalogue/FolderLister.h"
#include "zip/ZipDirectory.h"

#include <cstdint>
#include <set>
#include <string>

namespace qm {

class Progress;
class SaveFile;
class Ui;

// The warnings for a zip left out of a DAT because a name holds a byte below 0x20 or 0x7F,
// which a line of the format cannot carry; the zip's name follows.
extern const char* const ZipNameControlMessage;
extern const char* const EntryNameControlMessage;

class DatBuilder {
public:
    // Works on datPath (the file written) and collectionFolder (the folder scanned), both read
    // when a scan runs.
    DatBuilder(const std::string& datPath, const std::string& collectionFolder, Ui& ui,
               Progress& progress);

    // Appends one game block per zip of collectionFolder; then, unless quiet, the summary.
    // False when a block could not be written; the summary is then not shown.
    bool ScanCollection();
    // Writes the block of one zip, given its path relative to collectionFolder; returns the
    // number of file records written. Nothing is written, with a warning naming the zip, for
    // a duplicate name, a zip name holding a double quote (but in XML) or a control byte, or
    // a zip with a name its form cannot carry (DatNameProblem).
    int AddZipToDat(const std::string& relativePath);
    // Appends `text` to datPath with every LF written as CR LF: to the output file when one
    // is set, else to the file datPath itself.
    void AppendToDat(const std::string& text);

    // A whole build goes into a new file that replaces datPath only once it is complete,
    // so blocks are written there. Not owned.
    void SetOutput(SaveFile* output) { output_ = output; }
    // Whether a block could not be written to the output file.
    bool writeFailed() const { return writeFailed_; }

    bool recursive = false;
    bool quiet = false;                 // no progress window, no summary
    DatFormat format = DatFormat::Text; // the form of the blocks written
    // Each zip's entries are read and unpacked (once) for their MD5 and SHA-1, which the XML
    // and the other dialect carry; an entry whose data is damaged gets none.
    bool hashes = false;
    std::set<std::string> seenZipNames; // zips written during this build, exact names

private:
    const std::string& datPath_;
    const std::string& collectionFolder_;
    Ui& ui_;
    Progress& progress_;
    ZipDirectory directory_;
    FolderLister lister_;
    SaveFile* output_ = nullptr;
    bool writeFailed_ = false;
};

} // namespace qm
