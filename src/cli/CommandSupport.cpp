// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandSupport.h"

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "core/Unicode.h"

#include <QDateTime>
#include <cmath>
#include <cstdlib>

namespace tallowin {

namespace {
// Shorter ID texts are refused before any account is compared.
constexpr std::size_t kShortestIDPrefix = 4;

// Function-local static: holds "tallowin-cli" until setInvokedProgram replaces it.
std::string& invokedProgram() {
    static std::string program = "tallowin-cli";
    return program;
}

// Single quotes around a word the shell would split or expand.
std::string shellWord(const std::string& word) {
    // A word is left unquoted only if it is non-empty and uses letters, digits and /._-+; the
    // empty word becomes ''.
    const bool plain =
        !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "abcdefghijklmnopqrstuvwxyz"
                                                "0123456789/._-+") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Inside single quotes a quote can't be escaped, so each one closes the quoting, adds \'
        // and reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}
} // namespace

// An empty environment variable counts as unset. An empty result keeps the current name.
void setInvokedProgram(std::string argv0) {
    const char* command = std::getenv("TALLOWIN_CLI_COMMAND");
    std::string program = command && *command ? std::string(command) : std::move(argv0);
    if (!program.empty()) {
        // Quoted for the shell first, then made terminal-safe.
        invokedProgram() = terminalSafe(shellWord(program));
    }
}

std::string adviceCommand(std::string_view arguments) {
    return "\"" + invokedProgram() + " " + std::string(arguments) + "\"";
}

std::string shownDescription(const Account& account) {
    return terminalSafe(accountDescription(account));
}

const Account& accountWithID(const std::vector<Account>& accounts, std::string_view text) {
    // Upper-cased once and compared with each id's string form.
    const std::string wanted = toUpper(text);
    if (wanted.size() < kShortestIDPrefix) {
        throw CommandError("Give at least " + std::to_string(kShortestIDPrefix) +
                           " characters of the account's ID.");
    }
    const Account* found = nullptr;
    for (const Account& account : accounts) {
        const std::string id = account.id.toString();
        // An exact match returns at once, even when other ids start with it. A second prefix match
        // throws as soon as it is seen.
        if (id == wanted) {
            return account;
        }
        if (id.starts_with(wanted)) {
            if (found) {
                throw CommandError("Several accounts have an ID starting with " +
                                   terminalSafe(text) + ".");
            }
            found = &account;
        }
    }
    if (!found) {
        throw CommandError("No account has the ID " + terminalSafe(text) + ".");
    }
    return *found;
}

std::string accountDescription(const Account& account) {
    std::string text = displayTitle(account);
    // Adds the label only when an issuer exists.
    if (!account.issuer.empty() && !account.label.empty()) {
        text += " (" + account.label + ")";
    }
    return text;
}

std::string localDateTime(Date date) {
    // Seconds become whole milliseconds, rounded to the nearest.
    const double milliseconds = std::round(date.unixTime() * 1000);
    // QDateTime covers far more than this; the bound keeps the conversion defined.
    if (!(std::fabs(milliseconds) < 1e17)) {
        return "unknown";
    }
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds)).toLocalTime();
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()
                          : "unknown";
}

} // namespace tallowin
