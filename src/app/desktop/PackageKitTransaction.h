// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One PackageKit transaction: creates it, watches its Package, ErrorCode and Finished
// signals, runs one method on it and reports the end once. Never waits on the bus; a
// transaction that does not finish within its bound ends as a failure.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <chrono>
#include <functional>

namespace tallowin {

class PackageKitTransaction final : public QObject {
    Q_OBJECT
public:
    /// `packageID`: "name;version;arch;data".
    using PackageHandler = std::function<void(const QString& packageID)>;
    /// `succeeded` false with PackageKit's details (possibly empty) on any failure.
    using DoneHandler = std::function<void(bool succeeded, const QString& details)>;

    /// Starts `method(arguments)` at once; deletes itself after `done`.
    static void run(QDBusConnection bus, QString method, QVariantList arguments,
                    PackageHandler onPackage, DoneHandler done, std::chrono::milliseconds bound,
                    QObject* context);

private slots:
    void onPackage(uint info, const QString& packageID, const QString& summary);
    void onErrorCode(uint code, const QString& details);
    void onFinished(uint exit, uint runtime);

private:
    PackageKitTransaction(QDBusConnection bus, QString method, QVariantList arguments,
                          PackageHandler onPackage, DoneHandler done,
                          std::chrono::milliseconds bound, QObject* context);
    void create();
    void callMethod(const QString& path);
    void finish(bool succeeded, const QString& details);

    QDBusConnection bus_;
    QString method_;
    QVariantList arguments_;
    PackageHandler onPackage_;
    DoneHandler done_;
    QTimer bound_;
    QString errorDetails_;
    bool finished_ = false;
};

} // namespace tallowin
