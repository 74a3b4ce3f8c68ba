// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/UnlockSession.h"
#include "platform/InMemoryKeychain.h"

#include <algorithm>

namespace tallowin::test {

/// Whether the keychain holds an unlock session item.
inline bool hasUnlockSession(const InMemoryKeychain& keychain) {
    const auto items = keychain.items();
    return std::any_of(items.begin(), items.end(), [](const InMemoryKeychain::Item& item) {
        const auto service = item.attributes.find("service");
        return service != item.attributes.end() && service->second == kUnlockSessionService;
    });
}

} // namespace tallowin::test
