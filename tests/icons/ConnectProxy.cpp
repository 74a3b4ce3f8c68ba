// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectProxy.h"

#include <QPointer>
#include <QTcpSocket>

namespace tallowin::test {

namespace {
constexpr int kMaxHeadBytes = 16 * 1024;

/// Sends what one side receives to the other. When the client leaves, the server's side is
/// dropped at once (what it still sends has nowhere to go); when the server closes, what it
/// sent is delivered first.
void pipe(QTcpSocket* from, QTcpSocket* to, bool fromClient) {
    // Every readyRead forwards all buffered bytes; the receiving socket is the context object, so
    // the link is dropped when that socket is destroyed.
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    // abort discards anything still unsent, while disconnectFromHost first flushes pending writes.
    QObject::connect(from, &QTcpSocket::disconnected, to, [to, fromClient] {
        if (fromClient) {
            to->abort();
        } else {
            to->disconnectFromHost();
        }
    });
}
} // namespace

ConnectProxy::ConnectProxy(quint16 targetPort, QObject* parent)
    : QObject(parent), targetPort_(targetPort) {
    connect(&server_, &QTcpServer::newConnection, this, &ConnectProxy::accept);
    // Port 0 lets the system choose a free port, which port() reads back.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("the test proxy cannot listen");
    }
}

ConnectProxy::~ConnectProxy() {
    // The sockets' signals are disconnected first, so aborting them runs none of the handlers set
    // up in accept or pipe.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
}

void ConnectProxy::accept() {
    // The loop drains every pending connection, since a single newConnection signal may stand for
    // several.
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        // As children, the sockets are found by findChildren in the destructor and are freed with
        // the proxy.
        client->setParent(this);
        // An empty entry marks the client as still sending its head.
        heads_[client] = {};
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readHead(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            heads_.erase(client);
            // deleteLater, because this runs inside the socket's own disconnected signal.
            client->deleteLater();
        });
    }
}

void ConnectProxy::readHead(QTcpSocket* client) {
    const auto it = heads_.find(client);
    // A readyRead that arrives after the head was taken finds no entry and is ignored.
    if (it == heads_.end()) {
        return; // already a tunnel
    }
    QByteArray& head = it->second;
    head.append(client->readAll());
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // The client is aborted only once the buffer is over the limit and still has no end of
        // head.
        if (head.size() > kMaxHeadBytes) {
            client->abort();
        }
        return;
    }
    // The request line runs up to the first CRLF, for example "CONNECT site.example:443 HTTP/1.1".
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    // Bytes that arrived after the head are kept, to be sent once the tunnel is open.
    const QByteArray rest = head.mid(end + 4);
    heads_.erase(it);
    // From here on the client's bytes stay buffered in its socket until pipe starts reading them.
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);

    const QList<QByteArray> parts = requestLine.split(' ');
    // value(0) gives an empty array for an empty line, so that line counts as a plain request too.
    if (parts.value(0) != "CONNECT") {
        plainRequests_.push_back(QString::fromLatin1(requestLine));
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // The requested host:port is only logged; the tunnel always goes to targetPort_ on the
    // loopback address.
    tunnels_.push_back(QString::fromLatin1(parts.value(1)));
    auto* target = new QTcpSocket(this);
    connect(target, &QTcpSocket::connected, client, [client, target, rest] {
        // Once connected, a later error on the target must not write a 502 into an established
        // tunnel.
        QObject::disconnect(target, &QTcpSocket::errorOccurred, client, nullptr);
        client->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        pipe(client, target, true);
        pipe(target, client, false);
        if (!rest.isEmpty()) {
            target->write(rest);
        }
        // Bytes that reached the client while the target was connecting were read by nobody, since
        // readHead was disconnected and pipe was not yet set, so they are forwarded here.
        if (client->bytesAvailable() > 0) {
            target->write(client->readAll());
        }
    });
    // If the target cannot be reached, the client gets a 502 and is closed.
    connect(target, &QTcpSocket::errorOccurred, client, [client] {
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    });
    connect(target, &QTcpSocket::disconnected, target, &QObject::deleteLater);
    target->connectToHost(QHostAddress::LocalHost, targetPort_);
}

} // namespace tallowin::test
