// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#ifndef Q_MOC_RUN
#include "core/Account.h"

#include <optional>
#endif

namespace tallowin {

/// The edit sheet of one account: service and account names, card colour, the websites the
/// browser extensions suggest it on, its code parameters (read only), and deletion. Every
/// change is made on a copy that reaches the store only with "Save".
class EditAccountViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY accountChanged)
    Q_PROPERTY(QString issuer READ issuer WRITE setIssuer NOTIFY accountChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY accountChanged)
    Q_PROPERTY(int colorSelection READ colorSelection NOTIFY accountChanged)
    Q_PROPERTY(QVariantList colorChoices READ colorChoices NOTIFY accountChanged)
    Q_PROPERTY(QStringList websites READ websites NOTIFY accountChanged)
    Q_PROPERTY(QString newWebsite READ newWebsite WRITE setNewWebsite NOTIFY newWebsiteChanged)
    Q_PROPERTY(QString algorithmText READ algorithmText NOTIFY accountChanged)
    Q_PROPERTY(QString digitsText READ digitsText NOTIFY accountChanged)
    Q_PROPERTY(QString periodText READ periodText NOTIFY accountChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY confirmingDeleteChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY accountChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Fixed texts.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detailsTitle READ detailsTitle CONSTANT)
    Q_PROPERTY(QString serviceTitle READ serviceTitle CONSTANT)
    Q_PROPERTY(QString accountTitle READ accountTitle CONSTANT)
    Q_PROPERTY(QString colorTitle READ colorTitle CONSTANT)
    Q_PROPERTY(QString websitesTitle READ websitesTitle CONSTANT)
    Q_PROPERTY(QString websitePlaceholder READ websitePlaceholder CONSTANT)
    Q_PROPERTY(QString addWebsiteTitle READ addWebsiteTitle CONSTANT)
    Q_PROPERTY(QString websitesNote READ websitesNote CONSTANT)
    Q_PROPERTY(QString codeTitle READ codeTitle CONSTANT)
    Q_PROPERTY(QString algorithmTitle READ algorithmTitle CONSTANT)
    Q_PROPERTY(QString digitsTitle READ digitsTitle CONSTANT)
    Q_PROPERTY(QString periodTitle READ periodTitle CONSTANT)
    Q_PROPERTY(QString deleteAccountTitle READ deleteAccountTitle CONSTANT)
    Q_PROPERTY(QString deleteButtonTitle READ deleteButtonTitle CONSTANT)
    Q_PROPERTY(QString deleteMessage READ deleteMessage CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)

public:
    /// `colorSelection` of "Automatic".
    static constexpr int kAutomatic = -1;

    using StoreViewModel::StoreViewModel;

    [[nodiscard]] QString accountId() const { return accountId_; }
    /// Takes a fresh copy of the store's account with this id.
    void setAccountId(const QString& id);
    [[nodiscard]] bool loaded() const { return copy_.has_value(); }
    /// The working copy; none before an account was found.
    [[nodiscard]] const std::optional<Account>& copy() const { return copy_; }

    [[nodiscard]] QString issuer() const;
    void setIssuer(const QString& issuer);
    [[nodiscard]] QString label() const;
    void setLabel(const QString& label);
    /// The chosen palette id, or kAutomatic.
    [[nodiscard]] int colorSelection() const;
    /// "Automatic" with the palette the automatic rule picks for the copy, then the twelve
    /// palettes in order: maps of `id`, `name`, `top` and `bottom` (colours).
    [[nodiscard]] QVariantList colorChoices() const;
    [[nodiscard]] QStringList websites() const;
    [[nodiscard]] QString newWebsite() const { return newWebsite_; }
    void setNewWebsite(const QString& text);
    [[nodiscard]] QString algorithmText() const;
    [[nodiscard]] QString digitsText() const;
    /// The period followed by " seconds".
    [[nodiscard]] QString periodText() const;
    [[nodiscard]] bool confirmingDelete() const { return confirmingDelete_; }
    /// "Delete " + the account's display name + "?".
    [[nodiscard]] QString deleteTitle() const;
    /// Why "Save" did not save (the account would not keep to the limits).
    [[nodiscard]] QString error() const { return error_; }

    /// A palette id, or kAutomatic to remove the stored colour.
    Q_INVOKABLE void chooseColor(int id);
    /// Adds the host of the typed text; nothing (and the text stays) when there is no host
    /// or it is already listed.
    Q_INVOKABLE void addWebsite();
    Q_INVOKABLE void removeWebsite(int index);
    /// Applies the copy to the store and closes the sheet.
    Q_INVOKABLE void save();
    /// Closes the sheet; the store is left as it was.
    Q_INVOKABLE void cancel();
    /// "Delete Account…": asks for confirmation.
    Q_INVOKABLE void requestDelete();
    /// "Move to Recently Deleted": deletes the account and closes the sheet.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString detailsTitle();
    [[nodiscard]] static QString serviceTitle();
    [[nodiscard]] static QString accountTitle();
    [[nodiscard]] static QString colorTitle();
    [[nodiscard]] static QString automaticTitle();
    [[nodiscard]] static QString websitesTitle();
    [[nodiscard]] static QString websitePlaceholder();
    [[nodiscard]] static QString addWebsiteTitle();
    [[nodiscard]] static QString websitesNote();
    [[nodiscard]] static QString codeTitle();
    [[nodiscard]] static QString algorithmTitle();
    [[nodiscard]] static QString digitsTitle();
    [[nodiscard]] static QString periodTitle();
    [[nodiscard]] static QString deleteAccountTitle();
    [[nodiscard]] static QString deleteButtonTitle();
    [[nodiscard]] static QString deleteMessage();
    [[nodiscard]] static QString cancelTitle();
    [[nodiscard]] static QString saveTitle();

signals:
    void accountChanged();
    void newWebsiteChanged();
    void confirmingDeleteChanged();
    void errorChanged();
    /// The sheet is done (saved, cancelled or deleted).
    void finished();

protected:
    void storeAttached() override;

private:
    void load();
    void setError(const QString& error);

    QString accountId_;
    std::optional<Account> copy_;
    QString newWebsite_;
    bool confirmingDelete_ = false;
    QString error_;
};

} // namespace tallowin
