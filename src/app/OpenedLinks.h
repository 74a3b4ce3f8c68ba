// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqml.h>

namespace tallowin {

/// otpauth:// links handed to the application (a browser's link, `tallowin 'otpauth://…'`):
/// they wait here until the account list shows, which opens the add sheet with them. Never
/// added without the user's confirmation.
class OpenedLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one list of opened links.")
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)

public:
    /// At most this many links wait at once; later ones are dropped.
    static constexpr qsizetype kMaxWaiting = 100;

    using QObject::QObject;

    /// Keeps the arguments that are otpauth: links (any letter case); files are not ours.
    void open(const QStringList& arguments);
    [[nodiscard]] bool waiting() const { return !links_.isEmpty(); }
    /// The waiting links, which then wait no more.
    Q_INVOKABLE QStringList take();

signals:
    void waitingChanged();

private:
    QStringList links_;
};

} // namespace tallowin
