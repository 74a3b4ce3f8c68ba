// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/NewFile.h"

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "core/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tallowin {

namespace {

// The names tried are `wanted` itself, then " 2" through " 999".
constexpr int kMostNumberedNames = 999;

[[noreturn]] void fail(const std::filesystem::path& path, std::error_code error) {
    throw CommandError(terminalSafe(path.native()) + ": " + error.message());
}

// numbered("out.json", 3) gives "out 3.json" in the same folder; number 1 is the name as given.
std::filesystem::path numbered(const std::filesystem::path& wanted, int number) {
    if (number == 1) {
        return wanted;
    }
    std::filesystem::path name = wanted.stem();
    name += " " + std::to_string(number);
    name += wanted.extension();
    return wanted.parent_path() / name;
}

} // namespace

std::filesystem::path writeNewFile(const std::filesystem::path& wanted,
                                   std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : ".";
    // A hidden temporary in the target folder keeps link() below on one file system. mkstemp fills
    // in XXXXXX and creates the file exclusively.
    std::string reserved = (folder / ("." + wanted.filename().string() + ".XXXXXX")).native();
    const int fd = ::mkstemp(reserved.data());
    if (fd < 0) {
        fail(wanted, std::error_code(errno, std::generic_category()));
    }
    ::close(fd);
    const std::filesystem::path temporary(reserved);
    // Removes the temporary name on every way out, including throws; after a successful link the
    // data lives on under the new name.
    struct Remove {
        const std::filesystem::path& path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeTemporary{temporary};
    if (const std::error_code error = writeFileAtomically(temporary, bytes, kPrivateFileMode)) {
        fail(wanted, error);
    }
    // link() fails with EEXIST rather than replacing a file, so the next number is tried; any
    // other error stops at once.
    for (int number = 1; number <= kMostNumberedNames; ++number) {
        const std::filesystem::path candidate = numbered(wanted, number);
        if (::link(temporary.c_str(), candidate.c_str()) == 0) {
            // Syncs the folder so that the new directory entry reaches the disk; if the folder
            // can't be opened, this step is skipped.
            if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return candidate;
        }
        if (errno != EEXIST) {
            fail(candidate, std::error_code(errno, std::generic_category()));
        }
    }
    // kMostNumberedNames - 1 counts the copies numbered 2 through 999.
    throw CommandError(terminalSafe(wanted.native()) + ": already exists, and so do " +
                       std::to_string(kMostNumberedNames - 1) + " numbered copies");
}

} // namespace tallowin
