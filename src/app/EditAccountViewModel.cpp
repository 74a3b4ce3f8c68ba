// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/EditAccountViewModel.h"

#include "browser/SiteMatching.h"
#include "core/AccountLimits.h"
#include "core/CardPalette.h"

#include <QColor>
#include <QVariantMap>
#include <algorithm>

namespace tallowin {

namespace {

QString fromStd(std::string_view text) {
    // The explicit length means the view needs no terminating zero. Its bytes are read as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor colorOf(Rgb8 rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// One entry of `colorChoices`: the id passed to `chooseColor`, a name, and the palette's top and
// bottom colours.
QVariantMap choice(int id, const QString& name, const CardPalette& palette) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("top"), colorOf(palette.top)},
            {QStringLiteral("bottom"), colorOf(palette.bottom)}};
}

} // namespace

// Reloads when a store arrives, since `accountId` may have been set before any store was attached.
void EditAccountViewModel::storeAttached() {
    load();
}

void EditAccountViewModel::setAccountId(const QString& id) {
    // Setting the same id again is ignored, so unsaved edits on the copy are not thrown away.
    if (accountId_ == id) {
        return;
    }
    accountId_ = id;
    load();
}

// Resets the whole sheet: confirmation, typed site and error. `copy_` stays empty when there is no
// store, the id does not parse, or no account has that id, and `loaded` is then false.
void EditAccountViewModel::load() {
    copy_.reset();
    newWebsite_.clear();
    confirmingDelete_ = false;
    error_.clear();
    if (const VaultStore* vault = store()) {
        if (const std::optional<Uuid> id = Uuid::parse(accountId_.toStdString())) {
            const auto& accounts = vault->accounts();
            const auto found = std::find_if(accounts.begin(), accounts.end(),
                                            [&](const Account& a) { return a.id == *id; });
            if (found != accounts.end()) {
                // The sheet edits this copy. The store's account changes only through `save()`.
                copy_ = *found;
            }
        }
    }
    emit accountChanged();
    emit newWebsiteChanged();
    emit confirmingDeleteChanged();
    emit errorChanged();
}

QString EditAccountViewModel::issuer() const {
    // Empty when no account is loaded. The other text getters behave the same way.
    return copy_ ? QString::fromStdString(copy_->issuer) : QString();
}

void EditAccountViewModel::setIssuer(const QString& issuer) {
    // Ignored when nothing is loaded. An equal value emits no signal.
    if (copy_ && issuer != this->issuer()) {
        copy_->issuer = issuer.toStdString();
        emit accountChanged();
    }
}

QString EditAccountViewModel::label() const {
    return copy_ ? QString::fromStdString(copy_->label) : QString();
}

void EditAccountViewModel::setLabel(const QString& label) {
    if (copy_ && label != this->label()) {
        copy_->label = label.toStdString();
        emit accountChanged();
    }
}

int EditAccountViewModel::colorSelection() const {
    if (!copy_ || !copy_->color || *copy_->color < 0 ||
        *copy_->color >= static_cast<std::int64_t>(kCardPaletteCount)) {
        return kAutomatic; // a colour outside the table shows as the automatic one does
    }
    return static_cast<int>(*copy_->color);
}

QVariantList EditAccountViewModel::colorChoices() const {
    QVariantList choices;
    // The "Automatic" preview is the copy with its colour removed, passed through `palette()`, so
    // it shows the colour the automatic rule would give this account. When nothing is loaded, a
    // default Account is used.
    Account automatic = copy_.value_or(Account{});
    automatic.color.reset();
    choices.push_back(choice(kAutomatic, automaticTitle(), palette(automatic)));
    for (const CardPalette& entry : cardPalettes()) {
        choices.push_back(choice(entry.id, fromStd(entry.name), entry));
    }
    return choices;
}

QStringList EditAccountViewModel::websites() const {
    QStringList sites;
    if (copy_) {
        for (const std::string& site : copy_->websites) {
            sites.push_back(QString::fromStdString(site));
        }
    }
    return sites;
}

void EditAccountViewModel::setNewWebsite(const QString& text) {
    if (newWebsite_ != text) {
        newWebsite_ = text;
        emit newWebsiteChanged();
    }
}

QString EditAccountViewModel::algorithmText() const {
    return copy_ ? fromStd(rawValue(copy_->algorithm)) : QString();
}

QString EditAccountViewModel::digitsText() const {
    return copy_ ? QString::number(copy_->digits) : QString();
}

QString EditAccountViewModel::periodText() const {
    return copy_ ? QString::number(copy_->period) + QStringLiteral(" seconds") : QString();
}

QString EditAccountViewModel::deleteTitle() const {
    return QStringLiteral("Delete ") +
           (copy_ ? QString::fromStdString(displayTitle(*copy_)) : QStringLiteral("account")) +
           QStringLiteral("?");
}

void EditAccountViewModel::chooseColor(int id) {
    if (!copy_) {
        return;
    }
    if (id == kAutomatic) {
        // Removing the stored colour lets the automatic rule choose. Ids outside the range return
        // without any signal.
        copy_->color.reset();
    } else if (id >= 0 && id < static_cast<int>(kCardPaletteCount)) {
        copy_->color = id;
    } else {
        return;
    }
    emit accountChanged();
}

void EditAccountViewModel::addWebsite() {
    if (!copy_) {
        return;
    }
    // The typed text is reduced to a host. An empty result means it held no host.
    const std::string host = normalizedHost(newWebsite_.toStdString());
    // Duplicates are checked against the normalized hosts already listed. On either rejection the
    // typed text stays so it can be corrected.
    if (host.empty() ||
        std::find(copy_->websites.begin(), copy_->websites.end(), host) != copy_->websites.end()) {
        return;
    }
    copy_->websites.push_back(host);
    // Any earlier save error is cleared once a site has been added.
    setError({});
    emit accountChanged();
    // The input is cleared only after a successful add.
    setNewWebsite({});
}

void EditAccountViewModel::removeWebsite(int index) {
    // An index outside the list is ignored.
    if (copy_ && index >= 0 && index < static_cast<int>(copy_->websites.size())) {
        copy_->websites.erase(copy_->websites.begin() + index);
        emit accountChanged();
    }
}

void EditAccountViewModel::save() {
    VaultStore* vault = store();
    // With no store or no loaded account, there is nothing to save, but the sheet still closes.
    if (!vault || !copy_) {
        emit finished();
        return;
    }
    try {
        vault->updateAccount(*copy_);
    } catch (const AccountLimitError& limit) {
        setError(QString::fromUtf8(limit.what())); // nothing was changed; the sheet stays
        return;
    }
    emit finished();
}

void EditAccountViewModel::cancel() {
    emit finished();
}

void EditAccountViewModel::requestDelete() {
    if (copy_ && !confirmingDelete_) {
        confirmingDelete_ = true;
        emit confirmingDeleteChanged();
    }
}

void EditAccountViewModel::cancelDelete() {
    if (confirmingDelete_) {
        confirmingDelete_ = false;
        emit confirmingDeleteChanged();
    }
}

// Acts only after `requestDelete()` has set `confirmingDelete_`, so deletion always takes two
// steps.
void EditAccountViewModel::confirmDelete() {
    VaultStore* vault = store();
    if (!confirmingDelete_ || !copy_ || !vault) {
        return;
    }
    confirmingDelete_ = false;
    emit confirmingDeleteChanged();
    // Uses the copy's id only. Unsaved edits on the copy are not written to the store.
    vault->moveToRecentlyDeleted(copy_->id);
    emit finished();
}

// Emits `errorChanged` only when the text actually changes.
void EditAccountViewModel::setError(const QString& error) {
    if (error_ != error) {
        error_ = error;
        emit errorChanged();
    }
}

QString EditAccountViewModel::title() {
    return QStringLiteral("Edit Account");
}
QString EditAccountViewModel::detailsTitle() {
    return QStringLiteral("Details");
}
QString EditAccountViewModel::serviceTitle() {
    return QStringLiteral("Service");
}
QString EditAccountViewModel::accountTitle() {
    return QStringLiteral("Account");
}
QString EditAccountViewModel::colorTitle() {
    return QStringLiteral("Color");
}
QString EditAccountViewModel::automaticTitle() {
    return QStringLiteral("Automatic");
}
QString EditAccountViewModel::websitesTitle() {
    return QStringLiteral("Safari Autofill");
}
QString EditAccountViewModel::websitePlaceholder() {
    return QStringLiteral("Add a site, such as example.com");
}
QString EditAccountViewModel::addWebsiteTitle() {
    return QStringLiteral("Add");
}
QString EditAccountViewModel::websitesNote() {
    return QStringLiteral("Tallowin suggests this account on these sites and their subdomains. "
                          "Sites you pick in the Safari extension are added automatically.");
}
QString EditAccountViewModel::codeTitle() {
    return QStringLiteral("Code");
}
QString EditAccountViewModel::algorithmTitle() {
    return QStringLiteral("Algorithm");
}
QString EditAccountViewModel::digitsTitle() {
    return QStringLiteral("Digits");
}
QString EditAccountViewModel::periodTitle() {
    return QStringLiteral("Period");
}
QString EditAccountViewModel::deleteAccountTitle() {
    return QStringLiteral("Delete Account…");
}
QString EditAccountViewModel::deleteButtonTitle() {
    return QStringLiteral("Move to Recently Deleted");
}
QString EditAccountViewModel::deleteMessage() {
    return QStringLiteral("You can restore it for 30 days.");
}
QString EditAccountViewModel::cancelTitle() {
    return QStringLiteral("Cancel");
}
QString EditAccountViewModel::saveTitle() {
    return QStringLiteral("Save");
}

} // namespace tallowin
