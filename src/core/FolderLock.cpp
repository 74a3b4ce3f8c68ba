// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tallowin {

FolderLock::FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds maximumWait)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // If the folder can't be opened, the lock is neither held nor busy, and there is no wait.
    if (fd_ < 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + maximumWait;
    // Non-blocking attempts repeat every 2 ms until the deadline; a 100 ms wait gives about 50
    // tries. EINTR retries, and any other error stops without setting busy.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // busy is set only when the wait ran out while another holder kept the lock.
            busy_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    held_ = true;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the descriptor releases the lock
    }
}

} // namespace tallowin
