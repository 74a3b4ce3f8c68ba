// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AccountListModel.h"

#include "app/MonogramInitials.h"
#include "browser/SiteMatching.h"
#include "core/CardPalette.h"
#include "core/Totp.h"
#include "icons/IconStore.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace tallowin {

namespace {
// The palette's 8-bit channels become an opaque QColor, since the alpha defaults to fully opaque.
QColor colorOf(Rgb8 rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QString displayNameOf(const Account& account) {
    return QString::fromStdString(displayTitle(account));
}
} // namespace

// Every time-dependent role of a row is derived here at once. For example, with a period of 30 and
// 12.4 seconds remaining, the fraction is 0.413, warning is false and secondsLeft is 13. A period
// of 0 gives a division by zero: NaN (0/0) becomes a fraction of 0, and an infinite quotient is
// clamped to 1.
RowTime rowTime(const Account& account, Date time) {
    RowTime result;
    result.code = currentCode(account, time);
    result.remaining = secondsRemaining(account.period, time);
    const double fraction = result.remaining / static_cast<double>(account.period);
    result.fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // The warning is inclusive: exactly 5.0 seconds left already counts as a warning.
    result.warning = result.remaining <= kWarningSeconds;
    // Rounding up keeps the label from showing 0 while time remains: 4.2 seconds shows as 5, and
    // 0.1 shows as 1.
    result.secondsLeft = static_cast<int>(std::ceil(result.remaining));
    return result;
}

// For example, "GitHub" with code "123456" and 13 seconds gives "GitHub, code 123456, 13 seconds
// left". The code is the ungrouped one.
QString AccountListModel::accessibleName(const QString& displayName, const RowTime& time) {
    return displayName + QStringLiteral(", code ") + QString::fromStdString(time.code) +
           QStringLiteral(", ") + QString::number(time.secondsLeft) +
           QStringLiteral(" seconds left");
}

// A flat list: only the invisible root has rows, and any valid parent has none.
int AccountListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> AccountListModel::roleNames() const {
    return {
        {IdRole, "accountId"},
        {DisplayNameRole, "displayName"},
        {SecondLineRole, "secondLine"},
        {CodeRole, "code"},
        {GroupedCodeRole, "groupedCode"},
        {FractionRole, "fraction"},
        {WarningRole, "warning"},
        {SecondsLeftRole, "secondsLeft"},
        {AccessibleNameRole, "accessibleName"},
        {InitialsRole, "initials"},
        {TopColorRole, "topColor"},
        {BottomColorRole, "bottomColor"},
        {CopiedRole, "copied"},
        {IconRole, "serviceIcon"},
        {IconFullBleedRole, "serviceIconFullBleed"},
    };
}

// Any row outside 0 to count() - 1, including -1 from rowOf, gives nullptr instead of reading past
// the vector.
const Account* AccountListModel::accountAt(int row) const {
    return row >= 0 && row < count() ? &accounts_[static_cast<std::size_t>(row)] : nullptr;
}

// A linear scan that returns the first account with this id.
int AccountListModel::rowOf(const Uuid& id) const {
    const auto it = std::find_if(accounts_.begin(), accounts_.end(),
                                 [&](const Account& account) { return account.id == id; });
    return it == accounts_.end() ? -1 : static_cast<int>(it - accounts_.begin());
}

// There is no bounds check, so row must be in 0 to count() - 1. The first read after setNow or
// setAccounts computes and caches the row's RowTime, and later roles of the same row reuse it. The
// returned reference must not be held across setNow or setAccounts, which empty or reallocate the
// cache.
const RowTime& AccountListModel::timeAt(int row) const {
    std::optional<RowTime>& time = times_[static_cast<std::size_t>(row)];
    if (!time) {
        time = rowTime(accounts_[static_cast<std::size_t>(row)], now_);
    }
    return *time;
}

// An invalid index or a row out of range gives an empty QVariant for every role. All time roles of
// one row share the single cached RowTime, so the code and the ring always agree.
QVariant AccountListModel::data(const QModelIndex& index, int role) const {
    const Account* account = index.isValid() ? accountAt(index.row()) : nullptr;
    if (!account) {
        return {};
    }
    switch (role) {
    case IdRole:
        return QString::fromStdString(account->id.toString());
    case Qt::DisplayRole:
    case DisplayNameRole:
        return displayNameOf(*account);
    case SecondLineRole:
        // The label is a second line only when there is an issuer; with no issuer the second line
        // is empty.
        return !account->issuer.empty() ? QString::fromStdString(account->label) : QString();
    case CodeRole:
        return QString::fromStdString(timeAt(index.row()).code);
    case GroupedCodeRole:
        return QString::fromStdString(groupedCode(timeAt(index.row()).code));
    case FractionRole:
        return timeAt(index.row()).fraction;
    case WarningRole:
        return timeAt(index.row()).warning;
    case SecondsLeftRole:
        return timeAt(index.row()).secondsLeft;
    case AccessibleNameRole:
        return accessibleName(displayNameOf(*account), timeAt(index.row()));
    case InitialsRole:
        return QString::fromStdString(monogramInitials(*account));
    case TopColorRole:
        return colorOf(palette(*account).top);
    case BottomColorRole:
        return colorOf(palette(*account).bottom);
    case CopiedRole:
        // False when no row is marked, because an empty optional never equals an id.
        return copied_ == account->id;
    case IconRole:
        return QVariant::fromValue(icons_ ? icons_->image(*account) : QImage());
    case IconFullBleedRole: {
        // The icon is read first: reading it from the cache is what tells whether it fills.
        if (!icons_ || icons_->image(*account).isNull()) {
            return false;
        }
        // An account without a service domain is never full-bleed, even if it has an icon.
        const std::optional<std::string> domain = serviceDomain(*account);
        return domain && icons_->isFullBleed(*domain);
    }
    default:
        return {};
    }
}

// The rows cost nothing when unchanged; a pure edit keeps the view's rows; and only a change of
// ids or order resets the model.
void AccountListModel::setAccounts(std::vector<Account> accounts) {
    if (accounts == accounts_) {
        return; // a sync pass that changed nothing
    }
    const bool sameRows =
        accounts.size() == accounts_.size() &&
        std::equal(accounts.begin(), accounts.end(), accounts_.begin(),
                   [](const Account& a, const Account& b) { return a.id == b.id; });
    if (sameRows && !accounts_.empty()) {
        // Edited in place: the rows stay, so the selection and the scroll position do too.
        accounts_ = std::move(accounts);
        // Secrets, periods or digits may have changed, so every cached code is dropped and
        // recomputed on the next read.
        std::fill(times_.begin(), times_.end(), std::nullopt);
        // No role list is given, so every role of every row is read again.
        emit dataChanged(index(0), index(count() - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    accounts_ = std::move(accounts);
    // The cache is resized to the new row count, with all entries empty, inside the reset so the
    // view never reads a mismatched entry.
    times_.assign(accounts_.size(), std::nullopt);
    endResetModel();
    // A reset with the same number of rows, such as three accounts replaced by three others,
    // resets the model without emitting countChanged.
    if (count() != before) {
        emit countChanged();
    }
}

// Only the time roles are signalled. Names, initials, colours and icons do not depend on the
// instant.
void AccountListModel::setNow(Date now) {
    now_ = now;
    std::fill(times_.begin(), times_.end(), std::nullopt);
    if (!accounts_.empty()) {
        emit dataChanged(index(0), index(count() - 1),
                         {CodeRole, GroupedCodeRole, FractionRole, WarningRole, SecondsLeftRole,
                          AccessibleNameRole});
    }
}

void AccountListModel::setCopied(std::optional<Uuid> id) {
    // Both the previously marked row and the newly marked one are refreshed. An id that is not
    // among the shown rows is skipped, and the same id twice refreshes its row twice.
    const std::optional<Uuid> before = std::exchange(copied_, id);
    for (const std::optional<Uuid>& changed : {before, id}) {
        if (changed) {
            if (const int row = rowOf(*changed); row >= 0) {
                emit dataChanged(index(row), index(row), {CopiedRole});
            }
        }
    }
}

} // namespace tallowin

namespace tallowin {

IconStore* AccountListModel::iconStore() const {
    return icons_;
}

// Every connection from the old store to this model is dropped before switching, so its later icon
// signals no longer reach these rows.
void AccountListModel::setIconStore(IconStore* icons) {
    if (icons_ == icons) {
        return;
    }
    if (icons_) {
        disconnect(icons_, nullptr, this, nullptr);
    }
    icons_ = icons;
    if (icons_) {
        connect(icons_, &IconStore::iconChanged, this, &AccountListModel::iconChanged);
        connect(icons_, &IconStore::iconsCleared, this, &AccountListModel::iconsCleared);
    }
    // All rows are refreshed so that icons read from the previous store, or the lack of one, are
    // replaced.
    iconsCleared();
}

// Each row whose account's service domain equals the changed domain is refreshed. Accounts without
// a domain never match.
void AccountListModel::iconChanged(const QString& domain) {
    const std::string changed = domain.toStdString();
    for (int row = 0; row < count(); ++row) {
        if (serviceDomain(accounts_[static_cast<std::size_t>(row)]) == changed) {
            emit dataChanged(index(row), index(row), {IconRole, IconFullBleedRole});
        }
    }
}

void AccountListModel::iconsCleared() {
    if (!accounts_.empty()) {
        emit dataChanged(index(0), index(count() - 1), {IconRole, IconFullBleedRole});
    }
}

} // namespace tallowin
