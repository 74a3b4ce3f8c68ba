// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SecretAllocator.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tallowin {

namespace {
std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Refuses sizes within one page of the largest size_t, where adding page - 1 below would wrap
    // around to a tiny length.
    if (bytes > static_cast<std::size_t>(-1) - page) {
        throw std::bad_alloc();
    }
    return (bytes + page - 1) / page * page;
}
} // namespace

void* allocateSecretPages(std::size_t bytes) {
    // A zero-byte request still maps one page, because mmap refuses a zero length.
    // releaseSecretPages rounds the same way, so it unmaps exactly the length mapped here.
    const std::size_t length = pageRounded(bytes == 0 ? 1 : bytes);
    void* pages =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Best effort: a kernel without the flag still gets the wipe on release.
    (void)::madvise(pages, length, MADV_DONTDUMP);
    return pages;
}

void releaseSecretPages(void* pointer, std::size_t bytes) noexcept {
    if (pointer == nullptr) {
        return;
    }
    // Wipes only the bytes asked for, not the page tail past them, and then unmaps the same
    // rounded length.
    OPENSSL_cleanse(pointer, bytes);
    ::munmap(pointer, pageRounded(bytes == 0 ? 1 : bytes));
}

} // namespace tallowin
