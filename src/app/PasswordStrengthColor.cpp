// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PasswordStrengthColor.h"

#include "app/SecretText.h"
#include "core/PasswordStrength.h"

namespace tallowin {

QColor passwordStrengthColor(int score) {
    // Scores 3 and 4 share green, while 0 and any value outside 1 to 4 fall to the grey secondary
    // colour.
    switch (score) {
    case 1:
        return QColor(0xff, 0x3b, 0x30); // red
    case 2:
        return QColor(0xff, 0x95, 0x00); // orange
    case 3:
    case 4:
        return QColor(0x34, 0xc7, 0x59); // green
    default:
        return QColor(0x8e, 0x8e, 0x93); // secondary
    }
}

int passwordStrengthOf(const QString& password) {
    // Only the UTF-8 copy is rated and then wiped; the QString passed in is left as it is.
    std::string text = password.toStdString();
    const int score = passwordStrength(text);
    wipeText(text);
    return score;
}

bool isLongEnoughNewPassword(const QString& password) {
    std::string text = password.toStdString();
    // The count comes from characterCount on the UTF-8 copy, not from QString::size(), so UTF-16
    // units are not what is compared against kMinimumNewPasswordLength.
    const bool longEnough = characterCount(text) >= kMinimumNewPasswordLength;
    wipeText(text);
    return longEnough;
}

} // namespace tallowin
