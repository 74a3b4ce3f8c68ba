// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How far this process's resident memory rose above where it stood, read from /proc: for
// tests that a small hostile input never makes a decoder take what it asks for.

#include <fstream>
#include <string>

namespace tallowin::test {

class PeakMemory {
public:
    /// Resets the kernel's peak figure and notes the resident size now.
    PeakMemory() {
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        start_ = statusValue("VmRSS:");
    }

    /// Kilobytes the peak resident size rose above the start.
    [[nodiscard]] long growthKB() const { return statusValue("VmHWM:") - start_; }

private:
    static long statusValue(const char* key) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(key, 0) == 0) {
                return std::stol(line.substr(std::string(key).size()));
            }
        }
        return -1;
    }

    long start_ = 0;
};

} // namespace tallowin::test
