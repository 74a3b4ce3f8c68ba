// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/CodeTicker.h"
#include "app/StoreViewModel.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#ifndef Q_MOC_RUN
#include "capture/ImportedFile.h"
#include "capture/QRLoupe.h"
#include "core/Account.h"
#include "core/Bytes.h"

#include <QCoroTask>
#include <optional>
#include <string>
#include <vector>
#endif

namespace tallowin {

/// The sheet through which every new account enters: scanning a QR code off the screen or
/// from a picture, typing the setup key, pasting links, or importing a file (a backup, a
/// links file, a picture). Every way ends in the store's addDrafts or importAccounts; when
/// at least one account was added the result text goes to the list (`added`) and the sheet
/// closes, otherwise the text stays in the sheet as its message.
class AddAccountViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tallowin::QRLoupe* loupe READ loupe WRITE setLoupe NOTIFY loupeChanged)
    Q_PROPERTY(tallowin::CodeTicker* ticker READ ticker WRITE setTicker NOTIFY tickerChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    // Enter Key.
    Q_PROPERTY(QString issuer READ issuer WRITE setIssuer NOTIFY draftChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY draftChanged)
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY draftChanged)
    Q_PROPERTY(int algorithmIndex READ algorithmIndex WRITE setAlgorithmIndex NOTIFY draftChanged)
    Q_PROPERTY(int digitsIndex READ digitsIndex WRITE setDigitsIndex NOTIFY draftChanged)
    Q_PROPERTY(int periodIndex READ periodIndex WRITE setPeriodIndex NOTIFY draftChanged)
    Q_PROPERTY(QString keyHint READ keyHint NOTIFY draftChanged)
    Q_PROPERTY(bool keyDecodes READ keyDecodes NOTIFY draftChanged)
    Q_PROPERTY(QString previewCode READ previewCode NOTIFY previewChanged)
    Q_PROPERTY(bool canAddAccount READ canAddAccount NOTIFY draftChanged)
    // Paste Links.
    Q_PROPERTY(QString linksText READ linksText WRITE setLinksText NOTIFY linksChanged)
    Q_PROPERTY(QString linksButtonTitle READ linksButtonTitle NOTIFY linksChanged)
    Q_PROPERTY(bool canAddLinks READ canAddLinks NOTIFY linksChanged)
    // The backup's password prompt.
    Q_PROPERTY(bool askingBackupPassword READ askingBackupPassword NOTIFY pendingBackupChanged)
    Q_PROPERTY(QString backupPassword READ backupPassword WRITE setBackupPassword NOTIFY
                   backupPasswordChanged)
    Q_PROPERTY(
        bool importingFile READ importingFile WRITE setImportingFile NOTIFY importingFileChanged)
    // Fixed texts.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(QString importFileTitle READ importFileTitle CONSTANT)
    Q_PROPERTY(QString methodTitle READ methodTitle CONSTANT)
    Q_PROPERTY(QStringList modeTitles READ modeTitles CONSTANT)
    Q_PROPERTY(QString scanIntro READ scanIntro CONSTANT)
    Q_PROPERTY(QString scanScreenTitle READ scanScreenTitle CONSTANT)
    Q_PROPERTY(QString chooseImageTitle READ chooseImageTitle CONSTANT)
    Q_PROPERTY(QString scanFootnote READ scanFootnote CONSTANT)
    Q_PROPERTY(QString serviceTitle READ serviceTitle CONSTANT)
    Q_PROPERTY(QString servicePlaceholder READ servicePlaceholder CONSTANT)
    Q_PROPERTY(QString accountTitle READ accountTitle CONSTANT)
    Q_PROPERTY(QString accountPlaceholder READ accountPlaceholder CONSTANT)
    Q_PROPERTY(QString keyTitle READ keyTitle CONSTANT)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder CONSTANT)
    Q_PROPERTY(QString advancedTitle READ advancedTitle CONSTANT)
    Q_PROPERTY(QString algorithmTitle READ algorithmTitle CONSTANT)
    Q_PROPERTY(QStringList algorithmChoices READ algorithmChoices CONSTANT)
    Q_PROPERTY(QString digitsTitle READ digitsTitle CONSTANT)
    Q_PROPERTY(QStringList digitsChoices READ digitsChoices CONSTANT)
    Q_PROPERTY(QString periodTitle READ periodTitle CONSTANT)
    Q_PROPERTY(QStringList periodChoices READ periodChoices CONSTANT)
    Q_PROPERTY(QString previewTitle READ previewTitle CONSTANT)
    Q_PROPERTY(QString currentCodeTitle READ currentCodeTitle CONSTANT)
    Q_PROPERTY(QString addAccountTitle READ addAccountTitle CONSTANT)
    Q_PROPERTY(QString linksIntro READ linksIntro CONSTANT)
    Q_PROPERTY(QString backupPasswordTitle READ backupPasswordTitle CONSTANT)
    Q_PROPERTY(QString backupPasswordMessage READ backupPasswordMessage CONSTANT)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder CONSTANT)
    Q_PROPERTY(QString importTitle READ importTitle CONSTANT)

public:
    /// The segments, in this order.
    enum Mode { Scan, Manual, Links };
    Q_ENUM(Mode)

    explicit AddAccountViewModel(QObject* parent = nullptr);
    ~AddAccountViewModel() override;

    [[nodiscard]] QRLoupe* loupe() const { return loupe_; }
    void setLoupe(QRLoupe* loupe);
    [[nodiscard]] CodeTicker* ticker() const { return ticker_; }
    void setTicker(CodeTicker* ticker);
    /// Tests: where the preview's time comes from without a ticker.
    void setClock(const Clock& clock) { clock_ = &clock; }

    [[nodiscard]] int mode() const { return mode_; }
    void setMode(int mode);
    [[nodiscard]] QString message() const { return message_; }
    /// A file or a backup is being read.
    [[nodiscard]] bool working() const { return working_ > 0; }

    [[nodiscard]] QString issuer() const { return QString::fromStdString(draft_.issuer); }
    void setIssuer(const QString& issuer);
    [[nodiscard]] QString label() const { return QString::fromStdString(draft_.label); }
    void setLabel(const QString& label);
    [[nodiscard]] QString secret() const { return QString::fromStdString(draft_.secret); }
    void setSecret(const QString& secret);
    [[nodiscard]] int algorithmIndex() const;
    void setAlgorithmIndex(int index);
    [[nodiscard]] int digitsIndex() const;
    void setDigitsIndex(int index);
    [[nodiscard]] int periodIndex() const;
    void setPeriodIndex(int index);
    [[nodiscard]] const AccountDraft& draft() const { return draft_; }
    /// The red hint under a key that does not decode; empty otherwise.
    [[nodiscard]] QString keyHint() const;
    [[nodiscard]] bool keyDecodes() const;
    /// The current code of the typed key, grouped; empty while the key does not decode.
    [[nodiscard]] QString previewCode() const;
    [[nodiscard]] bool canAddAccount() const;

    [[nodiscard]] QString linksText() const { return linksText_; }
    void setLinksText(const QString& text);
    /// "Add Accounts" (no link), "Add 1 Account", "Add 2 Accounts".
    [[nodiscard]] QString linksButtonTitle() const;
    [[nodiscard]] bool canAddLinks() const { return linksCount_ > 0; }

    [[nodiscard]] bool askingBackupPassword() const { return pendingBackup_.has_value(); }
    [[nodiscard]] QString backupPassword() const { return backupPassword_; }
    void setBackupPassword(const QString& password);
    [[nodiscard]] bool importingFile() const { return importingFile_; }
    void setImportingFile(bool importing);

    /// "Scan the Screen": opens the loupe; its code goes to addScannedPayloads.
    Q_INVOKABLE void scanScreen();
    /// "Add Account" of Enter Key (also Return).
    Q_INVOKABLE void addManualAccount();
    /// The Paste Links button.
    Q_INVOKABLE void addLinks();
    /// A file picked in the chooser, or dropped on the sheet.
    Q_INVOKABLE void importFile(const QUrl& url);
    /// Files dropped on the sheet: the first local one is imported.
    Q_INVOKABLE void importDropped(const QList<QUrl>& urls);
    /// The prompt's "Import".
    Q_INVOKABLE void importPendingBackup();
    /// The prompt's "Cancel" (or its closing).
    Q_INVOKABLE void cancelBackup();
    /// Ctrl+V in Scan QR: a picture on the clipboard is read like a chosen image. False
    /// when the clipboard holds no picture.
    Q_INVOKABLE bool pasteImage();
    /// An otpauth:// link handed to the application: Paste Links, with the link filled in
    /// (added to what is there), never added without the user's confirmation.
    Q_INVOKABLE void openLink(const QString& link);

    void addScannedPayloads(const std::vector<std::string>& payloads);
    /// Reads a picture as "Choose Image…" does.
    void readPicture(const QImage& image);
    /// Finishes once the file has been read and handled (tests await it).
    QCoro::Task<> importFileTask(std::filesystem::path path);
    QCoro::Task<> importPendingBackupTask();
    void showResult(long addedCount, long existing, long unreadable);

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString cancelTitle();
    [[nodiscard]] static QString importFileTitle();
    [[nodiscard]] static QString methodTitle();
    [[nodiscard]] static QStringList modeTitles();
    [[nodiscard]] static QString scanIntro();
    [[nodiscard]] static QString scanScreenTitle();
    [[nodiscard]] static QString chooseImageTitle();
    [[nodiscard]] static QString scanFootnote();
    [[nodiscard]] static QString serviceTitle();
    [[nodiscard]] static QString servicePlaceholder();
    [[nodiscard]] static QString accountTitle();
    [[nodiscard]] static QString accountPlaceholder();
    [[nodiscard]] static QString keyTitle();
    [[nodiscard]] static QString keyPlaceholder();
    [[nodiscard]] static QString advancedTitle();
    [[nodiscard]] static QString algorithmTitle();
    [[nodiscard]] static QStringList algorithmChoices();
    [[nodiscard]] static QString digitsTitle();
    [[nodiscard]] static QStringList digitsChoices();
    [[nodiscard]] static QString periodTitle();
    [[nodiscard]] static QStringList periodChoices();
    [[nodiscard]] static QString previewTitle();
    [[nodiscard]] static QString currentCodeTitle();
    [[nodiscard]] static QString addAccountTitle();
    [[nodiscard]] static QString linksIntro();
    [[nodiscard]] static QString backupPasswordTitle();
    [[nodiscard]] static QString backupPasswordMessage();
    [[nodiscard]] static QString passwordPlaceholder();
    [[nodiscard]] static QString importTitle();

signals:
    void loupeChanged();
    void tickerChanged();
    void modeChanged();
    void messageChanged();
    void workingChanged();
    void draftChanged();
    void previewChanged();
    void linksChanged();
    void pendingBackupChanged();
    void backupPasswordChanged();
    void importingFileChanged();
    /// At least one account was added: the list shows `text`, the sheet closes.
    void added(const QString& text);
    /// The sheet closes.
    void closeRequested();

private:
    void setMessage(const QString& message);
    void setMessage(std::string_view message) {
        setMessage(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    }
    void addDraftsAndShow(const std::vector<AccountDraft>& drafts, long unreadable);
    void handleFile(ImportedFile file);
    void changeWorking(int by);
    [[nodiscard]] Date now() const;

    QPointer<QRLoupe> loupe_;
    QPointer<CodeTicker> ticker_;
    const Clock* clock_;
    int mode_ = Scan;
    AccountDraft draft_;
    QString linksText_;
    int linksCount_ = 0;
    QString message_;
    bool importingFile_ = false;
    std::optional<Bytes> pendingBackup_;
    QString backupPassword_;
    int working_ = 0;
};

} // namespace tallowin
