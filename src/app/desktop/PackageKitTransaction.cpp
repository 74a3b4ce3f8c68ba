// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/PackageKitTransaction.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace tallowin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kTransactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
// Only an exit value equal to this counts as success; every other value of Finished ends as a
// failure, carrying whatever ErrorCode left in errorDetails_.
constexpr uint kExitSuccess = 1;

} // namespace

// The transaction is heap-allocated and parented to `context`. It deletes itself through finish,
// and if `context` is destroyed first the transaction goes with it and `done` is never called.
void PackageKitTransaction::run(QDBusConnection bus, QString method, QVariantList arguments,
                                PackageHandler onPackage, DoneHandler done,
                                std::chrono::milliseconds bound, QObject* context) {
    auto* transaction =
        new PackageKitTransaction(std::move(bus), std::move(method), std::move(arguments),
                                  std::move(onPackage), std::move(done), bound, context);
    transaction->create();
}

PackageKitTransaction::PackageKitTransaction(QDBusConnection bus, QString method,
                                             QVariantList arguments, PackageHandler onPackage,
                                             DoneHandler done, std::chrono::milliseconds bound,
                                             QObject* context)
    : QObject(context), bus_(std::move(bus)), method_(std::move(method)),
      arguments_(std::move(arguments)), onPackage_(std::move(onPackage)), done_(std::move(done)) {
    // The bound starts here, so it covers CreateTransaction, the method call and the wait for
    // Finished together; when it runs out, finish reports failure with empty details.
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] { finish(false, {}); });
    bound_.start(bound);
}

void PackageKitTransaction::create() {
    // A disconnected bus ends the transaction at once, so `done` can run before run() has returned
    // to its caller.
    if (!bus_.isConnected()) {
        finish(false, {});
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.PackageKit"), "CreateTransaction");
    // The watcher is a child of this, so it is deleted along with the transaction if the bound
    // ends it before the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusMessage reply = answered->reply();
                // An error reply passes its own message; a reply with no arguments passes an empty
                // one.
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    finish(false, reply.errorMessage());
                    return;
                }
                // The first reply argument is the object path of the new transaction; every later
                // call and signal is addressed to that path.
                const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
                if (path.isEmpty()) {
                    finish(false, {});
                    return;
                }
                callMethod(path);
            });
}

void PackageKitTransaction::callMethod(const QString& path) {
    // Watch first: the transaction's signals may come before the method's reply.
    bus_.connect(kService, path, kTransactionInterface, QStringLiteral("Package"), this,
                 SLOT(onPackage(uint, QString, QString)));
    // Signals are bound by their signatures through SLOT, so the slot parameter types must match
    // the D-Bus signal arguments or the connection does nothing.
    bus_.connect(kService, path, kTransactionInterface, QStringLiteral("ErrorCode"), this,
                 SLOT(onErrorCode(uint, QString)));
    bus_.connect(kService, path, kTransactionInterface, QStringLiteral("Finished"), this,
                 SLOT(onFinished(uint, uint)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, path, kTransactionInterface, method_);
    call.setArguments(arguments_);
    // Only an error reply ends the transaction here. A successful reply is ignored, and the end
    // comes from Finished or from the bound.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                if (answered->isError()) {
                    finish(false, answered->error().message());
                }
            });
}

// Packages that arrive after finish, while deletion is still pending, are dropped.
void PackageKitTransaction::onPackage(uint /*info*/, const QString& packageID,
                                      const QString& /*summary*/) {
    if (!finished_ && onPackage_) {
        onPackage_(packageID);
    }
}

// Only records the details, with the last ErrorCode winning; the end itself still waits for
// Finished.
void PackageKitTransaction::onErrorCode(uint /*code*/, const QString& details) {
    errorDetails_ = details;
}

void PackageKitTransaction::onFinished(uint exit, uint /*runtime*/) {
    finish(exit == kExitSuccess, errorDetails_);
}

// The bound, an error reply and Finished can each call this. Only the first call reports, and
// stopping the timer keeps a late timeout from reporting a second time. deleteLater defers
// deletion until the lambdas running on this object have returned.
void PackageKitTransaction::finish(bool succeeded, const QString& details) {
    if (finished_) {
        return;
    }
    finished_ = true;
    bound_.stop();
    if (done_) {
        done_(succeeded, details);
    }
    deleteLater();
}

} // namespace tallowin
