// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowin {

/// Starts OpenSSL without its clean-up at exit. Every program whose worker threads use
/// OpenSSL calls it first thing in main, before anything else touches OpenSSL.
///
/// Qt's thread pool reports its threads finished before they have run their thread-exit
/// handlers, so a pool thread can still be ending while the program exits. OpenSSL's clean-up
/// at exit frees every thread's state, and the ending thread frees its own: the same memory
/// freed twice, a crash at quit. Without that clean-up the state stays reachable until the
/// process is gone, and the system takes the memory back.
void initializeCryptoLibrary() noexcept;

} // namespace tallowin
