#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Errors as values: what failed (a code), the system's error number when there was one,
// and the path it concerns. Callers turn a Status into the message the user reads; the
// core never words messages from it and never decides success by counting messages.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qm {

enum class StatusCode {
    Ok,
    NotFound,       // no such file, folder or entry
    NotRegularFile, // a folder, FIFO, device or socket where a file was wanted
    NotAZip,        // no end record, or a directory that does not hold together
    NotADat,        // a catalogue file without its header
    Unsupported,    // a compression method or form this program cannot read
    Damaged,        // entry data that does not inflate, or ends early
    CrcMismatch,    // the data read back is not what the directory says
    UnsafeName,     // a name that would leave its folder ("..", absolute, drive part)
    BadName,        // a name no file can have (a NUL byte, a part too long for a file name)
    ReadFailed,     // the system refused a read
    WriteFailed,    // the system refused a write, a sync or a close (full disk, ...)
    RenameFailed,   // the finished file could not take the target's place
    Refused,        // input that is well formed but not allowed (a quote in a zip name)
    TooLarge,       // more data than the caller allows to hold in memory
    NotOpen,        // the reader or writer has no archive open
    Stopped,        // the user asked the command to stop; nothing was left half done
    Busy,           // another Quillmark process holds the folder (the path) for its work
    Changed,        // the file is no longer the one that was read: another program changed it
    SymbolicLink,   // a symbolic link where a file is to be replaced
    WouldLose,      // the new zip lacks an entry of the old one (the path is its name)
    DuplicateName,  // a second entry of one name in a new zip (the path is the name)
};

class Status {
public:
    Status() = default;
    Status(StatusCode code, std::string path = {}, int systemError = 0)
        : code_(code), systemError_(systemError),
          path_(path.empty() ? nullptr : std::make_unique<std::string>(std::move(path))) {}
    // The path is held apart: most statuses are Ok and have none, and every zip-list record
    // holds one.
    Status(const Status& other)
        : code_(other.code_), systemError_(other.systemError_),
          path_(other.path_ ? std::make_unique<std::string>(*other.path_) : nullptr) {}
    Status(Status&&) noexcept = default;
    Status& operator=(const Status& other) {
        if (this != &other)
            *this = Status(other);
        return *this;
    }
    Status& operator=(Status&&) noexcept = default;
    ~Status() = default;

    static Status Ok() { return {}; }

    bool ok() const { return code_ == StatusCode::Ok; }
    explicit operator bool() const { return ok(); }
    StatusCode code() const { return code_; }
    int systemError() const { return systemError_; }
    const std::string& path() const { return path_ ? *path_ : NoPath(); }

    // A short English reason for logs and messages: the system's text when there is an
    // error number ("No space left on device"), else the code's own words.
    std::string Reason() const;

    bool operator==(const Status& other) const {
        return code_ == other.code_ && systemError_ == other.systemError_ && path() == other.path();
    }

private:
    static const std::string& NoPath();

    StatusCode code_ = StatusCode::Ok;
    int systemError_ = 0;
    std::unique_ptr<std::string> path_; // null when there is no path
};

// The code's own name, for test output ("WriteFailed").
const char* StatusCodeName(StatusCode code);

// A value, or the Status that says why there is none.
template <typename T> class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}

    bool ok() const { return status_.ok() && value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return status_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }

private:
    std::optional<T> value_;
    Status status_;
};

} // namespace qm
