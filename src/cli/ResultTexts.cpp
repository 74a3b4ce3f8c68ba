// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ResultTexts.h"

#include <cmath>
#include <vector>

namespace tallowin {

namespace {

// Placed between the parts of a combined result: a middle dot with a space on each side.
constexpr std::string_view kSeparator = " \u00B7 ";
// Thirty days (30 × 86,400 seconds). This is how long after deletion an account counts as
// restorable in remainingDaysText.
constexpr double kRestorableSeconds = 2'592'000;
constexpr double kSecondsPerDay = 86'400;

// Adds "s" for every count except 1, so 0 gives "0 accounts". The noun must take a plain s in the
// plural.
std::string plural(long long count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    if (count != 1) {
        text += 's';
    }
    return text;
}

// Each unit is truncated toward zero, not rounded: 119 seconds gives "1 minute ago", 7,199 gives
// "1 hour ago" and 172,799 gives "1 day ago". Anything under 60 seconds, negative values included,
// gives "just now".
std::string relativeTime(double seconds) {
    if (seconds < 60) {
        return "just now";
    }
    const auto ago = [](double amount, std::string_view unit) {
        return plural(static_cast<long long>(amount), unit) + " ago";
    };
    if (seconds < 3600) {
        return ago(seconds / 60, "minute");
    }
    if (seconds < kSecondsPerDay) {
        return ago(seconds / 3600, "hour");
    }
    return ago(seconds / kSecondsPerDay, "day");
}

} // namespace

std::string countText(long long count, std::string_view noun) {
    return plural(count, noun);
}

// Only counts of 1 or more produce a part, always in the order added, existing, unreadable. For
// example, (2, 0, 1) gives "Added 2 accounts · 1 link couldn't be read". The existing count has no
// noun to pluralize.
std::string addResultText(int added, int existing, int unreadable) {
    std::vector<std::string> parts;
    if (added >= 1) {
        parts.push_back("Added " + plural(added, "account"));
    }
    if (existing >= 1) {
        parts.push_back(std::to_string(existing) + " already in Tallowin");
    }
    if (unreadable >= 1) {
        parts.push_back(plural(unreadable, "link") + " couldn't be read");
    }
    if (parts.empty()) {
        return "Nothing to add.";
    }
    // The first part goes in as it is, and the separator comes before each later part, so the text
    // neither starts nor ends with one.
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += kSeparator;
        text += parts[i];
    }
    return text;
}

std::string restoreResultText(int restored) {
    return restored == 0 ? "Already up to date" : "Restored " + plural(restored, "account");
}

std::string exportResultText(int exported) {
    return "Exported " + std::to_string(exported) + " accounts.";
}

// Built only for accounts that have a deletion date. Accounts that aren't deleted get no text at
// all, not "0 days left".
std::optional<std::string> remainingDaysText(const Account& account, Date now) {
    if (!account.deletedAt) {
        return std::nullopt;
    }
    const double elapsed = now.since(*account.deletedAt);
    // Partial days round up. One second after deletion leaves 2,591,999 seconds, about 29.99 days,
    // which shows as "30 days left". Exactly 30 days after deletion shows 0.
    double days = std::ceil((kRestorableSeconds - elapsed) / kSecondsPerDay);
    // Written as !(days >= 0) rather than days < 0 because every comparison with NaN is false, so
    // a NaN also ends up as 0 here.
    if (!(days >= 0)) {
        days = 0; // also a date that is not a number
    }
    // Capped before the conversion to long long, because converting a double outside that type's
    // range is undefined.
    days = std::min(days, 1e15); // a deletion date far in the future
    const auto count = static_cast<long long>(days);
    return plural(count, "day") + " left";
}

std::string syncStatusLine(const SyncStatus& status, std::optional<Date> lastSynced,
                           bool waitingForCloud, Date now) {
    // The failed kind leaves the switch and shows status.message as it is. The return after the
    // switch also serves any kind value outside the four cases.
    switch (status.kind) {
    case SyncStatus::idle:
        return lastSynced ? "Synced " + relativeTime(now.since(*lastSynced)) : "Not synced yet";
    case SyncStatus::syncing:
        return "Syncing…";
    case SyncStatus::localOnly:
        return waitingForCloud ? "Waiting for iCloud Drive to respond. Your changes are saved "
                                 "here and will upload automatically."
                               : "iCloud Drive is off on this device";
    case SyncStatus::failed:
        break;
    }
    return status.message;
}

} // namespace tallowin
