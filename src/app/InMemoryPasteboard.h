// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Pasteboard.h"

#include <QByteArray>
#include <QMap>
#include <array>

namespace tallowin {

/// For tests: a clipboard and a selection held in memory; other programs copy through
/// copyFromOtherProgram().
class InMemoryPasteboard final : public Pasteboard {
public:
    // State kept for one mode.
    struct Content {
        QMap<QString, QByteArray> formats; ///< MIME type → data; empty when cleared
        // True after writeConcealed() or clear(), false after copyFromOtherProgram().
        bool ours = false;
        // Increased by one on every write or clear of this mode; it never decreases.
        std::uint64_t changes = 0;
    };

    explicit InMemoryPasteboard(bool hasSelection = true) : hasSelection_(hasSelection) {}

    // Each existing mode gets the text, the password-manager hint with its value and the concealed
    // marker with empty data, and its own counter goes up once.
    void writeConcealed(const QString& text) override {
        for (const Mode mode : {Mode::clipboard, Mode::selection}) {
            if (hasMode(mode)) {
                Content& content = at(mode);
                content.formats = {{QStringLiteral("text/plain"), text.toUtf8()},
                                   {QString::fromLatin1(kPasswordManagerHintType),
                                    QByteArray(kPasswordManagerHintValue)},
                                   {QString::fromLatin1(kConcealedType), QByteArray()}};
                content.ours = true;
                ++content.changes;
            }
        }
    }
    [[nodiscard]] bool hasMode(Mode mode) const override {
        // The clipboard always exists; the selection only when the constructor was given true.
        return mode == Mode::clipboard || hasSelection_;
    }
    [[nodiscard]] std::uint64_t changeCount(Mode mode) const override { return at(mode).changes; }
    [[nodiscard]] bool ownsContent(Mode mode) const override { return at(mode).ours; }
    // Unlike writeConcealed, this does not check hasMode; emptying counts as our own content and
    // as a change.
    void clear(Mode mode) override {
        Content& content = at(mode);
        content.formats.clear();
        content.ours = true;
        ++content.changes;
    }

    /// Another program puts `text` on the mode.
    void copyFromOtherProgram(const QString& text, Mode mode = Mode::clipboard) {
        Content& content = at(mode);
        content.formats = {{QStringLiteral("text/plain"), text.toUtf8()}};
        content.ours = false;
        ++content.changes;
    }
    [[nodiscard]] QString text(Mode mode = Mode::clipboard) const {
        // Without a text/plain entry the empty byte array gives an empty string.
        return QString::fromUtf8(at(mode).formats.value(QStringLiteral("text/plain")));
    }
    [[nodiscard]] const Content& content(Mode mode) const { return at(mode); }

private:
    // Index 0 is the clipboard, 1 the selection; any mode other than selection maps to the
    // clipboard.
    Content& at(Mode mode) { return modes_[mode == Mode::selection ? 1 : 0]; }
    [[nodiscard]] const Content& at(Mode mode) const {
        return modes_[mode == Mode::selection ? 1 : 0];
    }

    bool hasSelection_;
    std::array<Content, 2> modes_;
};

} // namespace tallowin
