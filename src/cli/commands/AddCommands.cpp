// SPDX-License-Identifier: GPL-3.0-or-later
// add and import: accounts into the vault, through the same store operations and with the
// same result texts as the add-account sheet and the import of files opened with the
// application.
#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/ResultTexts.h"
#include "cli/TerminalText.h"
#include "core/Base32.h"
#include "core/FileIO.h"
#include "core/JSONMembers.h"
#include "core/OTPAuthLink.h"
#include "core/PercentEncoding.h"
#include "core/Unicode.h"
#include "core/VaultError.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <openssl/crypto.h>
#include <ostream>

namespace tallowin {

namespace {

// A positional argument that is exactly "-" stands for standard input, in both add and import.
constexpr std::string_view kStandardInput = "-";
// As the store reads a file of setup links.
constexpr std::size_t kMaxLinksBytes = 16u << 20;

constexpr std::string_view kInvalidKey =
    "The setup key should only contain letters A\u2013Z and digits 2\u20137.";

// Reads --name as a whole decimal integer that must be one of `allowed`; without the option,
// `fallback` is returned. from_chars must use up the entire text, so "6x", " 6" or "+6" is
// refused. The error lists the choices, e.g. "--digits must be one of 6, 7, 8".
std::int64_t choice(const ParsedArguments& arguments, std::string_view name,
                    std::initializer_list<std::int64_t> allowed, std::int64_t fallback) {
    const std::optional<std::string> text = arguments.value(name);
    if (!text) {
        return fallback;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    const bool parsed = error == std::errc() && end == text->data() + text->size();
    if (!parsed || std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        std::string list;
        for (const std::int64_t option : allowed) {
            // The first option gets no leading comma.
            list += (list.empty() ? "" : ", ") + std::to_string(option);
        }
        throw UsageError("--" + std::string(name) + " must be one of " + list);
    }
    return value;
}

// The draft of the "Enter Key" form, with the same choices and checks; the key is given.
AccountDraft manualDraft(const ParsedArguments& arguments, std::string secret) {
    AccountDraft draft;
    draft.issuer = arguments.value("issuer").value_or("");
    draft.label = arguments.value("label").value_or("");
    draft.secret = std::move(secret);
    // The decoded key is only tested, then dropped. On each refusal here the secret is wiped
    // before throwing.
    if (!base32Decode(draft.secret)) {
        wipeText(draft.secret);
        throw UsageError(std::string(kInvalidKey));
    }
    // At least one of issuer and label is required; an empty value counts as absent.
    if (draft.issuer.empty() && draft.label.empty()) {
        wipeText(draft.secret);
        throw UsageError("give the service (--issuer), the account name (--label), or both");
    }
    // Matched case-insensitively through toUpper, so "sha256" is accepted. Without the option, the
    // draft keeps its own default algorithm.
    if (const std::optional<std::string> algorithm = arguments.value("algorithm")) {
        const std::string name = toUpper(*algorithm);
        if (name == "SHA1") {
            draft.algorithm = OTPAlgorithm::sha1;
        } else if (name == "SHA256") {
            draft.algorithm = OTPAlgorithm::sha256;
        } else if (name == "SHA512") {
            draft.algorithm = OTPAlgorithm::sha512;
        } else {
            throw UsageError("--algorithm must be one of SHA1, SHA256, SHA512");
        }
    }
    // Digits and period are checked after the key and names, so those errors are reported first.
    draft.digits = choice(arguments, "digits", {6, 7, 8}, 6);
    draft.period = choice(arguments, "period", {30, 60}, 30);
    return draft;
}

// Success when something was added, or when everything given is already there; the text goes
// to standard output then, and to standard error otherwise.
int reportAddResult(CommandContext& context, const std::string& text, int added, int existing,
                    int unreadable) {
    // Exit status 0 when anything was added, or when nothing was new but something was already
    // present and nothing was unreadable. For example, (0, 2, 0) succeeds, while (0, 2, 1) and (0,
    // 0, 0) return 1.
    if (added >= 1 || (existing >= 1 && unreadable == 0)) {
        context.out() << text << "\n";
        return 0;
    }
    context.err() << text << "\n";
    return 1;
}

// Clears each draft's secret in place; the drafts themselves stay in the vector.
void wipeDrafts(std::vector<AccountDraft>& drafts) {
    for (AccountDraft& draft : drafts) {
        wipeText(draft.secret);
    }
}

// The links given: each argument, and for "-" each line of standard input, must be one.
// Those that aren't are named (never shown: a link holds its setup key) and counted.
struct GivenLinks {
    // Drafts parsed from the links that read, in the order given.
    std::vector<AccountDraft> drafts;
    // Items that didn't start as a link or failed to parse.
    int unreadable = 0;
};

// Whether the text, after white space, begins with "otpauth://" in any letter case (read
// without copying the text, which holds a setup key).
bool startsAsLink(std::string_view text) {
    constexpr std::string_view kScheme = "otpauth://";
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text.size() - first < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = text[first + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) {
            return false;
        }
    }
    return true;
}

// Appends a draft, or on OTPAuthError counts the item and reports where it was with the error's
// message, never the text itself. Other exceptions pass through to the caller.
void readLink(GivenLinks& links, std::string_view text, const std::string& where,
              std::ostream& err) {
    try {
        // Only what starts as a link is read as one ("otpauth:totp/…" is not a link at all).
        if (!startsAsLink(text)) {
            // Thrown here so that a non-link takes the same counting and reporting path as a link
            // that fails to parse.
            throw OTPAuthError(OTPAuthError::notOTPAuth);
        }
        links.drafts.push_back(parseOTPAuthLink(text));
    } catch (const OTPAuthError& error) {
        ++links.unreadable;
        err << where << ": " << terminalSafe(error.message()) << "\n";
    }
}

// Walks the positionals in order. A plain argument is read as one link, and "-" is replaced by
// each non-blank line of standard input. Positions count from 1 and include the "-" itself.
GivenLinks readGivenLinks(CommandContext& context) {
    GivenLinks links;
    std::size_t position = 0;
    for (const std::string& argument : context.arguments().positional) {
        ++position;
        if (argument != kStandardInput) {
            readLink(links, argument, "Argument " + std::to_string(position), context.err());
            continue;
        }
        std::string line;
        std::size_t lineNumber = 0;
        std::size_t total = 0;
        while (readSecretLine(context.prompt().input(), line)) {
            ++lineNumber;
            // Each line counts one extra byte for its line break, so a 99-byte line adds 100.
            // Going past 16 MiB wipes the current line and every draft read so far before
            // throwing.
            total += line.size() + 1;
            if (total > kMaxLinksBytes) {
                wipeText(line);
                wipeDrafts(links.drafts);
                throw CommandError("Standard input holds more than " +
                                   std::to_string(kMaxLinksBytes >> 20) + " MiB of links.");
            }
            // Lines holding only spaces, tabs or CRs are skipped and not counted as unreadable,
            // but they still advance the line number.
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                readLink(links, line, "Line " + std::to_string(lineNumber) + " of standard input",
                         context.err());
            }
        }
        // Wipes whatever the buffer still holds once the input has ended.
        wipeText(line);
    }
    return links;
}

// All usage errors are thrown before requireUnlocked, so a wrong invocation never asks for a
// password. Afterwards either one manual draft or the given links go to the store, and the result
// is printed only after saving.
QCoro::Task<int> runAdd(CommandContext& context) {
    const ParsedArguments& arguments = context.arguments();
    // Any key option, or any option of the manual form, selects the manual form; links can't be
    // given with it.
    const bool keyGiven = arguments.has("secret") || arguments.has("secret-stdin");
    const bool manual = keyGiven || arguments.has("issuer") || arguments.has("label") ||
                        arguments.has("algorithm") || arguments.has("digits") ||
                        arguments.has("period");
    if (manual && !arguments.positional.empty()) {
        throw UsageError("give either links or --secret with its options, not both");
    }
    if (!manual && arguments.positional.empty()) {
        throw UsageError("give otpauth:// links, - to read them from standard input, or "
                         "--secret-stdin with --issuer or --label");
    }
    if (manual && !keyGiven) {
        throw UsageError("--secret-stdin (or --secret) is missing");
    }
    if (arguments.has("secret") && arguments.has("secret-stdin")) {
        throw UsageError("give --secret or --secret-stdin, not both");
    }
    if (std::count(arguments.positional.begin(), arguments.positional.end(), kStandardInput) > 1) {
        throw UsageError("- can be given once");
    }
    // A key given with --secret is already known, so the full draft checks run before unlocking.
    // With --secret-stdin the key only arrives after the password lines, so its checks wait.
    if (arguments.has("secret")) {
        (void)manualDraft(arguments, *arguments.value("secret")); // usage errors before unlocking
    }

    // The passwords come first on standard input, then the key or the links.
    co_await context.requireUnlocked();
    std::vector<AccountDraft> drafts;
    int unreadable = 0;
    if (manual) {
        std::string secret;
        if (arguments.has("secret-stdin")) {
            // Reads the line right after the password lines; if standard input has ended, there is
            // no key.
            if (!readSecretLine(context.prompt().input(), secret)) {
                throw CommandError("No setup key on standard input.");
            }
        } else {
            secret = *arguments.value("secret");
        }
        drafts.push_back(manualDraft(arguments, std::move(secret)));
    } else {
        GivenLinks links = readGivenLinks(context);
        drafts = std::move(links.drafts);
        unreadable = links.unreadable;
    }

    // Secrets are wiped as soon as the store has been given the drafts, before the save is
    // awaited.
    const AddResult result = context.store().addDrafts(drafts);
    wipeDrafts(drafts);
    // Added only once it is on disk.
    if (result.added > 0) {
        // The result text is built and printed only after this await returns. When nothing was
        // added, nothing is saved.
        co_await context.saveChanges();
    }
    co_return reportAddResult(context,
                              addResultText(result.added, result.alreadyPresent, unreadable),
                              result.added, result.alreadyPresent, unreadable);
}

// A file that starts as an envelope does is a backup, damaged or not; anything else is read
// as text holding setup links.
bool looksLikeEnvelope(const Bytes& bytes) {
    // Looks only at the first 4,096 bytes. The first non-blank byte must be '{', and at least one
    // quoted envelope member name must appear; a brace-led text without any of them is read as
    // links.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                std::min<std::size_t>(bytes.size(), 4096));
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') {
        return false;
    }
    for (const std::string_view member :
         {"\"format\"", "\"version\"", "\"keyID\"", "\"kdf\"", "\"wrappedKey\"", "\"payload\""}) {
        if (text.find(member) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The backup's failure in words about the backup, not the vault.
std::string backupErrorText(const std::exception& error) {
    // unsupportedFormat and wrongPassword get their own texts. Any other VaultError, and any JSON
    // decoding error, counts as damage; everything else goes to errorText.
    const auto* vaultError = dynamic_cast<const VaultError*>(&error);
    if (vaultError && vaultError->code() == VaultError::unsupportedFormat) {
        return "This backup was made by a newer version of Tallowin.";
    }
    if (vaultError && vaultError->code() == VaultError::wrongPassword) {
        return std::string(VaultError::message(VaultError::wrongPassword));
    }
    if (vaultError || dynamic_cast<const JSONDecodeError*>(&error)) {
        return "The backup is damaged or was modified.";
    }
    return errorText(error);
}

// A key counts as readable when it is non-empty and decodes as base32 to at least one byte. The
// decoded bytes are cleansed before returning.
bool readableSecret(const Account& account) {
    if (account.secret.empty()) {
        return false;
    }
    std::optional<Bytes> key = base32Decode(account.secret);
    if (!key || key->empty()) {
        return false;
    }
    OPENSSL_cleanse(key->data(), key->size());
    return true;
}

// Reads 64 KiB chunks until fread returns 0. The limit is checked before each chunk is appended,
// so no more than kMaxVaultFileBytes is ever held. ferror afterwards tells a read error from the
// end of input.
Bytes readStandardInput(std::FILE* input) {
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, input);
        if (n == 0) {
            break;
        }
        if (bytes.size() + n > kMaxVaultFileBytes) {
            throw CommandError("Standard input holds more than " +
                               std::to_string(kMaxVaultFileBytes >> 20) + " MiB.");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(input)) {
        throw CommandError("Standard input couldn't be read.");
    }
    return bytes;
}

// Files named as arguments are read and classified before unlocking. Standard input is read after
// unlocking, behind the password lines. Each backup's password is asked when the loop reaches it.
// Success lines are printed only after the final save.
QCoro::Task<int> runImport(CommandContext& context) {
    const std::vector<std::string>& names = context.arguments().positional;
    const bool fromInput = std::find(names.begin(), names.end(), kStandardInput) != names.end();
    // "-" is allowed only on its own.
    if (fromInput && names.size() > 1) {
        throw UsageError("- reads one file from standard input; give no other files with it");
    }
    struct Given {
        std::string name; // as shown
        std::filesystem::path file;
        Bytes bytes;
        bool backup = false;
        bool readable = true;
    };
    std::vector<Given> given;
    // Bytes that look like an envelope mark a backup, which stays readable at this point. Anything
    // else is link text, readable only when it is at most 16 MiB and valid UTF-8.
    const auto classify = [](Given& file) {
        file.backup = looksLikeEnvelope(file.bytes);
        if (!file.backup) {
            // What the store reads as a links file: UTF-8, not too large.
            const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                        file.bytes.size());
            file.readable = file.bytes.size() <= kMaxLinksBytes && isValidUTF8(text);
        }
    };
    if (!fromInput) {
        for (const std::string& name : names) {
            // `name` is the terminal-safe form used in messages; `file` is the path as given.
            Given file{terminalSafe(name), std::filesystem::path(name), {}, false, true};
            // Any read error, a file over the vault size limit included, only marks the file
            // unreadable. It is reported later, in order with the other files.
            if (readFile(file.file, file.bytes, kMaxVaultFileBytes)) {
                file.readable = false;
            } else {
                classify(file);
            }
            given.push_back(std::move(file));
        }
    }

    co_await context.requireUnlocked();
    VaultStore& store = context.store();
    std::string inputPassword;
    // Standard input is read only after unlocking, because the master password lines come first on
    // it.
    if (fromInput) {
        // With --password-stdin the data's password line comes before the data, always.
        if (context.prompt().readsStandardInput() &&
            !readSecretLine(context.prompt().input(), inputPassword)) {
            throw CommandError("No password on standard input.");
        }
        // This entry has an empty path, which the loop uses to tell links on standard input from
        // link files on disk.
        Given file{"standard input", {}, readStandardInput(context.prompt().input()), false, true};
        classify(file);
        given.push_back(std::move(file));
    }

    int status = 0;
    // Errors go to standard error at once, while success lines wait here until the save.
    std::vector<std::string> results; // shown once saved
    std::vector<std::filesystem::path> linkFiles;
    for (Given& file : given) {
        if (!file.readable) {
            context.err() << file.name << ": Couldn't read that file.\n";
            status = 1;
            continue;
        }
        // Link files on disk are collected and handed to the store together after the loop.
        if (!file.backup && !file.file.empty()) {
            linkFiles.push_back(file.file);
            continue;
        }
        if (!file.backup) { // links on standard input
            // The raw bytes and the text copy are cleansed right after parsing, and the drafts
            // once the store has them. Success follows the same rule as reportAddResult.
            std::string text = toString(file.bytes);
            OPENSSL_cleanse(file.bytes.data(), file.bytes.size());
            ParsedOTPAuthLinks parsed = parseOTPAuthLinks(text);
            wipeText(text);
            const AddResult result = store.addDrafts(parsed.drafts);
            wipeDrafts(parsed.drafts);
            const auto failures = static_cast<int>(parsed.failures);
            const std::string line =
                file.name + ": " + addResultText(result.added, result.alreadyPresent, failures);
            if (result.added >= 1 || (result.alreadyPresent >= 1 && failures == 0)) {
                results.push_back(line);
            } else {
                context.err() << line << "\n";
                status = 1;
            }
            continue;
        }
        // For "-" with --password-stdin, the line already read is moved out, leaving inputPassword
        // empty. Otherwise the prompt asks, and with --password-stdin that is the next line of
        // standard input.
        std::string password =
            fromInput && context.prompt().readsStandardInput()
                ? std::exchange(inputPassword, std::string())
                : context.prompt().ask("Password of the backup " + file.name + ": ");
        try {
            const std::vector<Account> accounts =
                co_await store.openBackup(std::move(file.bytes), std::move(password));
            std::vector<Account> readable;
            int unreadable = 0;
            // Deleted accounts in the backup are skipped silently: neither imported nor counted.
            for (const Account& account : accounts) {
                if (isDeleted(account)) {
                    continue;
                }
                if (readableSecret(account)) {
                    readable.push_back(account);
                } else {
                    ++unreadable;
                }
            }
            const AddResult result = store.importAccounts(readable);
            std::string text = addResultText(result.added, result.alreadyPresent, 0);
            // The unreadable count is appended to the text: added 1 with 2 unreadable gives "Added
            // 1 account · 2 accounts couldn't be read". When nothing was added or present,
            // "Nothing to add." is replaced by the count alone.
            if (unreadable > 0) {
                text = (result.added + result.alreadyPresent > 0 ? text + " \u00B7 " : "") +
                       countText(unreadable, "account") + " couldn't be read";
            }
            // A backup fails only when it had unreadable accounts and nothing was added. A backup
            // whose accounts were all present, or one with none at all, succeeds.
            if (unreadable > 0 && result.added == 0) {
                context.err() << file.name << ": " << text << "\n";
                status = 1;
            } else {
                results.push_back(file.name + ": " + text);
            }
        } catch (const std::exception& error) {
            context.err() << file.name << ": " << backupErrorText(error) << "\n";
            status = 1;
        }
    }
    // Cleared in case no backup used it, as when standard input held links.
    wipeText(inputPassword);

    // The notice is cleared before and after, so only what addPendingImports sets is shown and it
    // isn't left for later.
    if (!linkFiles.empty()) {
        store.setNotice(std::nullopt);
        store.addPendingImports(linkFiles);
        if (store.notice()) {
            results.push_back(terminalSafe(*store.notice()));
            store.setNotice(std::nullopt);
        }
    }
    // Saves even when every file failed. The collected success lines are printed only after this
    // returns.
    co_await context.saveChanges();
    for (const std::string& line : results) {
        context.out() << line << "\n";
    }
    co_return status;
}

} // namespace

// add accepts any number of positionals and checks their combinations itself in runAdd; import
// needs at least one.
std::vector<Command> addCommands() {
    return {
        {
            .name = "add",
            .synopsis = "LINK... | - | --secret-stdin (--issuer NAME | --label NAME) "
                        "[--algorithm A] [--digits N] [--period P]",
            .summary = "Add accounts from otpauth:// links or from a setup key",
            .description =
                "- reads the links from standard input, one per line; a link or a key given as an\n"
                "argument is visible to every user of this computer (ps), so prefer - and\n"
                "--secret-stdin. With --password-stdin the password lines come first, then the\n"
                "links or the key. Each argument (or line) that isn't a setup link is named.\n"
                "An account whose setup key is already in the vault is not added twice. Prints\n"
                "what happened, e.g. \"Added 1 account \u00B7 1 already in Tallowin\", once it "
                "is\n"
                "saved; the status is 1 when nothing was added and something given couldn't be\n"
                "read, or when the change couldn't be saved.",
            .options = {{"issuer", true, "NAME", "the service, e.g. GitHub"},
                        {"label", true, "NAME", "the account name, e.g. an e-mail address"},
                        {"secret-stdin",
                         false,
                         {},
                         "read the setup key (base32) as one line of "
                         "standard input"},
                        {"secret", true, "KEY",
                         "the setup key (base32); shows in ps to every user, use --secret-stdin"},
                        {"algorithm", true, "A", "SHA1 (default), SHA256 or SHA512"},
                        {"digits", true, "N", "6 (default), 7 or 8"},
                        {"period", true, "P", "30 (default) or 60 seconds"}},
            .minimumArguments = 0,
            .maximumArguments = std::numeric_limits<std::size_t>::max(),
            .run = runAdd,
        },
        {
            .name = "import",
            .synopsis = "FILE... | -",
            .summary = "Import encrypted backups and files of setup links",
            .description =
                "A backup asks for the password it was exported with. Other files are read as\n"
                "text holding otpauth:// links, all together, and summed up in one line. - reads\n"
                "one file (at most 64 MiB) from standard input. With --password-stdin the lines\n"
                "are: the master password, then one per backup in the order given; for - the\n"
                "line with its password comes always (also for a file of links), then the file.\n"
                "Accounts of a backup without a readable setup key are counted, not imported.\n"
                "The status is 1 when a backup or a file couldn't be opened.",
            .options = {},
            .minimumArguments = 1,
            .maximumArguments = std::numeric_limits<std::size_t>::max(),
            .run = runImport,
        },
    };
}

} // namespace tallowin
