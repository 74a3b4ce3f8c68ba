// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowin {

/// Keeps the calling process out of core dumps (and out of other processes' reach through
/// /proc and ptrace without privilege): every program that holds vault keys calls it first
/// thing in main. Returns whether the kernel agreed.
bool disableCoreDumps() noexcept;

} // namespace tallowin
