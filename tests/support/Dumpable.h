// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tallowin::testsupport {

/// Whether another process of the same user, without the privilege to trace anyone,
/// may read `pid`'s memory maps: false once `pid` made itself undumpable
/// (PR_SET_DUMPABLE 0). Checked from a child without effective capabilities. As root the
/// target must have been started through launcherWithoutCapabilities (a process may look
/// into another only when it holds every capability the other may use).
[[nodiscard]] bool processIsDumpable(pid_t pid);

/// What to put before a program's path so that it starts without any capability
/// (setpriv, from util-linux) when the tests run as root; nothing otherwise.
[[nodiscard]] std::vector<std::string> launcherWithoutCapabilities();

/// Waits (within `timeout`) until `pid` runs the program named `name` (its file name, as
/// /proc/<pid>/status shows it: at most 15 bytes); false if it does not. A launcher is
/// then out of the way.
[[nodiscard]] bool waitUntilRunning(pid_t pid, const std::string& name,
                                    std::chrono::milliseconds timeout);

/// Waits (within `timeout`) until `pid` is no longer dumpable; false if it still is.
[[nodiscard]] bool becomesUndumpable(pid_t pid, std::chrono::milliseconds timeout);

} // namespace tallowin::testsupport
