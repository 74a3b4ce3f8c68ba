// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SecretAllocator.h"

#include <cstdint>
#include <openssl/crypto.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

using Bytes = std::vector<std::uint8_t>;

// Both conversions copy byte for byte, with no check or change of encoding.
inline Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string toString(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

/// Bytes that hold key material: kept on pages of their own that core dumps leave out,
/// and wiped with OPENSSL_cleanse whenever they are dropped (a grown buffer's old pages too).
class SecretBytes {
public:
    SecretBytes() = default;
    // The bytes are copied into the secret allocator's storage. The caller's span is left as it
    // was, and wiping it is up to the caller.
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()) {}
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    // Each copy owns its own buffer and wipes it on destruction.
    SecretBytes(const SecretBytes&) = default;
    // After the move, other is wiped and cleared, so the moved-from object is always left empty.
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }
    // The current contents are wiped before being replaced, so old key bytes don't linger in freed
    // memory. The self-check keeps the wipe from destroying the source itself.
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.wipe();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t> span() { return bytes_; }
    void resize(std::size_t size) { bytes_.resize(size); }

    // Sizes are compared first. CRYPTO_memcmp then takes time that doesn't depend on where the
    // bytes differ, and two empty values are equal without reading their data.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) {
        return a.size() == b.size() &&
               (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
    }

private:
    void wipe() {
        // Cleansing is skipped when empty; clear still runs, so the size is always zero
        // afterwards.
        if (!bytes_.empty()) {
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        }
        bytes_.clear();
    }
    std::vector<std::uint8_t, SecretAllocator<std::uint8_t>> bytes_;
};

} // namespace tallowin
