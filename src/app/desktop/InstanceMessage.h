// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a later instance sends the first one: a 4-byte big-endian body length, then the
// arguments in UTF-8, each ended by a NUL byte.

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tallowin {

inline constexpr std::uint32_t kMaxInstanceMessageBytes = 256 * 1024; ///< body, at most
inline constexpr int kInstanceMessageHeaderBytes = 4;

/// Header and body; arguments that would not fit in the bound (or hold a NUL) are left out.
[[nodiscard]] QByteArray encodeInstanceMessage(const QStringList& arguments);
/// The body length announced by a header of kInstanceMessageHeaderBytes bytes.
[[nodiscard]] std::uint32_t instanceMessageLength(const QByteArray& header);
/// The arguments in a body, or nothing when it does not end in NUL or is not UTF-8.
[[nodiscard]] std::optional<QStringList> decodeInstanceMessageBody(const QByteArray& body);

} // namespace tallowin
