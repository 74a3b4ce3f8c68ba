// SPDX-License-Identifier: GPL-3.0-or-later
// list and code: the live accounts with their current codes.
#include "cli/AccountFilter.h"
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "core/Totp.h"
#include "core/Unicode.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tallowin {

namespace {

// Whole seconds the code stays valid, in 64 bits: the period as the code step uses it (at
// least 1 second), and never more than that.
std::int64_t wholeSecondsLeft(const Account& account, Date now) {
    // A period below 1, including 0, is raised to 1 for the upper bound. The raw period is still
    // passed to secondsRemaining.
    const std::int64_t period = std::max<std::int64_t>(account.period, 1);
    // Rounds up to whole seconds. For example, 12.3 seconds left becomes 13.
    const double left = std::ceil(secondsRemaining(account.period, now));
    // The negated comparison also catches NaN, because a comparison with NaN is false. With period
    // 30, a left value of 30.0 or NaN returns 30.
    if (!(left < static_cast<double>(period))) {
        return period; // also the top of the range, where the double rounds up
    }
    // A value of 0 or less is shown as 1, so the result always falls between 1 and the period.
    return std::max<std::int64_t>(static_cast<std::int64_t>(left), 1);
}

std::string noMatchText(std::string_view query) {
    // The query goes through searchQuery and terminalSafe before it is placed inside curly quotes.
    return "No accounts match \u201C" + terminalSafe(searchQuery(query)) + "\u201D";
}

QCoro::Task<int> runList(CommandContext& context) {
    co_await context.requireUnlocked();
    // With no QUERY argument, the empty string is passed to filterAccounts.
    const std::string query =
        context.arguments().positional.empty() ? "" : context.arguments().positional.front();
    const std::vector<Account> shown = filterAccounts(context.store().accounts(), query);
    const Date now = context.now();
    std::ostream& out = context.out();

    if (context.arguments().has("json")) {
        Json list = Json::array();
        for (const Account& account : shown) {
            list.push_back({{"id", account.id.toString()},
                            {"issuer", account.issuer},
                            {"label", account.label},
                            {"color", account.color ? Json(*account.color) : Json()},
                            {"websites", account.websites},
                            {"code", currentCode(account, now)},
                            {"secondsLeft", wholeSecondsLeft(account, now)}});
        }
        // Indent -1 writes the whole array on one line. The replace handler replaces invalid UTF-8
        // instead of letting dump throw.
        out << list.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
        co_return 0;
    }
    if (shown.empty()) {
        // Goes to err and still returns 0. It tells an empty vault apart from a query that matched
        // nothing.
        context.err() << (context.store().accounts().empty() ? std::string("No accounts yet")
                                                             : noMatchText(query))
                      << "\n";
        co_return 0;
    }
    std::vector<std::string> codes;
    std::size_t width = 0;
    // First pass: groups every code and finds the widest one, so that the second pass can pad all
    // codes to one column.
    for (const Account& account : shown) {
        codes.push_back(groupedCode(currentCode(account, now)));
        width = std::max(width, codes.back().size());
    }
    const bool withIDs = context.arguments().has("ids");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::string code = codes[i];
        code.resize(width, ' ');
        std::string seconds = std::to_string(wholeSecondsLeft(shown[i], now)) + "s";
        // Right-aligns the seconds to four characters. For example, "7s" becomes "  7s" and "30s"
        // becomes " 30s".
        seconds.insert(0, seconds.size() < 4 ? 4 - seconds.size() : 0, ' ');
        if (withIDs) {
            out << shown[i].id.toString() << "  ";
        }
        out << code << "  " << seconds << "  " << shownDescription(shown[i]) << "\n";
    }
    co_return 0;
}

// Several matches: the one whose issuer or label is the query itself, when there is one.
const Account* exactMatch(const std::vector<Account>& matches, std::string_view query) {
    // Returns null when no account, or more than one, matches exactly. For example, two accounts
    // with the issuer "GitHub" and the query "github" give null.
    const Account* found = nullptr;
    for (const Account& account : matches) {
        if (localizedCaseInsensitiveCompare(account.issuer, query) == 0 ||
            localizedCaseInsensitiveCompare(account.label, query) == 0) {
            if (found) {
                return nullptr;
            }
            found = &account;
        }
    }
    return found;
}

QCoro::Task<int> runCode(CommandContext& context) {
    co_await context.requireUnlocked();
    const std::string& query = context.arguments().positional.front();
    const std::vector<Account> matches = filterAccounts(context.store().accounts(), query);
    // A single filter match is taken directly, without the exact-match test.
    const Account* account = matches.size() == 1 ? &matches.front() : nullptr;
    if (matches.empty()) {
        throw CommandError(noMatchText(query));
    }
    if (!account) {
        // The query is passed through searchQuery before the exact comparison, as in the messages.
        account = exactMatch(matches, searchQuery(query));
    }
    if (!account) {
        // The ambiguity error lists every match with its ID, so the user can narrow the query.
        // Nothing is printed to out.
        std::string text =
            "Several accounts match \u201C" + terminalSafe(searchQuery(query)) + "\u201D:";
        for (const Account& match : matches) {
            text += "\n  " + match.id.toString() + "  " + shownDescription(match);
        }
        throw CommandError(text);
    }
    // Prints the bare code from currentCode, without the grouping that list applies.
    context.out() << currentCode(*account, context.now()) << "\n";
    co_return 0;
}

} // namespace

std::vector<Command> listCommands() {
    return {
        {
            .name = "list",
            .synopsis = "[--json] [--ids] [QUERY]",
            .summary = "Show the accounts with their current codes",
            .description =
                "QUERY keeps the accounts whose service, account name or one of whose websites\n"
                "contains it, ignoring letter case. Each line shows the code, the seconds it\n"
                "stays valid, and the account.",
            .options = {{"json",
                         false,
                         {},
                         "print id, issuer, label, color (palette or null), websites, code and "
                         "secondsLeft as JSON"},
                        {"ids", false, {}, "start each line with the account's ID"}},
            .minimumArguments = 0,
            .maximumArguments = 1,
            .run = runList,
        },
        {
            .name = "code",
            .synopsis = "QUERY",
            .summary = "Print the current code of the one account that matches",
            .description =
                "QUERY is matched like \"list\" does. When several accounts match, the one whose\n"
                "service or account name is exactly QUERY is taken; otherwise the candidates are\n"
                "listed and nothing is printed.",
            .options = {},
            .minimumArguments = 1,
            .maximumArguments = 1,
            .run = runCode,
        },
    };
}

} // namespace tallowin
