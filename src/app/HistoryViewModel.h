// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QString>
#include <QVariantList>

#ifndef Q_MOC_RUN
#include "vault/Snapshot.h"

#include <QCoroTask>
#include <vector>
#endif

namespace tallowin {

/// "Version History": the saved versions of the vault, newest first, each with its date and
/// time and the device that saved it.
class HistoryViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY snapshotsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY snapshotsChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    using StoreViewModel::StoreViewModel;

    [[nodiscard]] bool loading() const { return loading_; }
    /// Maps of `date` (date and time as text), `device` and `snapshot` (for SnapshotView).
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool isEmpty() const { return loaded_ && snapshots_.empty(); }
    [[nodiscard]] const std::vector<Snapshot>& snapshots() const { return snapshots_; }

    /// Lists the versions again (the screen was shown).
    Q_INVOKABLE void load();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString emptyText();
    /// A version's save time in the user's time zone and words.
    [[nodiscard]] static QString dateText(Date date);

signals:
    void loadingChanged();
    /// Only when the list differs: rows on screen stay while the same list is read again.
    void snapshotsChanged();

private:
    QCoro::Task<> runLoad();

    std::vector<Snapshot> snapshots_;
    bool loading_ = false;
    bool loaded_ = false;
    bool reloadRequested_ = false;
};

} // namespace tallowin

Q_DECLARE_METATYPE(tallowin::Snapshot)
