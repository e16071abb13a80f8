// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SmallDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

namespace qm::test {

// The tmpfs is mounted with its size option set to the byte count; mounted_ records whether that
// worked. When the mount is refused (for a process that may not mount), Arm's file-size limit is
// used instead.
SmallDisk::SmallDisk(std::string folder, size_t bytes) : folder_(std::move(folder)), bytes_(bytes) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes_);
    mounted_ =
        ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Disarm comes first so the process-wide limit is back before the folder goes. MNT_DETACH unmounts
// even while files on the tmpfs are still open.
SmallDisk::~SmallDisk() {
    Disarm();
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

// A mounted tmpfs already runs out of room, so no limit is set then. The armed_ check keeps a
// second call from saving the lowered limit as the one to restore.
void SmallDisk::Arm() {
    if (mounted_ || armed_)
        return;
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    limit.rlim_cur = bytes_;
    // Past the limit the kernel sends SIGXFSZ, which would end the test; ignored, the
    // write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    armed_ = true;
}

// Only the soft limit saved by Arm is put back; the hard limit is never changed. Without a
// matching Arm this does nothing.
void SmallDisk::Disarm() {
    if (!armed_)
        return;
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    armed_ = false;
}

// The tmpfs fails writes with ENOSPC and the file-size limit with EFBIG, so the text follows
// whichever of the two is in use.
std::string SmallDisk::FullText() const {
    return std::strerror(mounted_ ? ENOSPC : EFBIG);
}

} // namespace qm::test
