// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <new>

namespace tallowin {

/// Whole pages of their own for key material, marked MADV_DONTDUMP so that no core dump
/// holds them, and wiped before they are given back (also when a buffer grows).
void* allocateSecretPages(std::size_t bytes);
void releaseSecretPages(void* pointer, std::size_t bytes) noexcept;

template <typename T> struct SecretAllocator {
    using value_type = T;

    SecretAllocator() = default;
    template <typename U> SecretAllocator(const SecretAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(allocateSecretPages(count * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        releaseSecretPages(pointer, count * sizeof(T));
    }

    template <typename U>
    friend bool operator==(const SecretAllocator&, const SecretAllocator<U>&) {
        return true;
    }
};

} // namespace tallowin
