// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How much one account, and one vault, may hold. Generous for real use, and small enough
// that the largest vault they allow stays far below what the reader accepts
// (kMaxVaultFileBytes, 64 MiB): lengths are counted as the vault's JSON writes the text
// (storedLength), so an account within the limits takes at most about 7 KB of contents
// JSON, and kMaxAccounts of them about 14 MB, some 19 MB once sealed and base64-encoded.
// Every way in (links, backups, edits, learned sites, copies from other devices) keeps
// to them.

#include "core/Account.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace tallowin {

inline constexpr std::size_t kMaxIssuerBytes = 512;
inline constexpr std::size_t kMaxLabelBytes = 512;
/// Base32 characters: a 160-byte key; real ones have 16 to 103.
inline constexpr std::size_t kMaxSecretBytes = 256;
/// The device identifier of the last change (a 36-character UUID when this program made it).
inline constexpr std::size_t kMaxDeviceBytes = 64;
inline constexpr std::size_t kMaxWebsites = 20;
/// One website: a host name has at most 253 bytes.
inline constexpr std::size_t kMaxWebsiteBytes = 255;
/// Accounts in one vault, deleted ones included.
inline constexpr std::size_t kMaxAccounts = 2'000;
/// The longest otpauth:// link read: room for every field at its limit, percent-encoded.
inline constexpr std::size_t kMaxLinkBytes = 16 * 1024;

/// The bytes the vault's JSON writer gives `text` inside the quotes: escaped characters
/// count as their escape (a control character six), each ill-formed UTF-8 byte as the
/// three of U+FFFD.
[[nodiscard]] std::size_t storedLength(std::string_view text);

/// The longest beginning of `text` whose storedLength is at most `limit`, cut between
/// characters.
[[nodiscard]] std::string cutToStoredLength(std::string_view text, std::size_t limit);

/// Whether every field keeps to its limit.
[[nodiscard]] bool fitsAccountLimits(const Account& account);

/// The account cut to the limits, the same way on every device: issuer, label, secret and
/// device cut to their lengths; websites longer than kMaxWebsiteBytes dropped, and only
/// the first kMaxWebsites of the others kept. An account within the limits is returned
/// unchanged.
[[nodiscard]] Account withinAccountLimits(Account account);

/// Why an account or a list of them was refused, with its message for the user.
class AccountLimitError : public std::exception {
public:
    enum Code { fieldTooLong, tooManyAccounts };
    explicit AccountLimitError(Code code) noexcept : code_(code) {}
    [[nodiscard]] Code code() const noexcept { return code_; }
    [[nodiscard]] const char* what() const noexcept override;

private:
    Code code_;
};

} // namespace tallowin
