// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AccountListViewModel.h"

#include "core/AccountSearch.h"
#include "core/Totp.h"
#include "core/Unicode.h"

#include <QKeySequence>

namespace tallowin {

// The timers run on the main thread's scheduler unless a test replaces it with setScheduler.
AccountListViewModel::AccountListViewModel(QObject* parent)
    : StoreViewModel(parent), scheduler_(&mainThreadScheduler()) {}

// Both pending timers are cancelled, because their callbacks capture this and would otherwise run
// on a destroyed object.
AccountListViewModel::~AccountListViewModel() {
    scheduler_->cancel(copiedTimer_);
    scheduler_->cancel(toastTimer_);
}

// The connections come first, then the current rows, sync status and notice are taken at once, so
// nothing the store held before attaching is missed.
void AccountListViewModel::storeAttached() {
    if (VaultStore* vault = store()) {
        connect(vault, &VaultStore::accountsChanged, this, &AccountListViewModel::rebuildRows);
        connect(vault, &VaultStore::syncStatusChanged, this,
                &AccountListViewModel::syncStatusChanged);
        connect(vault, &VaultStore::noticeChanged, this, &AccountListViewModel::takeNotice);
    }
    rebuildRows();
    emit syncStatusChanged();
    takeNotice();
}

// The old ticker's connections are dropped before connecting the new one. Each tick reads the
// ticker's own instant. Setting the ticker to null falls back to the system clock once, through
// now().
void AccountListViewModel::setTicker(CodeTicker* ticker) {
    if (ticker_ == ticker) {
        return;
    }
    if (ticker_) {
        disconnect(ticker_, nullptr, this, nullptr);
    }
    ticker_ = ticker;
    if (ticker_) {
        // The lambda reads ticker_ itself and not a captured copy, so it always uses the current
        // ticker.
        connect(ticker_, &CodeTicker::ticked, this, [this] { rows_.setNow(ticker_->now()); });
    }
    rows_.setNow(now());
    emit tickerChanged();
}

void AccountListViewModel::setCopier(PasteboardCopier* copier) {
    if (copier_ != copier) {
        copier_ = copier;
        emit copierChanged();
    }
}

void AccountListViewModel::setIconStore(IconStore* icons) {
    if (rows_.iconStore() != icons) {
        rows_.setIconStore(icons);
        emit iconStoreChanged();
    }
}

Date AccountListViewModel::now() const {
    return ticker_ ? ticker_->now() : systemClock().now();
}

// Becoming active shows any notice that waited while the screen was hidden. Becoming inactive also
// calls takeNotice, which then returns without doing anything.
void AccountListViewModel::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    emit activeChanged();
    takeNotice();
}

void AccountListViewModel::setSearch(const QString& search) {
    if (search_ == search) {
        return;
    }
    search_ = search;
    emit searchChanged();
    rebuildRows();
}

// The search text is folded once and each vault account is tested against it, keeping the vault's
// order. With no store attached, the list becomes empty.
void AccountListViewModel::rebuildRows() {
    std::vector<Account> shown;
    if (const VaultStore* vault = store()) {
        const std::string query = localizedCaseFold(searchQuery(search_.toStdString()));
        for (const Account& account : vault->accounts()) {
            if (matchesFoldedQuery(account, query)) {
                shown.push_back(account);
            }
        }
    }
    rows_.setAccounts(std::move(shown));
    if (!ticker_) {
        rows_.setNow(now()); // nothing else moves the instant on
    }
    if (copied_ && rows_.rowOf(*copied_) < 0) {
        // The marked row went away; the mark does not come back with it.
        setCopiedAccount(std::nullopt);
    }
    // A rebuilt model may hold a new row for the marked account, so the mark is applied to the
    // current rows again.
    rows_.setCopied(copied_);
    emit accountsChanged();
}

// This describes the vault, not the search: a search that matches nothing still counts as not
// empty.
bool AccountListViewModel::isEmpty() const {
    const VaultStore* vault = store();
    return !vault || vault->accounts().empty();
}

// True only when the vault has accounts but the search hides them all.
bool AccountListViewModel::noMatch() const {
    return !isEmpty() && rows_.count() == 0;
}

// The query is shown as searchQuery derives it from the typed text, inside curly quotes.
QString AccountListViewModel::noMatchText() const {
    return QStringLiteral("No accounts match \u201C") +
           QString::fromStdString(searchQuery(search_.toStdString())) + QStringLiteral("\u201D");
}

bool AccountListViewModel::syncFailed() const {
    const VaultStore* vault = store();
    return vault && vault->syncStatus().kind == SyncStatus::failed;
}

QString AccountListViewModel::syncMessage() const {
    // store() is not null here, because syncFailed is true only with a store.
    return syncFailed() ? store()->syncStatus().qmlMessage() : QString();
}

QString AccountListViewModel::copiedId() const {
    return copied_ ? QString::fromStdString(copied_->toString()) : QString();
}

void AccountListViewModel::setCopiedAccount(std::optional<Uuid> id) {
    if (copied_ == id) {
        return;
    }
    copied_ = id;
    rows_.setCopied(id);
    emit copiedIdChanged();
}

// The code is computed from the clock at the moment of the copy, not from the displayed instant,
// so what is pasted is current. Each copy restarts the mark's 1.2-second timer. The callback
// clears the mark only if it still belongs to the account that started it.
void AccountListViewModel::copy(int row) {
    const Account* account = rows_.accountAt(row);
    if (!account) {
        return;
    }
    const Date time = ticker_ ? ticker_->clock().now() : systemClock().now();
    if (copier_) {
        copier_->copyToPasteboard(QString::fromStdString(currentCode(*account, time)));
    }
    const Uuid id = account->id;
    setCopiedAccount(id);
    // A later copy takes over the mark and its full time.
    scheduler_->cancel(copiedTimer_);
    copiedTimer_ = scheduler_->schedule(kCopiedMarkDuration, [this, id] {
        if (copied_ == id) {
            setCopiedAccount(std::nullopt);
        }
    });
}

void AccountListViewModel::edit(int row) {
    if (const Account* account = rows_.accountAt(row)) {
        editing_ = account->id;
        emit editingChanged();
    }
}

void AccountListViewModel::finishEditing() {
    if (editing_) {
        editing_.reset();
        emit editingChanged();
    }
}

QString AccountListViewModel::editingId() const {
    return editing_ ? QString::fromStdString(editing_->toString()) : QString();
}

// The whole account is copied, so the dialog's title still works if the rows change while it is
// open.
void AccountListViewModel::requestDelete(int row) {
    if (const Account* account = rows_.accountAt(row)) {
        deleting_ = *account;
        emit deletingChanged();
    }
}

// For example, issuer "GitHub" gives "Delete GitHub?", an empty issuer with label "me" gives
// "Delete me?", and no pending account gives "Delete account?".
QString AccountListViewModel::deleteTitle() const {
    QString name = QStringLiteral("account");
    if (deleting_) {
        name = QString::fromStdString(deleting_->issuer.empty() ? deleting_->label
                                                                : deleting_->issuer);
    }
    return QStringLiteral("Delete ") + name + QStringLiteral("?");
}

// The prompt is closed before the store is changed, so the store's change signals see no pending
// deletion. Without a store the account is simply forgotten.
void AccountListViewModel::confirmDelete() {
    if (!deleting_) {
        return;
    }
    const Uuid id = deleting_->id;
    deleting_.reset();
    emit deletingChanged();
    if (VaultStore* vault = store()) {
        vault->moveToRecentlyDeleted(id);
    }
}

void AccountListViewModel::cancelDelete() {
    if (deleting_) {
        deleting_.reset();
        emit deletingChanged();
    }
}

void AccountListViewModel::retrySync() {
    if (VaultStore* vault = store()) {
        vault->startSync();
    }
}

// Nothing happens without both an icon store and a vault store. The icon store is given the whole
// vault, not just the rows the search shows.
void AccountListViewModel::applyServiceIconSetting() {
    if (IconStore* icons = iconStore(); icons && store()) {
        icons->applyShowServiceIcons(store()->accounts());
    }
}

void AccountListViewModel::setShowingAdd(bool showing) {
    if (showingAdd_ != showing) {
        showingAdd_ = showing;
        emit showingAddChanged();
    }
}

void AccountListViewModel::setShowingSettings(bool showing) {
    if (showingSettings_ != showing) {
        showingSettings_ = showing;
        emit showingSettingsChanged();
    }
}

void AccountListViewModel::showAddedMessage(const QString& message) {
    showToast(message, kAddedToastDuration);
}

// The previous toast's timer is cancelled first, so an older timer cannot clear this toast early.
// The token is reset to 0 when the timer fires, so no finished timer is cancelled later.
void AccountListViewModel::showToast(const QString& text, std::chrono::milliseconds duration) {
    scheduler_->cancel(toastTimer_);
    toast_ = text;
    emit toastChanged();
    // Only this toast's own timer takes it away: a newer toast keeps its full time.
    toastTimer_ = scheduler_->schedule(duration, [this] {
        toastTimer_ = 0;
        toast_.clear();
        emit toastChanged();
    });
}

// A notice is shown only while the screen is active, and is taken out of the store as it is shown,
// so each notice appears once. A notice that arrives while the screen is hidden waits in the
// store.
void AccountListViewModel::takeNotice() {
    VaultStore* vault = store();
    if (!active_ || !vault || !vault->notice()) {
        return;
    }
    const QString text = QString::fromStdString(*vault->notice());
    vault->setNotice(std::nullopt);
    showToast(text, kNoticeToastDuration);
}

QString AccountListViewModel::emptyTitle() {
    return QStringLiteral("No accounts yet");
}
QString AccountListViewModel::emptyMessage() {
    return QStringLiteral("Scan a QR code, paste otpauth:// links, or import a backup.");
}
QString AccountListViewModel::addAccountTitle() {
    return QStringLiteral("Add Account");
}
QString AccountListViewModel::addAccountHelp() {
    // The shortcut is written in the platform's native form of Ctrl+N.
    return QStringLiteral("Add Account (%1)")
        .arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText));
}
QString AccountListViewModel::searchPlaceholder() {
    return QStringLiteral("Search");
}
QString AccountListViewModel::clearSearchName() {
    return QStringLiteral("Clear search");
}
QString AccountListViewModel::settingsName() {
    return QStringLiteral("Settings");
}
QString AccountListViewModel::syncTitle() {
    return QStringLiteral("Sync paused");
}
QString AccountListViewModel::retryTitle() {
    return QStringLiteral("Retry");
}
QString AccountListViewModel::copiedTitle() {
    return QStringLiteral("Copied");
}
QString AccountListViewModel::rowHint() {
    return QStringLiteral("Copies the code");
}
QString AccountListViewModel::copyCodeTitle() {
    return QStringLiteral("Copy Code");
}
QString AccountListViewModel::editTitle() {
    return QStringLiteral("Edit");
}
QString AccountListViewModel::deleteItemTitle() {
    return QStringLiteral("Delete");
}
QString AccountListViewModel::deleteMessage() {
    return QStringLiteral("You can restore it from Settings \u203A Recently Deleted for 30 days. "
                          "Turn off 2FA on the website first if you're done with this account.");
}
QString AccountListViewModel::deleteButtonTitle() {
    return QStringLiteral("Move to Recently Deleted");
}

} // namespace tallowin
