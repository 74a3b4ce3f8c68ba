// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AddAccountViewModel.h"

#include "capture/AddResultText.h"
#include "capture/QRDecoder.h"
#include "core/Base32.h"
#include "core/OTPAuthLink.h"
#include "core/Totp.h"
#include "core/VaultError.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <openssl/crypto.h>
#include <qcoro/qcorofuture.h>

namespace tallowin {
namespace {

// These lists are in the same order as algorithmChoices, digitsChoices and periodChoices, so a
// picker's index selects the matching value.
constexpr std::array kAlgorithms{OTPAlgorithm::sha1, OTPAlgorithm::sha256, OTPAlgorithm::sha512};
constexpr std::array<std::int64_t, 3> kDigits{6, 7, 8};
constexpr std::array<std::int64_t, 2> kPeriods{30, 60};

// detach gives this string its own buffer, so overwriting it does not change other QStrings that
// shared the data. size() counts UTF-16 units, so the byte count is size() times sizeof(QChar).
void wipe(QString& text) {
    if (!text.isEmpty()) {
        text.detach();
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// A value that is not in the list maps to index 0. For example, 9 digits shows as the first
// choice, "6".
template <typename Array, typename Value> int indexIn(const Array& values, Value value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? 0 : static_cast<int>(it - values.begin());
}

bool startsWithMigration(const std::string& payload) {
    constexpr std::string_view prefix = "otpauth-migration://";
    if (payload.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = payload[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

AddAccountViewModel::AddAccountViewModel(QObject* parent)
    : StoreViewModel(parent), clock_(&systemClock()) {}

// The typed password and any backup bytes still waiting for their password are overwritten before
// the memory is freed.
AddAccountViewModel::~AddAccountViewModel() {
    wipe(backupPassword_);
    if (pendingBackup_) {
        OPENSSL_cleanse(pendingBackup_->data(), pendingBackup_->size());
    }
}

void AddAccountViewModel::setLoupe(QRLoupe* loupe) {
    if (loupe_ != loupe) {
        loupe_ = loupe;
        emit loupeChanged();
    }
}

// The preview code is re-read on every tick of the new ticker. previewChanged is also emitted at
// once, because the instant now comes from a different source.
void AddAccountViewModel::setTicker(CodeTicker* ticker) {
    if (ticker_ == ticker) {
        return;
    }
    if (ticker_) {
        disconnect(ticker_, nullptr, this, nullptr);
    }
    ticker_ = ticker;
    if (ticker_) {
        connect(ticker_, &CodeTicker::ticked, this, &AddAccountViewModel::previewChanged);
    }
    emit tickerChanged();
    emit previewChanged();
}

Date AddAccountViewModel::now() const {
    return ticker_ ? ticker_->now() : clock_->now();
}

void AddAccountViewModel::setMode(int mode) {
    // Out-of-range modes are clamped, not rejected: a mode above Links becomes Links, and one
    // below Scan becomes Scan.
    mode = std::clamp(mode, static_cast<int>(Scan), static_cast<int>(Links));
    if (mode_ != mode) {
        mode_ = mode; // the message stays: it is replaced only by the next result
        emit modeChanged();
    }
}

void AddAccountViewModel::setMessage(const QString& message) {
    if (message_ != message) {
        message_ = message;
        emit messageChanged();
    }
}

// Overlapping tasks add and subtract from one counter. workingChanged is emitted only when
// working() changes value, not on every change of the count.
void AddAccountViewModel::changeWorking(int by) {
    const bool before = working();
    working_ += by;
    if (working() != before) {
        emit workingChanged();
    }
}

// Enter Key ---------------------------------------------------------------------------------

void AddAccountViewModel::setIssuer(const QString& issuer) {
    // The field is compared after conversion to UTF-8, so setting the same text again emits
    // nothing.
    if (issuer.toStdString() != draft_.issuer) {
        draft_.issuer = issuer.toStdString();
        emit draftChanged();
    }
}

void AddAccountViewModel::setLabel(const QString& label) {
    if (label.toStdString() != draft_.label) {
        draft_.label = label.toStdString();
        emit draftChanged();
    }
}

void AddAccountViewModel::setSecret(const QString& secret) {
    // Kept exactly as typed; the account normalises it when it is made.
    if (secret.toStdString() != draft_.secret) {
        draft_.secret = secret.toStdString();
        emit draftChanged();
        // The preview depends on the secret, so it is re-read along with the draft.
        emit previewChanged();
    }
}

int AddAccountViewModel::algorithmIndex() const {
    return indexIn(kAlgorithms, draft_.algorithm);
}

// An index outside the list, or the value already chosen, leaves the draft unchanged and emits
// nothing.
void AddAccountViewModel::setAlgorithmIndex(int index) {
    if (index >= 0 && index < static_cast<int>(kAlgorithms.size()) &&
        kAlgorithms[static_cast<std::size_t>(index)] != draft_.algorithm) {
        draft_.algorithm = kAlgorithms[static_cast<std::size_t>(index)];
        emit draftChanged();
        emit previewChanged();
    }
}

int AddAccountViewModel::digitsIndex() const {
    return indexIn(kDigits, draft_.digits);
}

void AddAccountViewModel::setDigitsIndex(int index) {
    if (index >= 0 && index < static_cast<int>(kDigits.size()) &&
        kDigits[static_cast<std::size_t>(index)] != draft_.digits) {
        draft_.digits = kDigits[static_cast<std::size_t>(index)];
        emit draftChanged();
        emit previewChanged();
    }
}

int AddAccountViewModel::periodIndex() const {
    return indexIn(kPeriods, draft_.period);
}

void AddAccountViewModel::setPeriodIndex(int index) {
    if (index >= 0 && index < static_cast<int>(kPeriods.size()) &&
        kPeriods[static_cast<std::size_t>(index)] != draft_.period) {
        draft_.period = kPeriods[static_cast<std::size_t>(index)];
        emit draftChanged();
        emit previewChanged();
    }
}

bool AddAccountViewModel::keyDecodes() const {
    return base32Decode(draft_.secret).has_value();
}

// The hint is empty for an empty key or for a key that decodes, and appears only for a non-empty
// key that does not decode.
QString AddAccountViewModel::keyHint() const {
    if (draft_.secret.empty() || keyDecodes()) {
        return {};
    }
    return QStringLiteral(
        "The setup key should only contain letters A\u2013Z and digits 2\u20137.");
}

// Empty while the key does not decode. Otherwise it is the draft's code at the displayed instant,
// grouped for reading.
QString AddAccountViewModel::previewCode() const {
    const std::optional<Bytes> key = base32Decode(draft_.secret);
    if (!key) {
        return {};
    }
    // The whole number of periods since 1970 (times before count as 1970).
    const std::uint64_t counter = totpCounter(draft_.period, now());
    const std::string code = totpCode(*key, counter, draft_.algorithm, draft_.digits);
    return QString::fromStdString(groupedCode(code));
}

bool AddAccountViewModel::canAddAccount() const {
    // The raw texts: a label of only spaces counts as given.
    return keyDecodes() && (!draft_.issuer.empty() || !draft_.label.empty());
}

void AddAccountViewModel::addManualAccount() {
    if (canAddAccount()) {
        // A single draft with no unreadable items, through the same path as the other methods, so
        // a duplicate reports as already present.
        addDraftsAndShow({draft_}, 0);
    }
}

// Paste Links -------------------------------------------------------------------------------

void AddAccountViewModel::setLinksText(const QString& text) {
    if (text == linksText_) {
        return;
    }
    // The whole text is parsed on every change, so the button's count always matches what addLinks
    // would find.
    linksText_ = text;
    linksCount_ = static_cast<int>(parseOTPAuthLinks(text.toStdString()).drafts.size());
    emit linksChanged();
}

// For example, a count of 1 gives "Add 1 Account" and 3 gives "Add 3 Accounts".
QString AddAccountViewModel::linksButtonTitle() const {
    if (linksCount_ == 0) {
        return QStringLiteral("Add Accounts");
    }
    return QStringLiteral("Add %1 Account%2")
        .arg(QString::number(linksCount_), linksCount_ == 1 ? QString() : QStringLiteral("s"));
}

void AddAccountViewModel::addLinks() {
    // The text is parsed again at the moment of adding, and each link that did not parse counts as
    // unreadable in the result.
    const ParsedOTPAuthLinks parsed = parseOTPAuthLinks(linksText_.toStdString());
    addDraftsAndShow(parsed.drafts, static_cast<long>(parsed.failures));
}

// This switches to the links mode. A blank field is replaced by the link. Otherwise the link is
// appended on a new line, unless the text already contains it: "a" plus link "b" gives "a\nb", and
// "a\n" plus "b" gives "a\nb" too.
void AddAccountViewModel::openLink(const QString& link) {
    setMode(Links);
    const QString trimmed = link.trimmed();
    if (linksText_.trimmed().isEmpty()) {
        setLinksText(trimmed);
    } else if (!linksText_.contains(trimmed)) {
        setLinksText(linksText_ +
                     (linksText_.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) +
                     trimmed);
    }
}

// Results -----------------------------------------------------------------------------------

void AddAccountViewModel::addDraftsAndShow(const std::vector<AccountDraft>& drafts,
                                           long unreadable) {
    VaultStore* vault = store();
    // Without a store nothing is added and no message is shown.
    if (!vault) {
        return;
    }
    AddResult result;
    try {
        result = vault->addDrafts(drafts);
    } catch (const std::exception& error) {
        setMessage(QString::fromUtf8(error.what())); // over the account limits; nothing added
        return;
    }
    showResult(result.added, result.alreadyPresent, unreadable);
}

// When at least one account was added, the text goes out with added and the sheet asks to close.
// Otherwise, for example 0 added and 2 already present, the text stays on the sheet as its
// message.
void AddAccountViewModel::showResult(long addedCount, long existing, long unreadable) {
    const QString text = QString::fromStdString(addResultText(addedCount, existing, unreadable));
    if (addedCount >= 1) {
        emit added(text);
        emit closeRequested();
        return;
    }
    setMessage(text);
}

// Scanning ----------------------------------------------------------------------------------

void AddAccountViewModel::scanScreen() {
    if (!loupe_) {
        return;
    }
    // The callback may come after this view-model is destroyed, so it checks a guarded pointer
    // before using it.
    QPointer<AddAccountViewModel> self(this);
    loupe_->start([self](const std::string& payload) {
        if (self) {
            self->addScannedPayloads({payload});
        }
    });
}

void AddAccountViewModel::addScannedPayloads(const std::vector<std::string>& payloads) {
    // A single migration payload rejects the whole batch.
    if (std::any_of(payloads.begin(), payloads.end(), startsWithMigration)) {
        setMessage(kMigrationCodeMessage);
        return; // nothing is added, not even the other codes
    }
    // The payloads are joined one per line, so the link parser reads them as a pasted list.
    std::string joined;
    for (const std::string& payload : payloads) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += payload;
    }
    const ParsedOTPAuthLinks parsed = parseOTPAuthLinks(joined);
    // Payloads that give no draft at all get their own message. When some parse, the others count
    // as unreadable.
    if (parsed.drafts.empty()) {
        setMessage(kNotASetupCodeMessage);
        return;
    }
    addDraftsAndShow(parsed.drafts, static_cast<long>(parsed.failures));
}

void AddAccountViewModel::readPicture(const QImage& image) {
    const std::vector<std::string> payloads = QRDecoder::payloads(image);
    if (payloads.empty()) {
        setMessage(kNoAccountsInFileMessage);
        return;
    }
    addScannedPayloads(payloads);
}

// Returns whether the clipboard held an image. False leaves the paste for the caller to handle.
bool AddAccountViewModel::pasteImage() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasImage()) {
        return false;
    }
    readPicture(qvariant_cast<QImage>(data->imageData()));
    return true;
}

// Files -------------------------------------------------------------------------------------

void AddAccountViewModel::setImportingFile(bool importing) {
    if (importingFile_ != importing) {
        importingFile_ = importing;
        emit importingFileChanged();
    }
}

void AddAccountViewModel::importFile(const QUrl& url) {
    // The chooser has closed either way, so the importing flag is reset before anything else.
    setImportingFile(false);
    if (!url.isLocalFile()) {
        return; // a chooser that was cancelled or failed does nothing
    }
    QCoro::Task<> task = importFileTask(url.toLocalFile().toStdString());
}

// Only the first local file among the dropped URLs is imported, and the others are ignored.
void AddAccountViewModel::importDropped(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            importFile(url);
            return;
        }
    }
}

// path is taken by value, so it lives in the coroutine's frame across the wait. The file is read
// on a pool thread. If the view-model is destroyed during the wait, the coroutine returns without
// touching it.
QCoro::Task<> AddAccountViewModel::importFileTask(std::filesystem::path path) {
    QPointer<AddAccountViewModel> self(this);
    changeWorking(1);
    // Reading and decoding may take a while (a large picture, a slow folder).
    QFuture<ImportedFile> reading = QtConcurrent::run([path] { return readImportedFile(path); });
    ImportedFile file = co_await reading;
    if (!self) {
        co_return;
    }
    changeWorking(-1);
    handleFile(std::move(file));
}

void AddAccountViewModel::handleFile(ImportedFile file) {
    switch (file.kind) {
    case ImportedFile::unreadable:
        setMessage(kUnreadableFileMessage);
        return;
    // A backup needs its password first. Bytes already waiting are overwritten before the new ones
    // replace them.
    case ImportedFile::backup:
        if (pendingBackup_) {
            OPENSSL_cleanse(pendingBackup_->data(), pendingBackup_->size());
        }
        pendingBackup_ = std::move(file.bytes);
        emit pendingBackupChanged();
        return;
    case ImportedFile::links: {
        // A text file is parsed as pasted links, and its unreadable lines are counted.
        const ParsedOTPAuthLinks parsed = parseOTPAuthLinks(file.text);
        addDraftsAndShow(parsed.drafts, static_cast<long>(parsed.failures));
        return;
    }
    case ImportedFile::codes:
        // Decoded QR payloads take the scan path, so a migration code is rejected here as well.
        addScannedPayloads(file.payloads);
        return;
    case ImportedFile::nothing:
        setMessage(kNoAccountsInFileMessage);
        return;
    }
}

// The backup's password -----------------------------------------------------------------------

void AddAccountViewModel::setBackupPassword(const QString& password) {
    // The old password is overwritten before the new text takes its place.
    if (backupPassword_ != password) {
        wipe(backupPassword_);
        backupPassword_ = password;
        emit backupPasswordChanged();
    }
}

// The password is always wiped and its change signalled. The backup bytes, if any, are overwritten
// and dropped.
void AddAccountViewModel::cancelBackup() {
    wipe(backupPassword_);
    emit backupPasswordChanged();
    if (pendingBackup_) {
        OPENSSL_cleanse(pendingBackup_->data(), pendingBackup_->size());
        pendingBackup_.reset();
        emit pendingBackupChanged();
    }
}

void AddAccountViewModel::importPendingBackup() {
    QCoro::Task<> task = importPendingBackupTask();
}

QCoro::Task<> AddAccountViewModel::importPendingBackupTask() {
    VaultStore* vault = store();
    if (!pendingBackup_ || !vault) {
        co_return; // a second "Import" while the first one waits does nothing
    }
    // The prompt's state is cleared before the wait.
    Bytes bytes = std::move(*pendingBackup_);
    pendingBackup_.reset();
    // The password is copied to a local string for opening, and the property is wiped at once.
    std::string password = backupPassword_.toStdString();
    wipe(backupPassword_);
    emit backupPasswordChanged();
    emit pendingBackupChanged();

    QPointer<AddAccountViewModel> self(this);
    QPointer<VaultStore> guardedStore(vault);
    // The working count rises before the wait. If this object is gone afterwards, the coroutine
    // returns without the matching decrement.
    changeWorking(1);
    std::optional<std::vector<Account>> accounts;
    QString failure;
    try {
        QCoro::Task<std::vector<Account>> opening =
            vault->openBackup(std::move(bytes), std::move(password));
        accounts = co_await opening;
    } catch (const VaultError& error) {
        failure = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The local copy of the password is overwritten whether the opening succeeded or failed.
    OPENSSL_cleanse(password.data(), password.size());
    if (!self) {
        co_return;
    }
    changeWorking(-1);
    if (!accounts) {
        setMessage(failure);
        co_return;
    }
    // The store may be destroyed during the wait, so its guarded pointer is checked before the
    // accounts are imported.
    if (!guardedStore) {
        co_return;
    }
    AddResult result;
    try {
        result = guardedStore->importAccounts(*accounts);
    } catch (const std::exception& error) {
        setMessage(QString::fromUtf8(error.what()));
        co_return;
    }
    // A backup has no unreadable items of its own, so that count is always 0.
    showResult(result.added, result.alreadyPresent, 0);
}

// Texts -------------------------------------------------------------------------------------

QString AddAccountViewModel::title() {
    return QStringLiteral("Add Account");
}
QString AddAccountViewModel::cancelTitle() {
    return QStringLiteral("Cancel");
}
QString AddAccountViewModel::importFileTitle() {
    return QStringLiteral("Import File…");
}
QString AddAccountViewModel::methodTitle() {
    return QStringLiteral("Method");
}
QStringList AddAccountViewModel::modeTitles() {
    return {QStringLiteral("Scan QR"), QStringLiteral("Enter Key"), QStringLiteral("Paste Links")};
}
QString AddAccountViewModel::scanIntro() {
    return QStringLiteral("Open the scanner and drag it over the website's QR code. Only the "
                          "code inside the scanner is read.");
}
QString AddAccountViewModel::scanScreenTitle() {
    return QStringLiteral("Scan the Screen");
}
QString AddAccountViewModel::chooseImageTitle() {
    return QStringLiteral("Choose Image…");
}
QString AddAccountViewModel::scanFootnote() {
    return QStringLiteral("The first scan asks for Screen Recording permission. Only the area "
                          "around the scanner is looked at, and nothing is kept.");
}
QString AddAccountViewModel::serviceTitle() {
    return QStringLiteral("Service");
}
QString AddAccountViewModel::servicePlaceholder() {
    return QStringLiteral("e.g. GitHub");
}
QString AddAccountViewModel::accountTitle() {
    return QStringLiteral("Account");
}
QString AddAccountViewModel::accountPlaceholder() {
    return QStringLiteral("e.g. you@example.com");
}
QString AddAccountViewModel::keyTitle() {
    return QStringLiteral("Setup key");
}
QString AddAccountViewModel::keyPlaceholder() {
    return QStringLiteral("e.g. JBSW Y3DP EHPK 3PXP");
}
QString AddAccountViewModel::advancedTitle() {
    return QStringLiteral("Advanced");
}
QString AddAccountViewModel::algorithmTitle() {
    return QStringLiteral("Algorithm");
}
// Same order as kAlgorithms, so the chosen index maps directly to the algorithm.
QStringList AddAccountViewModel::algorithmChoices() {
    return {QStringLiteral("SHA1"), QStringLiteral("SHA256"), QStringLiteral("SHA512")};
}
QString AddAccountViewModel::digitsTitle() {
    return QStringLiteral("Digits");
}
// Same order as kDigits: index 0 is 6 digits.
QStringList AddAccountViewModel::digitsChoices() {
    return {QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
}
QString AddAccountViewModel::periodTitle() {
    return QStringLiteral("Period");
}
// Same order as kPeriods: index 0 is 30 seconds.
QStringList AddAccountViewModel::periodChoices() {
    return {QStringLiteral("30 seconds"), QStringLiteral("60 seconds")};
}
QString AddAccountViewModel::previewTitle() {
    return QStringLiteral("Preview");
}
QString AddAccountViewModel::currentCodeTitle() {
    return QStringLiteral("Current code");
}
QString AddAccountViewModel::addAccountTitle() {
    return QStringLiteral("Add Account");
}
QString AddAccountViewModel::linksIntro() {
    return QStringLiteral(
        "Paste one or more otpauth:// links, one per line, such as an exported list.");
}
QString AddAccountViewModel::backupPasswordTitle() {
    return QStringLiteral("Backup Password");
}
QString AddAccountViewModel::backupPasswordMessage() {
    return QStringLiteral("Enter the password this backup was exported with.");
}
QString AddAccountViewModel::passwordPlaceholder() {
    return QStringLiteral("Password");
}
QString AddAccountViewModel::importTitle() {
    return QStringLiteral("Import");
}

} // namespace tallowin
