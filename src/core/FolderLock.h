// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>

namespace tallowin {

/// An advisory lock (flock) on a folder, held from construction to destruction, that makes
/// read-modify-write sequences of several processes on the files inside it take turns.
/// Waiting is bounded: a holder that is stuck does not stop everyone else for good; the
/// caller learns that the lock was not obtained and decides whether to go on without it.
/// The lock also ends when its holder dies.
class FolderLock {
public:
    FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds maximumWait);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    /// Whether the lock was obtained.
    [[nodiscard]] bool held() const { return held_; }
    /// Whether the lock was not obtained because another holder kept it for the whole wait.
    [[nodiscard]] bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool held_ = false;
    bool busy_ = false;
};

} // namespace tallowin
