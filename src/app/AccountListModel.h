// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows of the account list: the accounts that match the search, each with what its row
// shows at the displayed instant. Codes are computed when a row is first read after a tick
// (so only rows on screen cost an HMAC), and kept for that instant only.

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqml.h>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "core/Account.h"
#include "core/Date.h"

#include <optional>
#include <string>
#include <vector>
#endif

namespace tallowin {

class IconStore;

/// What a row shows of the time: the code, and the countdown ring.
struct RowTime {
    std::string code;     ///< without grouping space; hyphens for an unusable secret
    double remaining = 0; ///< seconds left in the step, in (0, period]
    double fraction = 0;  ///< the ring: remaining / period, within 0...1
    bool warning = false; ///< 5.0 seconds or less left
    int secondsLeft = 0;  ///< remaining as the label says it, in whole seconds (rounded up)
};

/// The ring and code of `account` at `time`.
[[nodiscard]] RowTime rowTime(const Account& account, Date time);

/// The seconds at or below which the ring turns to its warning colour.
inline constexpr double kWarningSeconds = 5.0;

class AccountListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account list's view-model makes its rows.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DisplayNameRole,
        SecondLineRole,
        CodeRole,
        GroupedCodeRole,
        FractionRole,
        WarningRole,
        SecondsLeftRole,
        AccessibleNameRole,
        InitialsRole,
        TopColorRole,
        BottomColorRole,
        CopiedRole,
        IconRole,          ///< the service's icon (a QImage, null when there is none)
        IconFullBleedRole, ///< whether the icon fills its tile edge to edge
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(accounts_.size()); }

    /// The rows, in this order. The same accounts change nothing; the same ids in the same
    /// order keep the rows (one dataChanged); anything else replaces all rows.
    void setAccounts(std::vector<Account> accounts);
    [[nodiscard]] const std::vector<Account>& accounts() const { return accounts_; }
    [[nodiscard]] const Account* accountAt(int row) const;
    /// The row of the account with this id, or -1.
    [[nodiscard]] int rowOf(const Uuid& id) const;

    /// A new displayed instant: every row's code and ring are read again.
    void setNow(Date now);
    [[nodiscard]] Date now() const { return now_; }
    /// The code and ring of a row at the displayed instant.
    [[nodiscard]] const RowTime& timeAt(int row) const;

    /// The account whose row shows "Copied" (none: no row).
    void setCopied(std::optional<Uuid> id);

    /// Where the rows' service icons come from (none: every row shows its monogram). Rows
    /// of a domain are read again when its icon arrives, all rows when icons are cleared.
    void setIconStore(IconStore* icons);
    [[nodiscard]] IconStore* iconStore() const;

    /// The accessible name of a row: name, code and seconds left.
    [[nodiscard]] static QString accessibleName(const QString& displayName, const RowTime& time);

signals:
    void countChanged();

private:
    std::vector<Account> accounts_;
    mutable std::vector<std::optional<RowTime>> times_;
    Date now_;
    std::optional<Uuid> copied_;
    QPointer<IconStore> icons_;

    void iconChanged(const QString& domain);
    void iconsCleared();
};

} // namespace tallowin
