// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An HTTPS server on 127.0.0.1 that plays many web sites at once (by the Host header), for
// tests and benchmarks of downloads. Runs on the thread's event loop; HTTP/1.1 with
// keep-alive; logs every request and the bytes each response sent before the client left.

#include "TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

class QSslSocket;

namespace tallowin::test {

/// What the server answers at one address.
struct Response {
    enum Kind {
        whole,   ///< status, headers and body at once
        endless, ///< status 200 and a body that never ends (until the client leaves)
        silent,  ///< nothing at all: the request hangs
        held,    ///< answered as `whole` once the test calls releaseOne()
    };
    Kind kind = whole;
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QByteArray body;
    QByteArray location;    ///< a Location header when not empty
    QByteArray headers;     ///< further header lines, each ending in CRLF
    bool sendLength = true; ///< Content-Length, else the body ends when the connection closes

    [[nodiscard]] static Response file(QByteArray body, QByteArray type = "image/png");
    [[nodiscard]] static Response page(QByteArray html);
    [[nodiscard]] static Response redirect(QByteArray location);
    [[nodiscard]] static Response ofKind(Kind kind) {
        Response response;
        response.kind = kind;
        return response;
    }
};

class LocalHttpsServer : public QObject {
    Q_OBJECT

public:
    explicit LocalHttpsServer(const TestCertificates& certificates, QObject* parent = nullptr);
    ~LocalHttpsServer() override;

    [[nodiscard]] quint16 port() const { return server_.serverPort(); }

    /// Answers GET https://host/path with `response`; anything unknown gets 404.
    void serve(const QString& host, const QString& path, Response response);
    /// Forgets every answer of one host (it then answers 404 everywhere).
    void forget(const QString& host);

    /// "host/path" of every request, in order of arrival.
    [[nodiscard]] const QStringList& requests() const { return requests_; }
    /// The requests to one host: its paths, in order.
    [[nodiscard]] QStringList requestsTo(const QString& host) const;
    void clearLog() { requests_.clear(); }
    /// Body bytes written for "host/path" (summed over its requests).
    [[nodiscard]] qint64 bytesSent(const QString& hostAndPath) const {
        return bytesSent_.value(hostAndPath);
    }
    /// Requests of `held` addresses not answered yet, and the most there ever were at once.
    [[nodiscard]] int heldCount() const { return static_cast<int>(held_.size()); }
    [[nodiscard]] int mostHeld() const { return mostHeld_; }
    /// Answers the oldest held request.
    void releaseOne();
    /// Requests that carried a Cookie header.
    [[nodiscard]] int requestsWithCookies() const { return requestsWithCookies_; }
    /// Connections that are still open.
    [[nodiscard]] int openConnections() const { return static_cast<int>(connections_.size()); }

    /// Bodies that never end stop here all the same (a guard for a broken client).
    static constexpr qint64 kEndlessGuardBytes = 256LL << 20;

private:
    struct Connection {
        QByteArray input;
        QString streaming; ///< "host/path" of an endless body being written
    };
    void accept();
    void readRequests(QSslSocket* socket);
    void respond(QSslSocket* socket, const QString& host, const QString& path);
    void send(QSslSocket* socket, const QString& key, const Response& response);
    void writeMore(QSslSocket* socket);

    QSslServer server_;
    std::map<QString, std::map<QString, Response>> sites_;
    std::map<QSslSocket*, Connection> connections_;
    QStringList requests_;
    QHash<QString, qint64> bytesSent_;
    struct Held {
        QPointer<QSslSocket> socket;
        QString key;
        Response response;
    };
    std::vector<Held> held_;
    int mostHeld_ = 0;
    int requestsWithCookies_ = 0;
};

} // namespace tallowin::test
