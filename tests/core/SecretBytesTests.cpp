// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Bytes.h"
#include "core/VaultKey.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace tallowin {
namespace {

/// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string mappingFlags(const void* address) {
    // Checks that the buffers holding key material sit in memory mappings flagged dd, the kernel's
    // mark for pages left out of core dumps. It finds the mapping that holds an address in
    // /proc/self/smaps. mappingFlags notes whether the last range line seen holds the address and
    // returns the VmFlags line that follows it. The test looks at a fresh key, a SecretBytes grown
    // to many pages and a copy, with plain heap memory as the control.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // Range lines read "start-end perms offset dev:inode ...". Attribute lines such as "Size:"
        // have their first colon before any space, so the colon check keeps them from being taken
        // as ranges.
        if (range >> std::hex >> start >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' ')) {
            // Each range line resets the flag, so only the VmFlags of the address's own mapping is
            // returned.
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "(no mapping)";
}

bool leftOutOfCoreDumps(const void* address) {
    // The leading space matches dd as a flag of its own.
    return mappingFlags(address).find(" dd") != std::string::npos;
}

TEST(SecretBytes, KeyMaterialLivesOnPagesThatCoreDumpsLeaveOut) {
    const VaultKey key = newVaultKey();
    EXPECT_TRUE(leftOutOfCoreDumps(key.key.data())) << mappingFlags(key.key.data());

    SecretBytes grown(std::span<const std::uint8_t>(key.key.span()));
    // Growing moves the bytes into a new buffer, so both its first and last byte are checked.
    grown.resize(100'000); // a new buffer, many pages long
    EXPECT_TRUE(leftOutOfCoreDumps(grown.data()));
    EXPECT_TRUE(leftOutOfCoreDumps(grown.data() + grown.size() - 1));
    // The original bytes are still at the front after growing.
    EXPECT_EQ(SecretBytes(std::span<const std::uint8_t>(grown.data(), 32)), key.key);

    // A copy is checked the same way.
    const SecretBytes copy = key.key;
    EXPECT_TRUE(leftOutOfCoreDumps(copy.data()));
    EXPECT_EQ(copy, key.key);

    // Ordinary heap memory is not marked: the check tells the two apart.
    const Bytes plain(64);
    EXPECT_FALSE(leftOutOfCoreDumps(plain.data())) << mappingFlags(plain.data());
}

} // namespace
} // namespace tallowin
