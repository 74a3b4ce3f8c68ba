// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An HTTP proxy on 127.0.0.1 that only tunnels (CONNECT), and sends every tunnel to one local
// port whatever host was asked for: the client's host names reach the local HTTPS server
// without any name being resolved. Logs the hosts asked for, and any plain request.

#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <map>

class QTcpSocket;

namespace tallowin::test {

class ConnectProxy : public QObject {
    Q_OBJECT

public:
    /// Tunnels to 127.0.0.1:`targetPort`.
    explicit ConnectProxy(quint16 targetPort, QObject* parent = nullptr);
    ~ConnectProxy() override;

    [[nodiscard]] quint16 port() const { return server_.serverPort(); }
    /// "host:port" of every CONNECT, in order.
    [[nodiscard]] const QStringList& tunnels() const { return tunnels_; }
    /// The request lines of everything that was not a CONNECT (plain http:// requests); they
    /// are answered 403.
    [[nodiscard]] const QStringList& plainRequests() const { return plainRequests_; }
    void clearLog() {
        tunnels_.clear();
        plainRequests_.clear();
    }

private:
    void accept();
    void readHead(QTcpSocket* client);

    QTcpServer server_;
    quint16 targetPort_;
    std::map<QTcpSocket*, QByteArray> heads_; ///< clients whose CONNECT is not complete yet
    QStringList tunnels_;
    QStringList plainRequests_;
};

} // namespace tallowin::test
