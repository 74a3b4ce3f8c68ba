// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/LogindSessionEvents.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QtGlobal>
#include <functional>
#include <unistd.h>

namespace tallowin {
namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

struct ScreenSaver {
    const char* service;
    const char* path;
};
// Each screen saver is subscribed to under its own name as both service and interface; one that is
// not running simply never signals.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {"org.xfce.ScreenSaver", "/org/xfce/ScreenSaver"},
};

} // namespace

// Uses the process's own system and session buses.
LogindSessionEvents::LogindSessionEvents(QObject* parent)
    : LogindSessionEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

LogindSessionEvents::LogindSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                                         QObject* parent)
    : SessionEvents(parent), system_(std::move(systemBus)), session_(std::move(sessionBus)) {}

void LogindSessionEvents::start() {
    // Later calls return here, so the bus subscriptions are never made twice.
    if (started_) {
        return;
    }
    started_ = true;
    if (system_.isConnected()) {
        system_.connect(kLogindService, kLogindPath, kManagerInterface,
                        QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        // The delay is requested straight away, so the first sleep can also wait for willSleep's
        // listeners.
        takeSleepDelay();
        findSession();
    }
    if (session_.isConnected()) {
        for (const ScreenSaver& saver : kScreenSavers) {
            const QString service = QString::fromLatin1(saver.service);
            session_.connect(service, QString::fromLatin1(saver.path), service,
                             QStringLiteral("ActiveChanged"), this,
                             SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
}

void LogindSessionEvents::callAsync(QDBusConnection& bus, const QDBusMessage& message,
                                    std::function<void(const QDBusMessage&)> done) {
    // Counts the calls still out for waitingForAnswers; each watcher takes one off when its answer
    // arrives.
    ++pendingCalls_;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                --pendingCalls_;
                // Errors (no such service, no bus) arrive here as error replies.
                done(finished->reply());
            });
}

void LogindSessionEvents::releaseSleepDelay() {
    // Closing our copy of the descriptor is what lets logind go on.
    sleepDelay_ = QDBusUnixFileDescriptor();
}

void LogindSessionEvents::takeSleepDelay() {
    // Prevents a second Inhibit while one is still pending or a descriptor is already held, as
    // when a resume arrives before the start-up call has returned.
    if (takingSleepDelay_ || sleepDelay_.isValid()) {
        return;
    }
    takingSleepDelay_ = true;
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface, "Inhibit");
    // The arguments are what to inhibit, who, why and the mode; "delay" makes logind wait for
    // release rather than refuse to sleep.
    inhibit << QStringLiteral("sleep") << QStringLiteral("Tallowin")
            << QStringLiteral("Locking the vault") << QStringLiteral("delay");
    callAsync(system_, inhibit, [this](const QDBusMessage& reply) {
        // Cleared on every answer, errors included, so the next resume can try again.
        takingSleepDelay_ = false;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        // The returned descriptor is the inhibitor itself; the delay lasts as long as it is held.
        const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
        if (descriptor.isValid()) {
            sleepDelay_ = descriptor;
            emit sleepDelayTaken();
        }
    });
}

void LogindSessionEvents::findSession() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath,
                                                       kManagerInterface, "GetSessionByPID");
    call << static_cast<quint32>(::getpid());
    callAsync(system_, call, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return; // not in a logind session (a container, a remote shell): no such events
        }
        const auto path = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
        if (!path.isEmpty()) {
            watchSession(path);
        }
    });
}

void LogindSessionEvents::watchSession(const QString& path) {
    sessionPath_ = path;
    // Both subscriptions are made on the session path that logind returned.
    system_.connect(kLogindService, path, kSessionInterface, QStringLiteral("Lock"), this,
                    SLOT(onSessionLock()));
    system_.connect(kLogindService, path, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                    this, SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    emit sessionFound();
}

void LogindSessionEvents::onPrepareForSleep(bool start) {
    if (start) {
        emit willSleep();
        // With no receiver connected to willSleep, nobody would call releaseSleepDelay, so the
        // delay is given up here and the sleep goes on.
        if (!isSignalConnected(QMetaMethod::fromSignal(&SessionEvents::willSleep))) {
            releaseSleepDelay(); // nobody to wait for
        }
    } else {
        // Awake again: hold the next sleep back too.
        takeSleepDelay();
    }
}

void LogindSessionEvents::onSessionLock() {
    emit screenLocked();
}

void LogindSessionEvents::onSessionPropertiesChanged(const QString& interface,
                                                     const QVariantMap& changed,
                                                     const QStringList& invalidated) {
    // PropertiesChanged arrives for every interface of the session object; only the Session
    // interface's properties matter.
    if (interface != kSessionInterface) {
        return;
    }
    // When the new value of Active comes with the signal, it is used directly; only its turning
    // false is reported.
    if (const auto active = changed.constFind(QStringLiteral("Active")); active != changed.cend()) {
        if (!active->toBool()) {
            emit sessionResignedActive();
        }
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        // Active was only invalidated, with no value sent, so the value is fetched with Get.
        readSessionActive();
    }
}

void LogindSessionEvents::readSessionActive() {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kLogindService, sessionPath_, kPropertiesInterface, "Get");
    get << kSessionInterface << QStringLiteral("Active");
    callAsync(system_, get, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        // Get returns the value wrapped in a D-Bus variant, which is unwrapped before it is read
        // as a bool.
        if (!qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant().toBool()) {
            emit sessionResignedActive();
        }
    });
}

void LogindSessionEvents::onScreenSaverActiveChanged(bool active) {
    // Only a screen saver turning on counts; turning off is ignored.
    if (active) {
        emit screenLocked();
    }
}

} // namespace tallowin
