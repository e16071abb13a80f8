#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Replaces a file only by a whole new one: the new bytes go to a work file beside the
// target, which is synced and renamed over the target on Commit. Until then, and after any
// failure, the target stays byte for byte as it was; a SaveFile destroyed without a
// successful Commit removes its work file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/Status.h"
#include "zip/WorkFile.h"

namespace qm {

class SaveFile {
public:
    explicit SaveFile(std::string target);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Creates the work file. Refuses a target that exists but is not a regular file (a
    // folder, a FIFO, a device); a symbolic link is followed, so the file it points to is
    // the one replaced. The new file takes the old one's permissions.
    bool Open();
    // Appends bytes; false once anything failed (later writes then do nothing).
    bool Write(std::string_view bytes);
    // Flushes, syncs, closes and renames the work file over the target, then syncs the
    // folder. False, with the target untouched, when anything failed before or now.
    bool Commit();
    // Drops the work file; the target stays as it was.
    void Discard();

    bool failed() const { return errorNumber_ != 0; }
    int errorNumber() const { return errorNumber_; }
    // Why it failed: as the system words it ("No space left on device"), or "Not a regular
    // file" for a target that is not one.
    const std::string& errorText() const { return errorText_; }
    // The failure as a value: WriteFailed, NotRegularFile, NotFound, RenameFailed, ...
    Status status() const;
    const std::string& target() const { return target_; }
    const std::string& workPath() const { return workPath_; }

private:
    bool Fail(int errorNumber, StatusCode code = StatusCode::WriteFailed);
    bool Flush();

    std::string target_;   // the path as given, for messages
    std::string realPath_; // what is replaced: the target, or the file its link points to
    std::string workPath_;
    WorkFileLock lock_;
    std::string buffer_;
    uint64_t written_ = 0; // bytes in the work file so far
    int fd_ = -1;
    int errorNumber_ = 0;
    std::string errorText_;
    StatusCode code_ = StatusCode::Ok;
    bool committed_ = false;
};

// Writes `bytes` as the whole new content of `target` through a SaveFile. On failure
// `errorText` (when given) receives the reason and the target is unchanged.
bool SaveWholeFile(const std::string& target, std::string_view bytes,
                   std::string* errorText = nullptr);

} // namespace qm
