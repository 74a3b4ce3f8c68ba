// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AccountListModel.h"
#include "app/CodeTicker.h"
#include "app/PasteboardCopier.h"
#include "app/StoreViewModel.h"
#include "icons/IconStore.h"

#include <QPointer>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "app/Scheduler.h"

#include <chrono>
#include <optional>
#endif

namespace tallowin {

/// The screen of an unlocked vault: the accounts that match the search with their live
/// codes, copying, the "Copied" mark, toasts, the sync banner and the delete confirmation.
/// The ticker and the copier are the application's; without a ticker the codes show the
/// moment the list was built.
class AccountListViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tallowin::CodeTicker* ticker READ ticker WRITE setTicker NOTIFY tickerChanged)
    Q_PROPERTY(tallowin::PasteboardCopier* copier READ copier WRITE setCopier NOTIFY copierChanged)
    Q_PROPERTY(
        tallowin::IconStore* iconStore READ iconStore WRITE setIconStore NOTIFY iconStoreChanged)
    Q_PROPERTY(tallowin::AccountListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY accountsChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY accountsChanged)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY accountsChanged)
    Q_PROPERTY(bool syncFailed READ syncFailed NOTIFY syncStatusChanged)
    Q_PROPERTY(QString syncMessage READ syncMessage NOTIFY syncStatusChanged)
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedIdChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY deletingChanged)
    Q_PROPERTY(QString editingId READ editingId NOTIFY editingChanged)
    Q_PROPERTY(bool showingAdd READ showingAdd WRITE setShowingAdd NOTIFY showingAddChanged)
    Q_PROPERTY(bool showingSettings READ showingSettings WRITE setShowingSettings NOTIFY
                   showingSettingsChanged)
    // Fixed texts.
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyMessage READ emptyMessage CONSTANT)
    Q_PROPERTY(QString addAccountTitle READ addAccountTitle CONSTANT)
    Q_PROPERTY(QString addAccountHelp READ addAccountHelp CONSTANT)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    Q_PROPERTY(QString clearSearchName READ clearSearchName CONSTANT)
    Q_PROPERTY(QString settingsName READ settingsName CONSTANT)
    Q_PROPERTY(QString syncTitle READ syncTitle CONSTANT)
    Q_PROPERTY(QString retryTitle READ retryTitle CONSTANT)
    Q_PROPERTY(QString copiedTitle READ copiedTitle CONSTANT)
    Q_PROPERTY(QString rowHint READ rowHint CONSTANT)
    Q_PROPERTY(QString copyCodeTitle READ copyCodeTitle CONSTANT)
    Q_PROPERTY(QString editTitle READ editTitle CONSTANT)
    Q_PROPERTY(QString deleteItemTitle READ deleteItemTitle CONSTANT)
    Q_PROPERTY(QString deleteMessage READ deleteMessage CONSTANT)
    Q_PROPERTY(QString deleteButtonTitle READ deleteButtonTitle CONSTANT)

public:
    static constexpr std::chrono::milliseconds kCopiedMarkDuration{1200};
    static constexpr std::chrono::milliseconds kAddedToastDuration{1600};
    static constexpr std::chrono::milliseconds kNoticeToastDuration{4000};

    explicit AccountListViewModel(QObject* parent = nullptr);
    ~AccountListViewModel() override;

    /// Tests: the timers of the "Copied" mark and the toasts. Must outlive the view-model.
    void setScheduler(Scheduler& scheduler) { scheduler_ = &scheduler; }

    [[nodiscard]] CodeTicker* ticker() const { return ticker_; }
    void setTicker(CodeTicker* ticker);
    [[nodiscard]] PasteboardCopier* copier() const { return copier_; }
    void setCopier(PasteboardCopier* copier);
    /// The service icons shown in place of monograms (none: monograms only).
    [[nodiscard]] IconStore* iconStore() const { return rows_.iconStore(); }
    void setIconStore(IconStore* icons);
    [[nodiscard]] AccountListModel* rows() { return &rows_; }
    [[nodiscard]] const AccountListModel& rowModel() const { return rows_; }

    /// Whether the screen is showing; the store's notice waits for it (the list may be made
    /// early, hidden, while the vault opens).
    [[nodiscard]] bool active() const { return active_; }
    void setActive(bool active);

    [[nodiscard]] QString search() const { return search_; }
    void setSearch(const QString& search);
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool noMatch() const;
    [[nodiscard]] QString noMatchText() const;
    [[nodiscard]] bool syncFailed() const;
    [[nodiscard]] QString syncMessage() const;
    [[nodiscard]] QString copiedId() const;
    [[nodiscard]] QString toast() const { return toast_; }
    [[nodiscard]] bool deleting() const { return deleting_.has_value(); }
    /// "Delete " + the issuer (else the label, "account" with no account) + "?".
    [[nodiscard]] QString deleteTitle() const;
    [[nodiscard]] QString editingId() const;
    [[nodiscard]] bool showingAdd() const { return showingAdd_; }
    void setShowingAdd(bool showing);
    [[nodiscard]] bool showingSettings() const { return showingSettings_; }
    void setShowingSettings(bool showing);

    /// Click, Return and "Copy Code": copies the row's current code and marks the row.
    Q_INVOKABLE void copy(int row);
    /// The context menu's edit item: the edit sheet opens on this account.
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void finishEditing();
    /// The context menu's delete item: asks for confirmation.
    Q_INVOKABLE void requestDelete(int row);
    /// "Move to Recently Deleted".
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    /// "Retry" on the sync banner.
    Q_INVOKABLE void retrySync();
    /// The settings' "Show Service Icons" switch was turned: off empties the icon cache, on
    /// fetches the live accounts' icons again.
    Q_INVOKABLE void applyServiceIconSetting();
    /// The add sheet's result, shown for 1.6 seconds.
    Q_INVOKABLE void showAddedMessage(const QString& message);
    /// Shows `text` over the list until `duration` has passed (or another toast replaces it).
    void showToast(const QString& text, std::chrono::milliseconds duration);

    [[nodiscard]] static QString emptyTitle();
    [[nodiscard]] static QString emptyMessage();
    [[nodiscard]] static QString addAccountTitle();
    /// "Add Account (Ctrl+N)", in the platform's notation of the shortcut.
    [[nodiscard]] static QString addAccountHelp();
    [[nodiscard]] static QString searchPlaceholder();
    [[nodiscard]] static QString clearSearchName();
    [[nodiscard]] static QString settingsName();
    [[nodiscard]] static QString syncTitle();
    [[nodiscard]] static QString retryTitle();
    [[nodiscard]] static QString copiedTitle();
    [[nodiscard]] static QString rowHint();
    [[nodiscard]] static QString copyCodeTitle();
    [[nodiscard]] static QString editTitle();
    [[nodiscard]] static QString deleteItemTitle();
    [[nodiscard]] static QString deleteMessage();
    [[nodiscard]] static QString deleteButtonTitle();

signals:
    void tickerChanged();
    void activeChanged();
    void copierChanged();
    void iconStoreChanged();
    void searchChanged();
    void accountsChanged();
    void syncStatusChanged();
    void copiedIdChanged();
    void toastChanged();
    void deletingChanged();
    void editingChanged();
    void showingAddChanged();
    void showingSettingsChanged();

protected:
    void storeAttached() override;

private:
    void rebuildRows();
    void takeNotice();
    void setCopiedAccount(std::optional<Uuid> id);
    [[nodiscard]] Date now() const;

    Scheduler* scheduler_;
    QPointer<CodeTicker> ticker_;
    QPointer<PasteboardCopier> copier_;
    AccountListModel rows_;
    bool active_ = true;
    QString search_;
    std::optional<Uuid> copied_;
    Scheduler::Token copiedTimer_ = 0;
    QString toast_;
    Scheduler::Token toastTimer_ = 0;
    std::optional<Account> deleting_;
    std::optional<Uuid> editing_;
    bool showingAdd_ = false;
    bool showingSettings_ = false;
};

} // namespace tallowin
