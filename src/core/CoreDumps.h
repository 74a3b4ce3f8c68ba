// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowin {

/// Keeps the calling process out of core dumps (and out of other processes' reach through
/// /proc and ptrace without privilege): every program that holds vault keys calls it first
/// thing in main. Returns whether the kernel agreed.
bool disableCoreDumps() noexcept;

/// Keeps the calling process from writing core files (a hard limit of zero) while leaving it
/// dumpable. For the desktop application: the desktop portals (file chooser, screenshot)
/// refuse every call from a process that is not dumpable, since they must read
/// /proc/<pid>/root to tell who is calling. Key buffers stay out of any dump either way
/// (MADV_DONTDUMP). Returns whether the kernel agreed.
bool disableCoreFiles() noexcept;

} // namespace tallowin
