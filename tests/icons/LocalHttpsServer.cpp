// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalHttpsServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace tallowin::test {

namespace {
// Size of each block of an endless body; starting from an empty queue, writeMore adds four blocks
// (64, 128, 192, 256 KiB) and stops once the queue reaches kMaxQueuedBytes.
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kMaxQueuedBytes = 256 * 1024;
// A request head that has passed this size and still has no blank line makes readRequests abort
// the connection.
constexpr int kMaxHeaderBytes = 64 * 1024;

// Gives the reason phrase for the status line; any status without its own case gets the word
// "Status".
QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}
} // namespace

Response Response::file(QByteArray body, QByteArray type) {
    Response response;
    response.body = std::move(body);
    response.contentType = std::move(type);
    return response;
}

Response Response::page(QByteArray html) {
    return file(std::move(html), "text/html; charset=utf-8");
}

Response Response::redirect(QByteArray location) {
    Response response;
    response.status = 301;
    response.location = std::move(location);
    return response;
}

// Uses the test certificate and key, and VerifyNone so no client certificate is asked for.
// Listening on port 0 lets the system pick a free port, which port() reads back; failing to listen
// stops the test run.
LocalHttpsServer::LocalHttpsServer(const TestCertificates& certificates, QObject* parent)
    : QObject(parent) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates.server);
    tls.setPrivateKey(certificates.serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &LocalHttpsServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        qFatal("the test HTTPS server cannot listen");
    }
}

// Each socket is detached from this object before abort(), so the disconnected handler cannot
// erase entries from connections_ while this loop walks it.
LocalHttpsServer::~LocalHttpsServer() {
    for (auto& [socket, connection] : connections_) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// A later call for the same host and path replaces the earlier answer.
void LocalHttpsServer::serve(const QString& host, const QString& path, Response response) {
    sites_[host][path] = std::move(response);
}

void LocalHttpsServer::forget(const QString& host) {
    sites_.erase(host);
}

QStringList LocalHttpsServer::requestsTo(const QString& host) const {
    QStringList paths;
    for (const QString& request : requests_) {
        // Matching on the host plus '/' keeps "a.example" from matching "a.example.org/x". The
        // result keeps the leading slash: "site.example/x.png" gives "/x.png".
        if (request.startsWith(host + QLatin1Char('/'))) {
            paths.push_back(request.mid(host.size()));
        }
    }
    return paths;
}

void LocalHttpsServer::accept() {
    // Drains every pending connection; a socket that is not a QSslSocket is dropped. Parenting to
    // this object deletes any sockets still open along with the server.
    while (QTcpSocket* pending = server_.nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        socket->setParent(this);
        connections_[socket] = {};
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QSslSocket::encryptedBytesWritten, this,
                [this, socket] { writeMore(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
        // Data may already be buffered before readyRead was connected, so it is read at once.
        readRequests(socket);
    }
}

// Appends what arrived and answers each complete request head in turn, so several requests sent
// back to back are all answered. Request bodies are never read. Once an endless body is streaming,
// further requests stay queued in input.
void LocalHttpsServer::readRequests(QSslSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) {
        return;
    }
    Connection& connection = it->second;
    connection.input.append(socket->readAll());
    while (connection.streaming.isEmpty()) {
        const qsizetype end = connection.input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection.input.size() > kMaxHeaderBytes) {
                socket->abort();
            }
            return;
        }
        const QByteArray head = connection.input.left(end);
        // Drops the head and its four-byte CRLFCRLF terminator.
        connection.input.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        QString host;
        for (const QByteArray& line : lines.mid(1)) {
            // Header names are compared case-insensitively; each Cookie line adds one, so a
            // request with two such lines counts twice.
            if (line.toLower().startsWith("cookie:")) {
                ++requestsWithCookies_;
            }
            if (line.toLower().startsWith("host:")) {
                host = QString::fromLatin1(line.mid(5).trimmed());
                // Strips a port: "Site.Example:443" becomes "Site.Example", which respond receives
                // lowercased as "site.example". A colon at index 0, or none, keeps the whole
                // value.
                host = host.left(host.lastIndexOf(QLatin1Char(':')) > 0
                                     ? host.lastIndexOf(QLatin1Char(':'))
                                     : host.size());
            }
        }
        // The raw request target, query included; an empty string if the request line has no
        // second field.
        const QString path = QString::fromLatin1(requestLine.value(1));
        respond(socket, host.toLower(), path);
        // send may close the socket, and the disconnected handler may already have erased it, so
        // stop rather than touch a removed connection.
        if (connections_.find(socket) == connections_.end()) {
            return;
        }
    }
}

// Every request is logged before lookup, so 404s, silent and held requests all appear in
// requests_. Unknown hosts or paths get a plain-text 404.
void LocalHttpsServer::respond(QSslSocket* socket, const QString& host, const QString& path) {
    const QString key = host + path;
    requests_.push_back(key);
    Response response;
    response.status = 404;
    response.contentType = "text/plain";
    response.body = "not here";
    if (const auto site = sites_.find(host); site != sites_.end()) {
        if (const auto page = site->second.find(path); page != site->second.end()) {
            response = page->second;
        }
    }
    // Nothing is written and the connection stays open; later requests on it are still answered.
    if (response.kind == Response::silent) {
        return;
    }
    if (response.kind == Response::held) {
        // Stores a copy of the answer; mostHeld_ records the peak of heldCount().
        held_.push_back({socket, key, response});
        mostHeld_ = std::max(mostHeld_, heldCount());
        return;
    }
    send(socket, key, response);
}

void LocalHttpsServer::releaseOne() {
    if (held_.empty()) {
        return;
    }
    // Releases in arrival order. The QPointer is null once the socket is deleted, and the contains
    // check skips one that has disconnected but is not yet deleted.
    Held held = std::move(held_.front());
    held_.erase(held_.begin());
    if (held.socket && connections_.contains(held.socket.data())) {
        held.response.kind = Response::whole;
        send(held.socket.data(), held.key, held.response);
    }
}

// A redirect, for example, yields "HTTP/1.1 301 Moved Permanently", the default octet-stream
// Content-Type, its Location, then "Content-Length: 0" and the blank line.
void LocalHttpsServer::send(QSslSocket* socket, const QString& key, const Response& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonOf(response.status) + "\r\nContent-Type: " + response.contentType +
                      "\r\n";
    if (!response.location.isEmpty()) {
        head += "Location: " + response.location + "\r\n";
    }
    head += response.headers;
    // Without a length, closing the connection marks where the body ends.
    if (response.kind == Response::endless || !response.sendLength) {
        head += "Connection: close\r\n\r\n";
    } else {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    }
    socket->write(head);
    if (response.kind == Response::endless) {
        // Setting streaming stops readRequests from parsing further requests and tells writeMore
        // whose byte count to grow.
        connections_[socket].streaming = key;
        writeMore(socket);
        return;
    }
    socket->write(response.body);
    // Counts bytes handed to the socket, summed over every request for the key.
    bytesSent_[key] += response.body.size();
    if (!response.sendLength) {
        socket->disconnectFromHost();
    }
}

// Runs once when streaming starts and again on each encryptedBytesWritten, topping the queue up to
// kMaxQueuedBytes. The 256 MiB guard equals 4096 blocks of 64 KiB, after which the connection
// closes.
void LocalHttpsServer::writeMore(QSslSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end() || it->second.streaming.isEmpty()) {
        return;
    }
    const QString& key = it->second.streaming;
    static const QByteArray chunk(kChunkBytes, 'x');
    while (socket->encryptedBytesToWrite() + socket->bytesToWrite() < kMaxQueuedBytes) {
        if (bytesSent_.value(key) >= kEndlessGuardBytes) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(chunk);
        bytesSent_[key] += chunk.size();
    }
}

} // namespace tallowin::test
