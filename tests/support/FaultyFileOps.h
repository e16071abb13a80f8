#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the zip layer's system calls while it lives: counts and records every call,
// and fails (or quietly loses) the one a test picks, to show that no failure anywhere can
// cost the user a file.
#include "zip/FileOps.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

class FaultyFileOps : public FileOps {
public:
    enum class Kind { Open, Read, Write, Sync, Close, Rename };
    struct Call {
        Kind kind;
        std::string path; // the file the call was about (for a rename, where it went)
        bool writable;    // the file was opened for writing
    };

    FaultyFileOps();
    ~FaultyFileOps() override;

    // The nth call from now (counted from 1 over every kind) fails with `error`.
    void FailCall(size_t n, int error = EIO);
    // The nth write from now reports success, but its bytes never reach the file.
    void LoseWrite(size_t n);
    // Every read and write moves at most half of what was asked (at least one byte).
    void ShortTransfers() { shortTransfers_ = true; }
    // Runs before every call with what it is about, so that a test can do something else in
    // the middle of the work: replace the zip while a rebuild is held at its sync, say.
    void BeforeEachCall(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }

    const std::vector<Call>& calls() const { return calls_; }

    int Open(const char* path, int flags, mode_t mode) override;
    int OpenAt(int folder, const char* path, int flags, mode_t mode) override;
    ssize_t Read(int fd, void* buffer, size_t size, off_t offset) override;
    ssize_t Write(int fd, const void* data, size_t size, off_t offset) override;
    int Sync(int fd) override;
    int Close(int fd) override;
    int Rename(const char* from, const char* to) override;
    int RenameNoReplace(const char* from, const char* to) override;

private:
    // Records the call; true when it is the one to fail.
    bool Next(Kind kind, const std::string& path, bool writable);
    // What a descriptor is open on, as the system tells it.
    static Call About(Kind kind, int fd);

    ScopedFileOps scope_;
    std::vector<Call> calls_;
    size_t failAt_ = 0;
    int error_ = EIO;
    size_t writes_ = 0;
    size_t loseWriteAt_ = 0;
    bool shortTransfers_ = false;
    std::function<void(const Call&)> hook_;
};

const char* KindName(FaultyFileOps::Kind kind);

} // namespace qm::test
