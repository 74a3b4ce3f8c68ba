// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryViewModel.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QVariantMap>
#include <cmath>

namespace tallowin {

// One map per snapshot, in the order snapshots_ holds them.
QVariantList HistoryViewModel::rows() const {
    QVariantList rows;
    for (const Snapshot& snapshot : snapshots_) {
        rows.push_back(
            QVariantMap{{QStringLiteral("date"), dateText(snapshot.date)},
                        {QStringLiteral("device"), QString::fromStdString(snapshot.device)},
                        {QStringLiteral("snapshot"), QVariant::fromValue(snapshot)}});
    }
    return rows;
}

void HistoryViewModel::load() {
    if (!store()) {
        return;
    }
    // A load during a running one only marks a reload; the running loop in runLoad reads once
    // more, so at most one listing runs at a time.
    if (loading_) {
        reloadRequested_ = true;
        return;
    }
    // The returned task is not awaited; runLoad proceeds on its own through its awaits.
    QCoro::Task<> task = runLoad();
}

QCoro::Task<> HistoryViewModel::runLoad() {
    // Watches for the model being destroyed while the listing is awaited.
    QPointer<HistoryViewModel> self(this);
    loading_ = true;
    emit loadingChanged();
    do {
        reloadRequested_ = false;
        QPointer<VaultStore> vault(store());
        if (!vault) {
            break;
        }
        QCoro::Task<std::vector<Snapshot>> listing = vault->listSnapshots();
        std::vector<Snapshot> snapshots = co_await listing;
        // Returns without touching any member if the model was destroyed during the await, leaving
        // loading_ unreset.
        if (!self) {
            co_return;
        }
        // The first load always emits, even for an empty list, so isEmpty can become true; later
        // loads emit only when the list differs.
        if (!loaded_ || snapshots != snapshots_) {
            snapshots_ = std::move(snapshots);
            loaded_ = true;
            emit snapshotsChanged();
        }
    } while (reloadRequested_);
    loading_ = false;
    emit loadingChanged();
}

QString HistoryViewModel::title() {
    return QStringLiteral("Version History");
}

QString HistoryViewModel::emptyText() {
    return QStringLiteral("No versions yet. Tallowin saves one every time your accounts change.");
}

QString HistoryViewModel::dateText(Date date) {
    const double unix = date.unixTime();
    // A non-finite time gives an empty string.
    if (!std::isfinite(unix)) {
        return {};
    }
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(unix))).toLocalTime();
    const QLocale locale;
    return locale.toString(time.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

} // namespace tallowin
