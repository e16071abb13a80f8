#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Merging the zips selected in the zip list into one new zip beside the first of them. The
// sources stay as they are; the catalogue is not consulted.
#include "util/Status.h"

#include <string>
#include <vector>

namespace qm {

class Progress;
class StopRequest;
class Ui;
struct Workspace;

// The Filename of the zip that merging `first` .. `last` (zip-list Filenames) makes: the
// first's folder, its file name and the last's, each cut by the length of the first's
// extension, joined by "_", and "_merged.zip" ("Gamma1.zip", "Gamma1b.zip" give
// "Gamma1_Gamma1b_merged.zip").
std::string MergedZipName(const std::string& first, const std::string& last);

// What merging the zips (Filenames relative to `zipFolder`, in this order) would do, read
// from their directories alone.
struct MergePlan {
    std::string name;       // the new zip's Filename
    bool nameTaken = false; // a file of that name exists: the merge would write nothing
    // Entry names met again with another CRC-32, in the order the questions come.
    std::vector<std::string> collisions;
    // Zips whose directory cannot be read, or that name a file outside their folder: the
    // merge fails on them with "Error unzipping file! ", and why (UnreadableText).
    std::vector<std::string> unreadable;
    std::vector<Status> unreadableWhy;
};
// "Error unzipping file! " + zip, and why on the next line.
std::string UnreadableText(const std::string& zip, const Status& why);
MergePlan PlanMerge(const std::string& zipFolder, const std::vector<std::string>& zips);

// The question about an entry met again with another CRC-32.
std::string CollisionQuestion(const std::string& entryName);
// What the user is told when a file of the new zip's name exists (`target` is its path).
std::string NameTakenText(const std::string& target);

// Merges the selected rows' zips, in list order, into MergedZipName(first, last) in
// zipFolder, unpacking them in the scratch folder of `workingFolder` (which the program must
// have made). An entry met again with another CRC-32 asks "Filename/crc collision in zip
// files! " + name + "\r\nContinue?"; No stops with nothing written. Entries go into the new
// zip sorted by name in byte order, each with the data of the last zip holding it; folder
// entries add nothing. The new zip is written whole or not at all and never replaces a
// file: a file of its name, a file that cannot be added, or a failed write tells the user
// "Error writing zip file! " + path + "\r\n" + why, and nothing is written. On success a
// row for the new zip (black, its Filename, nothing else) is appended and zipCount grows.
// The progress window shows each step. False when nothing was written.
bool MergeSelectedZips(Workspace& app, Ui& ui, Progress& progress, const std::string& workingFolder,
                       const StopRequest* stop = nullptr);

// The merge in two steps, so that the work may run on a worker thread: ComputeMerge writes
// the new zip and touches no state; ApplyMerge adds its row on the window's thread. Once
// `stop` is requested the merge ends before its next step or within a piece of a long
// entry: nothing written, no work file, the scratch folder removed, no message.
struct MergeInputs {
    std::string zipFolder;
    std::vector<std::string> zips; // Filenames, in list order
    std::string workingFolder;
};
struct MergeEnd {
    bool written = false;
    bool stopped = false;
    std::string name; // the new zip's Filename
};
MergeInputs SelectedMergeInputs(Workspace& app, const std::string& workingFolder);
MergeEnd ComputeMerge(const MergeInputs& inputs, Ui& ui, Progress& progress,
                      const StopRequest* stop);
void ApplyMerge(Workspace& app, const MergeEnd& end);

} // namespace qm
