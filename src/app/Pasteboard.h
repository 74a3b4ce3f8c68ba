// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system clipboard as the application uses it for codes: the clipboard and, where the
// desktop has one, the primary selection, each marked for clipboard managers as a secret.

#include <QString>
#include <cstdint>

namespace tallowin {

class Pasteboard {
public:
    enum class Mode { clipboard, selection };

    virtual ~Pasteboard() = default;

    /// Replaces the content of every mode this desktop has with `text` as plain text, with
    /// the markers by which clipboard managers know not to record it.
    virtual void writeConcealed(const QString& text) = 0;
    /// Whether the desktop has this mode (the selection exists on X11 only).
    [[nodiscard]] virtual bool hasMode(Mode mode) const = 0;
    /// Counts every change of the mode, by this program or any other.
    [[nodiscard]] virtual std::uint64_t changeCount(Mode mode) const = 0;
    /// Whether the content of the mode is still the one this program put there.
    [[nodiscard]] virtual bool ownsContent(Mode mode) const = 0;
    /// Empties the mode.
    virtual void clear(Mode mode) = 0;
};

/// The markers written beside the text: KDE's hint, honoured by Klipper, CopyQ and other
/// clipboard managers, and the concealed type of the NSPasteboard convention (empty data).
inline constexpr const char* kPasswordManagerHintType = "x-kde-passwordManagerHint";
inline constexpr const char* kPasswordManagerHintValue = "secret";
inline constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";

} // namespace tallowin
