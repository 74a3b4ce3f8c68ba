// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/PackageKitUpdater.h"

#include "app/desktop/PackageKitTransaction.h"

#include <QStringList>

namespace tallowin {
namespace {

// PackageKit filters are bit fields indexed by the filter's number.
constexpr qulonglong kFilterNone = 1ULL << 1;
// Filters are passed as 64-bit values so that QVariant carries them as unsigned 64-bit numbers.
constexpr qulonglong kFilterInstalled = 1ULL << 2;
// Finding the package is quick; a refresh downloads the package lists.
constexpr std::chrono::milliseconds kSearchBound = std::chrono::seconds(60);
constexpr std::chrono::milliseconds kRefreshBound = std::chrono::minutes(5);

// Splits a package ID on ';'. For "tallowin;2.1;x86_64;data", index 0 gives "tallowin" and index 1
// gives "2.1". An index past the last field gives an empty string.
QString field(const QString& packageID, int index) {
    return packageID.section(QLatin1Char(';'), index, index);
}

// For example, details "Timed out" give "Couldn't check for updates. Timed out"; empty details
// leave only the first sentence.
QString failureMessage(const QString& details) {
    QString message = QStringLiteral("Couldn't check for updates.");
    if (!details.isEmpty()) {
        message += QLatin1Char(' ') + details;
    }
    return message;
}

} // namespace

PackageKitUpdater::PackageKitUpdater(QDBusConnection systemBus, QString executablePath,
                                     QObject* parent)
    : Updater(parent), bus_(std::move(systemBus)), executablePath_(std::move(executablePath)) {
    // The lookup starts in the constructor, so canCheck stays false until SearchFiles ends.
    findPackage();
}

void PackageKitUpdater::findPackage() {
    // For a relative path no lookup runs: lookingUp_ and canCheck both stay false for the life of
    // the updater.
    if (!executablePath_.startsWith(QLatin1Char('/'))) {
        return;
    }
    lookingUp_ = true;
    PackageKitTransaction::run(
        bus_, QStringLiteral("SearchFiles"),
        {QVariant::fromValue(kFilterInstalled), QStringList{executablePath_}},
        [this](const QString& packageID) {
            // If several packages hold the file, only the first one reported is kept.
            if (packageName_.isEmpty()) {
                packageName_ = field(packageID, 0);
            }
        },
        [this](bool succeeded, const QString&) {
            // Without an answer, or without a package (a build tree), there is nothing to
            // check and nothing to tell the user.
            lookingUp_ = false;
            setCanCheck(succeeded && !packageName_.isEmpty());
        },
        kSearchBound, this);
}

void PackageKitUpdater::checkForUpdates() {
    // Guards against a call from QML while the lookup is still running, after it failed, or during
    // a check.
    if (!canCheck() || checking_) {
        return;
    }
    checking_ = true;
    // Taking canCheck away also hides the command until finishCheck gives it back.
    setCanCheck(false); // one check at a time
    PackageKitTransaction::run(
        bus_, QStringLiteral("RefreshCache"), {false}, {},
        [this](bool succeeded, const QString& details) {
            if (succeeded) {
                // Updates are listed only after the refresh succeeds, so the list reflects the
                // refreshed package lists.
                listUpdates();
            } else {
                finishCheck(failureMessage(details));
            }
        },
        kRefreshBound, this);
}

void PackageKitUpdater::listUpdates() {
    // Cleared so that a version found by an earlier check is not reported again.
    newerVersion_.clear();
    PackageKitTransaction::run(
        bus_, QStringLiteral("GetUpdates"), {QVariant::fromValue(kFilterNone)},
        [this](const QString& packageID) {
            // Entries for other packages are skipped; if several entries match, the last one
            // reported wins.
            if (field(packageID, 0) == packageName_) {
                newerVersion_ = field(packageID, 1);
            }
        },
        [this](bool succeeded, const QString& details) {
            if (!succeeded) {
                finishCheck(failureMessage(details));
            } else if (newerVersion_.isEmpty()) {
                finishCheck(QStringLiteral("Tallowin is up to date."));
            } else {
                finishCheck(QStringLiteral("Tallowin %1 is available. Install it with your "
                                           "software centre.")
                                .arg(newerVersion_));
            }
        },
        kSearchBound, this);
}

// canCheck is restored after a success and after a failure alike, so the user can try again. A
// check only starts when packageName_ is known, so turning canCheck back on here matches what
// findPackage set.
void PackageKitUpdater::finishCheck(const QString& message) {
    checking_ = false;
    setCanCheck(true);
    emit checkFinished(message);
}

std::unique_ptr<Updater> makePackageKitUpdater(QString executablePath, QObject* parent) {
    // Uses the process's system bus; the second overload exists so a private bus can be passed in.
    return makePackageKitUpdater(QDBusConnection::systemBus(), std::move(executablePath), parent);
}

std::unique_ptr<Updater> makePackageKitUpdater(QDBusConnection systemBus, QString executablePath,
                                               QObject* parent) {
    return std::make_unique<PackageKitUpdater>(std::move(systemBus), std::move(executablePath),
                                               parent);
}

} // namespace tallowin
