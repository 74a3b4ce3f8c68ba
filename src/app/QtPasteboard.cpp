// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tallowin {

namespace {
// Any mode other than the selection maps to the regular clipboard.
QClipboard::Mode qtMode(Pasteboard::Mode mode) {
    return mode == Pasteboard::Mode::selection ? QClipboard::Selection : QClipboard::Clipboard;
}

// Slot 0 is the clipboard and slot 1 the selection, matching the order of changes_.
std::size_t indexOf(Pasteboard::Mode mode) {
    return mode == Pasteboard::Mode::selection ? 1 : 0;
}
} // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    // Every change signal, whether from this program or another, bumps that mode's counter; other
    // QClipboard modes are not counted.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard) {
                    ++changes_[0];
                } else if (mode == QClipboard::Selection) {
                    ++changes_[1];
                }
            });
}

void QtPasteboard::writeConcealed(const QString& text) {
    // The modes are written one after the other; a desktop without a selection gets only the
    // clipboard.
    for (const Mode mode : {Mode::clipboard, Mode::selection}) {
        if (!hasMode(mode)) {
            continue;
        }
        // Each mode owns its own data: the clipboard deletes it when replaced.
        auto* data = new QMimeData;
        data->setText(text);
        // The hint type carries "secret" and the concealed type carries empty data, both beside
        // the plain text in the same mime data.
        data->setData(QString::fromLatin1(kPasswordManagerHintType),
                      QByteArray(kPasswordManagerHintValue));
        data->setData(QString::fromLatin1(kConcealedType), QByteArray());
        QGuiApplication::clipboard()->setMimeData(data, qtMode(mode));
    }
}

bool QtPasteboard::hasMode(Mode mode) const {
    // The clipboard is treated as always present, and the selection only where QClipboard reports
    // support for it.
    return mode == Mode::clipboard || QGuiApplication::clipboard()->supportsSelection();
}

std::uint64_t QtPasteboard::changeCount(Mode mode) const {
    // This returns the counter kept by the change signal, which is never reset.
    return changes_[indexOf(mode)];
}

bool QtPasteboard::ownsContent(Mode mode) const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Ownership comes from QClipboard, so another program's copy of the same text counts as not
    // ours.
    return mode == Mode::selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

void QtPasteboard::clear(Mode mode) {
    // A mode the desktop lacks is skipped and never passed to QClipboard.
    if (hasMode(mode)) {
        QGuiApplication::clipboard()->clear(qtMode(mode));
    }
}

} // namespace tallowin
