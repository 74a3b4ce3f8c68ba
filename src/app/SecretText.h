// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Passwords typed into the screens: overwritten before they are dropped.

#include <QByteArray>
#include <QString>
#include <openssl/crypto.h>
#include <string>

namespace tallowin {

inline void wipeText(QString& text) {
    if (!text.isEmpty()) {
        text.detach();
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

/// Overwrites the whole buffer, including what a move left behind in a short string.
inline void wipeText(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

inline void wipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        bytes.detach();
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

/// Replaces `stored` with `text`, wiping what it held; false when they were equal.
inline bool replaceText(QString& stored, const QString& text) {
    if (stored == text) {
        return false;
    }
    wipeText(stored);
    stored = text;
    return true;
}

} // namespace tallowin
