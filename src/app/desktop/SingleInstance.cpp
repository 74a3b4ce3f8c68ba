// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/SingleInstance.h"

#include "app/desktop/InstanceMessage.h"
#include "app/desktop/LaunchArguments.h"
#include "core/PrivateDirectory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowin {
namespace {

// Written back to the sender after a well-formed message; forward succeeds only when it reads
// exactly this byte.
constexpr char kAcknowledged = '\x01';
constexpr qint64 kHeaderBytes = kInstanceMessageHeaderBytes;

/// Runs the event loop until `done` holds or `deadline` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, QDeadlineTimer deadline) {
    // processEvents with WaitForMoreEvents sleeps until some event arrives; this timer supplies
    // one at the deadline. A negative remaining time is clamped to 0.
    QTimer wakeUp; // makes sure the loop wakes at the deadline
    wakeUp.setSingleShot(true);
    wakeUp.start(std::max<qint64>(0, deadline.remainingTime()));
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Re-evaluated so the caller learns whether the condition held, not just that the loop
    // stopped.
    return done();
}

/// A folder only this user can enter: ours, a real folder (not a link), no access for
/// group or others.
bool isPrivateFolder(const QString& folder) {
    // lstat reports a link as a link, so S_ISDIR fails for a link to a folder. The mode test
    // accepts 0700 and refuses 0750, since 0750 & 077 is 050.
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        // Closed before the lock is released, so no instance that takes the lock later finds this
        // socket still served.
        server_->close(); // removes the socket file
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

void SingleInstance::setTimeouts(std::chrono::milliseconds forward,
                                 std::chrono::milliseconds receive) {
    forwardTimeout_ = forward;
    receiveTimeout_ = receive;
}

// Without a usable runtime folder the uid keeps users apart, for example uid 1000 gives
// "<temp>/tallowin-1000/instance".
QString SingleInstance::defaultSocketPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir()) {
        return QDir::tempPath() + QStringLiteral("/tallowin-%1/instance").arg(::getuid());
    }
    return runtime + QStringLiteral("/tallowin/instance");
}

bool SingleInstance::claimOrForward(const QStringList& arguments) {
    // A second call on an instance that already holds the lock or listens changes nothing.
    if (server_ || lockFd_ >= 0) {
        return true;
    }
    // Whether creation worked is not checked here; the private-folder test below decides.
    const QString folder = QFileInfo(socketPath_).absolutePath();
    (void)createPrivateDirectories(QFile::encodeName(folder).toStdString());
    if (!isPrivateFolder(folder)) {
        // Someone else's folder could hand us anything: run alone, unreachable.
        return true;
    }
    const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
    // O_NOFOLLOW refuses a link placed at the lock path, and O_CLOEXEC keeps the descriptor out of
    // child processes. If the file cannot be opened, the process runs as the first instance
    // without listening.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return true;
    }
    // LOCK_NB returns at once when another process holds the lock instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd; // held for the life of this instance; the kernel drops it on a crash
        listen();
        return true;
    }
    ::close(fd);
    // Relative paths are resolved here because the receiving instance has its own working
    // directory.
    if (!forward(absoluteLaunchArguments(arguments, QDir::currentPath()))) {
        std::fputs("Tallowin is already running but did not answer.\n", stderr);
    }
    // Returns false even when the running instance did not answer, so the caller exits in both
    // cases.
    return false;
}

// Removing a leftover socket happens only after the lock is held, so it can never remove the
// socket of a live first instance.
bool SingleInstance::listen() {
    // A socket left by an instance that crashed: nobody listens there any more.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaxPendingConnections);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return server_->listen(socketPath_);
}

bool SingleInstance::forward(const QStringList& arguments) {
    const QByteArray message = encodeInstanceMessage(arguments);
    // One deadline covers every connection attempt, the write and the wait for the answer.
    const QDeadlineTimer deadline(forwardTimeout_.count());
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        // UnconnectedState also ends the wait, since it is what a refused connection settles in.
        const bool connected = waitUntil(
            [&] {
                return socket.state() == QLocalSocket::ConnectedState ||
                       socket.state() == QLocalSocket::UnconnectedState;
            },
            deadline);
        if (connected && socket.state() == QLocalSocket::ConnectedState) {
            socket.write(message);
            // Ends when an answer byte arrives, the receiver closes, or the deadline passes.
            waitUntil(
                [&] {
                    return socket.bytesAvailable() > 0 ||
                           socket.state() == QLocalSocket::UnconnectedState;
                },
                deadline);
            char answer = 0;
            // getChar fails when nothing arrived, which counts as no answer.
            return socket.getChar(&answer) && answer == kAcknowledged;
        }
        // The first instance holds the lock but may not listen yet: try again shortly.
        waitUntil([] { return false; }, QDeadlineTimer(std::min<qint64>(
                                            50, std::max<qint64>(0, deadline.remainingTime()))));
    }
    return false;
}

void SingleInstance::acceptConnections() {
    // Every waiting connection is taken in one pass, since one newConnection signal can stand for
    // several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Beyond kMaxPendingConnections sockets being read, new ones are closed at once rather
        // than queued.
        if (pending_ >= kMaxPendingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++pending_;
        // Decrementing on destruction frees the slot on every path: disconnect, timeout, refusal
        // or server shutdown.
        connect(socket, &QObject::destroyed, this, [this] { --pending_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that stops halfway is dropped.
        QTimer::singleShot(receiveTimeout_, socket, [socket] {
            // The timer uses the socket as its context, so it does not fire for a socket that has
            // already been deleted.
            socket->abort();
            socket->deleteLater();
        });
        // Shared so that the Reading lives as long as the readyRead lambda that holds it, which
        // goes away with the socket.
        auto reading = std::make_shared<Reading>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, reading] { readFrom(socket, *reading); });
        // Bytes can be buffered before readyRead is connected, and they would otherwise wait for
        // more data that may never come.
        if (socket->bytesAvailable() > 0) {
            readFrom(socket, *reading);
        }
    }
}

void SingleInstance::readFrom(QLocalSocket* socket, Reading& reading) {
    // Once a message has been taken or refused, later bytes on that connection are ignored.
    if (reading.done) {
        return;
    }
    const auto refuse = [socket, &reading] {
        reading.done = true;
        socket->abort();
        socket->deleteLater();
    };
    // The header, then exactly the body it announces: never more than that is read.
    while (socket->bytesAvailable() > 0) {
        // With a header of H bytes, wanted is H minus what has arrived until the header is in;
        // after that, with a body of 10 bytes, it is H + 10 minus what has arrived.
        const qint64 wanted =
            (reading.bodyBytes < 0 ? kHeaderBytes : kHeaderBytes + reading.bodyBytes) -
            reading.received.size();
        // The whole message is in; any extra bytes are left unread.
        if (wanted <= 0) {
            break;
        }
        reading.received += socket->read(wanted);
        if (reading.bodyBytes < 0 && reading.received.size() == kHeaderBytes) {
            const quint32 length = instanceMessageLength(reading.received);
            // The announced length is checked before any of the body is read, so an oversized
            // claim is refused without buffering it.
            if (length > kMaxInstanceMessageBytes) {
                refuse();
                return;
            }
            reading.bodyBytes = length;
        }
    }
    // Incomplete: the next readyRead continues from the bytes already kept in `reading`.
    if (reading.bodyBytes < 0 || reading.received.size() < kHeaderBytes + reading.bodyBytes) {
        return;
    }
    reading.done = true;
    const std::optional<QStringList> arguments =
        decodeInstanceMessageBody(reading.received.mid(kHeaderBytes));
    // Frees the buffer at once rather than when the socket is destroyed.
    reading.received.clear();
    if (!arguments) {
        refuse();
        return;
    }
    // The answer goes out before the signal; disconnecting then triggers the deleteLater connected
    // in acceptConnections.
    socket->write(&kAcknowledged, 1);
    socket->flush();
    socket->disconnectFromServer();
    // `arguments` can be empty, which asks only for the window to be shown.
    emit argumentsReceived(*arguments);
}

} // namespace tallowin
