// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Status.h"

#include <cstring>

namespace qm {

// Each enumerator returns its own spelling, as used in test output.
const char* StatusCodeName(StatusCode code) {
    switch (code) {
    case StatusCode::Ok:
        return "Ok";
    case StatusCode::NotFound:
        return "NotFound";
    case StatusCode::NotRegularFile:
        return "NotRegularFile";
    case StatusCode::NotAZip:
        return "NotAZip";
    case StatusCode::NotADat:
        return "NotADat";
    case StatusCode::Unsupported:
        return "Unsupported";
    case StatusCode::Damaged:
        return "Damaged";
    case StatusCode::CrcMismatch:
        return "CrcMismatch";
    case StatusCode::UnsafeName:
        return "UnsafeName";
    case StatusCode::BadName:
        return "BadName";
    case StatusCode::ReadFailed:
        return "ReadFailed";
    case StatusCode::WriteFailed:
        return "WriteFailed";
    case StatusCode::RenameFailed:
        return "RenameFailed";
    case StatusCode::Refused:
        return "Refused";
    case StatusCode::TooLarge:
        return "TooLarge";
    case StatusCode::NotOpen:
        return "NotOpen";
    case StatusCode::Stopped:
        return "Stopped";
    case StatusCode::Busy:
        return "Busy";
    case StatusCode::Changed:
        return "Changed";
    case StatusCode::SymbolicLink:
        return "SymbolicLink";
    case StatusCode::WouldLose:
        return "WouldLose";
    case StatusCode::DuplicateName:
        return "DuplicateName";
    }
    // Reached only by a value outside the enumeration, since every enumerator returns inside the
    // switch.
    return "Unknown";
}

// One shared empty string, so that path() can return a reference when path_ is null. As a
// function-local static, it is built on first use.
const std::string& Status::NoPath() {
    static const std::string none;
    return none;
}

// A system error number comes before the code: WriteFailed with ENOSPC gives the system's text,
// not "Write failed". The text from strerror is copied into the returned string. Ok gives empty
// text.
std::string Status::Reason() const {
    if (systemError_ != 0)
        return std::strerror(systemError_);
    switch (code_) {
    case StatusCode::Ok:
        return "";
    case StatusCode::NotFound:
        return "Not found";
    case StatusCode::NotRegularFile:
        return "Not a regular file";
    case StatusCode::NotAZip:
        return "Not a zip file";
    case StatusCode::NotADat:
        return "No catalogue header";
    case StatusCode::Unsupported:
        return "Unsupported compression";
    case StatusCode::Damaged:
        return "Damaged data";
    case StatusCode::CrcMismatch:
        return "CRC mismatch";
    case StatusCode::UnsafeName:
        return "Name leaves its folder";
    case StatusCode::BadName:
        return "Name cannot be a file name";
    case StatusCode::ReadFailed:
        return "Read failed";
    case StatusCode::WriteFailed:
        return "Write failed";
    case StatusCode::RenameFailed:
        return "Rename failed";
    case StatusCode::Refused:
        return "Refused";
    case StatusCode::TooLarge:
        return "Too large";
    case StatusCode::NotOpen:
        return "Not open";
    case StatusCode::Stopped:
        return "Stopped";
    case StatusCode::Busy:
        // The path of such a status is the folder that the other process holds.
        return "In use by another Quillmark process";
    case StatusCode::Changed:
        return "Changed by another program";
    case StatusCode::SymbolicLink:
        return "A symbolic link";
    case StatusCode::WouldLose:
        return "An entry would be lost";
    case StatusCode::DuplicateName:
        return "Two entries of one name";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

} // namespace qm
