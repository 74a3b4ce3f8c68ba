// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dumpable.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h> // no libcap: the two raw calls are enough
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowin::testsupport {

// A forked child drops its effective capabilities and tries to read one byte of the target's maps
// file. It exits 0 on success, 1 on failure, and 2 if it cannot change its capabilities. When
// forking or waiting fails, or the child ends abnormally, the answer is "dumpable", so
// becomesUndumpable keeps waiting instead of succeeding falsely.
bool processIsDumpable(pid_t pid) {
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    const pid_t child = ::fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // No effective capability: only the target's dumpable flag decides.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            ::_exit(2);
        }
        // With version 3 the data is two words, covering capabilities 0 to 31 and 32 to 63. Both
        // have to be cleared.
        data[0].effective = data[1].effective = 0;
        if (::syscall(SYS_capset, &header, data) != 0) {
            ::_exit(2);
        }
        const int fd = ::open(maps.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        ::_exit(fd >= 0 && ::read(fd, &byte, 1) == 1 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return true;
    }
    return WEXITSTATUS(status) == 0;
}

// Outside root the list is empty, so a caller's argv is just the program itself.
std::vector<std::string> launcherWithoutCapabilities() {
    if (::geteuid() != 0) {
        return {};
    }
    return {"/usr/bin/setpriv", "--bounding-set=-all"};
}

// The kernel cuts the Name line to 15 bytes, so a name of "abcdefghijklmnopq" is matched as
// "abcdefghijklmno". If the process is gone, getline fails and polling continues until the
// deadline.
bool waitUntilRunning(pid_t pid, const std::string& name, std::chrono::milliseconds timeout) {
    const std::string wanted = "Name:\t" + name.substr(0, 15);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        if (std::getline(status, line) && line == wanted) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::poll(nullptr, 0, 10); // still the launcher: look again shortly
    }
}

// Checks every 10 ms. If the process is already undumpable at the first check, it returns true at
// once.
bool becomesUndumpable(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (processIsDumpable(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::poll(nullptr, 0, 10); // the child is starting: look again shortly
    }
    return true;
}

} // namespace tallowin::testsupport
