// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tallowin::secretservice {

/// The Secret Service's well-known bus name, object path and interfaces.
inline constexpr const char* kBusName = "org.freedesktop.secrets";
inline constexpr const char* kPath = "/org/freedesktop/secrets";
inline constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
inline constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";

/// The property a new connection reads before anything else: the answer needs no record of
/// the caller, and once it has come the service knows the caller (gnome-keyring records a
/// new caller on its own schedule, and an OpenSession it handles before that ends it).
inline constexpr const char* kGreetingProperty = "Collections";

} // namespace tallowin::secretservice
