// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

namespace tallowin {

/// The strength meter's colour for a score of 0 to 4: secondary, red, orange, green, green.
[[nodiscard]] QColor passwordStrengthColor(int score);

/// The score of a typed password (0 to 4); the UTF-8 copy it rates is wiped.
[[nodiscard]] int passwordStrengthOf(const QString& password);

/// Whether a new password is long enough: at least 10 characters as the user sees them.
[[nodiscard]] bool isLongEnoughNewPassword(const QString& password);

} // namespace tallowin
