// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private D-Bus bus (its own dbus-daemon) with python3-dbusmock services on it, standing in
// for the system or the session bus of a desktop. Stopped and removed when dropped.

#include "SecretServiceSession.h"
#include "Subprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <memory>
#include <string>
#include <vector>

namespace tallowin::test {

/// Whether python3-dbusmock can be used; in CI (CI=true) its absence is a failure.
[[nodiscard]] bool dbusmockAvailable();

class MockBus {
public:
    /// Throws testsupport::SecretServiceUnavailable when the bus does not start.
    explicit MockBus(QString connectionName);
    MockBus(const MockBus&) = delete;
    MockBus& operator=(const MockBus&) = delete;
    ~MockBus();

    /// Starts `python3 -m dbusmock arguments…` as if this bus were the system bus (`system`)
    /// or the session bus, and waits until it owns `busName`. False (with the reason added
    /// to `problem`) when it does not come up.
    bool startMock(const std::vector<std::string>& arguments, const QString& busName, bool system,
                   std::string& problem);

    [[nodiscard]] QDBusConnection connection() const;
    [[nodiscard]] const std::string& address() const { return session_->busAddress(); }

    /// A blocking call (tests only); the reply, possibly an error.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) const;
    /// org.freedesktop.DBus.Mock.EmitSignal on a mock object.
    QDBusMessage emitSignal(const QString& service, const QString& path, const QString& interface,
                            const QString& name, const QString& signature,
                            const QVariantList& arguments) const;

private:
    QString connectionName_;
    std::unique_ptr<testsupport::SecretServiceSession> session_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> mocks_;
};

} // namespace tallowin::test
