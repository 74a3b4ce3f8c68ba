// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/PasswordPrompt.h"
#include "core/Biometrics.h"
#include "core/KeychainItems.h"
#include "vault/DefaultEnvironment.h"
#include "vault/VaultStore.h"

#include <QCoroTask>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace tallowin {

/// What a command works with: its arguments, the password source, the output streams, and
/// the one vault store of the process, driven exactly as the application drives it.
class CommandContext {
public:
    CommandContext(ParsedArguments arguments, PasswordPrompt prompt, std::ostream& out,
                   std::ostream& err);
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    [[nodiscard]] const ParsedArguments& arguments() const { return arguments_; }
    [[nodiscard]] PasswordPrompt& prompt() { return prompt_; }
    [[nodiscard]] std::ostream& out() { return out_; }
    [[nodiscard]] std::ostream& err() { return err_; }

    /// The production environment (made on first use).
    [[nodiscard]] VaultStoreEnvironment& environment();
    /// The store (made on first use, not yet started).
    [[nodiscard]] VaultStore& store();
    [[nodiscard]] SharedDefaults& defaults();
    [[nodiscard]] Date now() const;

    /// Finds the sync folder (waiting as long as the application does at start-up) and starts
    /// the store, which unlocks quietly when a valid unlock session exists.
    QCoro::Task<> open();

    /// open(), then, unless the unlock session already unlocked it, asks for the master
    /// password and unlocks. A vault that exists only in the sync folder is joined this way.
    /// With passwords from standard input the master password is read also when the session
    /// unlocked the vault (and checked), so that a script's lines never depend on a session.
    /// Throws CommandError before asking when the vault file can't be read, and with the
    /// store's message when unlocking fails or the vault's accounts couldn't be read.
    QCoro::Task<> requireUnlocked();

    /// open(), then asks for the master password and unlocks, also when the session already
    /// unlocked the vault (which writes a fresh session). Throws CommandError when there is
    /// no vault to unlock or the store refuses the password.
    QCoro::Task<> unlockWithPassword();

    /// The master password typed in this run to unlock, if it was.
    [[nodiscard]] const std::optional<std::string>& typedPassword() const { return typedPassword_; }
    /// Keeps the unlock session that a password unlock in this run wrote (`init`, `unlock`);
    /// otherwise it is removed when the command ends, so one-off commands leave none behind.
    void keepSession() { keepSession_ = true; }

    /// Waits until the sync pass that an edit started has written the vault (locally and to
    /// the sync folder). Call it before reporting a change as made. Throws CommandError
    /// "Nothing was saved to …" naming the local vault file when that wasn't written; when
    /// only the sync folder's copy wasn't, the change is made and lateFailure() tells it.
    QCoro::Task<> saveChanges();

    /// "Saved on this device only; … wasn't written: …" after a change that reached only the
    /// local copy: shown after the command's output, with exit status 1.
    [[nodiscard]] const std::optional<std::string>& lateFailure() const { return lateFailure_; }

    /// The sync status line after a pass, in the command line's words: a sync folder that is
    /// set but missing is "Sync folder … isn't available".
    [[nodiscard]] std::string syncLine();

    /// Stops reacting to the sync folder, lets a running pass finish, and drops a one-off
    /// unlock session. Called once when the command ends, whatever its outcome.
    QCoro::Task<> close();

private:
    /// Throws CommandError when the local vault file is there but can't be read.
    void requireReadableVaultFile();
    /// Throws CommandError with the store's message when the last pass failed before it
    /// read the vault's accounts (they would show as none).
    void requireAccountsRead() const;

    ParsedArguments arguments_;
    PasswordPrompt prompt_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<DefaultVaultStoreEnvironment> environment_;
    std::unique_ptr<VaultStore> store_;
    bool opened_ = false;
    bool keepSession_ = false;
    bool wroteSession_ = false; ///< a password unlock in this run wrote an unlock session
    int publishedLists_ = 0;    ///< how often the store published its account list
    std::optional<std::string> typedPassword_;
    std::optional<std::string> lateFailure_;
};

} // namespace tallowin
