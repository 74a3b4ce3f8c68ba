// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Account.h"

#include <string>

namespace tallowin {

/// The letters on an account's card without an icon: the first character of each of the
/// first two words of the issuer (or the label when the issuer is empty), upper-cased,
/// leaving out filler words ("account", "www", "the", "login", …); "?" when none is left.
[[nodiscard]] std::string monogramInitials(const Account& account);

} // namespace tallowin
