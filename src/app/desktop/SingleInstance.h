// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One application instance per user. The first one holds an advisory lock beside its
// socket (ended by the kernel if the process dies) and listens on a local socket; a later
// one hands its arguments over that socket and exits. The socket is reachable by anyone
// who can reach its folder, so what arrives is bounded and checked like any outside input.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>

class QLocalServer;
class QLocalSocket;

namespace tallowin {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    /// Connections being read at once; more are closed at once.
    static constexpr int kMaxPendingConnections = 8;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// True: this is the first instance and now listens. False: a running instance took
    /// `arguments` (made absolute against the working directory first); the caller exits.
    bool claimOrForward(const QStringList& arguments);

    /// "$XDG_RUNTIME_DIR/tallowin/instance" (a private folder of the temporary directory
    /// when there is no runtime folder).
    static QString defaultSocketPath();

    /// Bounds for waiting on the other instance and on a sender (tests shorten them).
    void setTimeouts(std::chrono::milliseconds forward, std::chrono::milliseconds receive);

signals:
    /// Arguments a later instance handed over (possibly none: it only asks to be shown).
    void argumentsReceived(QStringList arguments);

private:
    bool listen();
    bool forward(const QStringList& arguments);
    void acceptConnections();
    /// One connection's message as far as it has arrived.
    struct Reading {
        QByteArray received;
        qint64 bodyBytes = -1; ///< known once the header is in
        bool done = false;
    };
    void readFrom(QLocalSocket* socket, Reading& reading);

    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    int pending_ = 0;
    std::chrono::milliseconds forwardTimeout_{5000};
    std::chrono::milliseconds receiveTimeout_{5000};
};

} // namespace tallowin
