// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The words of the add-account screen: what happened to the links, keys and files a user
// added, and the fixed messages of its failures.

#include <string>
#include <string_view>

namespace tallowin {

/// "Added 2 accounts · 1 already in Tallowin · 1 link couldn't be read": the pieces whose
/// count is at least one, joined by a middle dot; "Nothing to add." when there is none.
/// Counts are plain decimal numbers, never grouped.
[[nodiscard]] std::string addResultText(long added, long existing, long unreadable);

inline constexpr std::string_view kMigrationCodeMessage =
    "That's a Google Authenticator export code. Export accounts from there as individual QR "
    "codes instead.";
inline constexpr std::string_view kNotASetupCodeMessage = "That QR code isn't a 2FA setup code.";
inline constexpr std::string_view kUnreadableFileMessage = "Couldn't read that file.";
inline constexpr std::string_view kNoAccountsInFileMessage =
    "That file doesn't contain any 2FA accounts.";
inline constexpr std::string_view kNothingToAddMessage = "Nothing to add.";

} // namespace tallowin
