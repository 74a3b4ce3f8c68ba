// SPDX-License-Identifier: GPL-3.0-or-later
// The screens' words and rules as the command line uses them.
#include "cli/AccountFilter.h"
#include "core/PasswordStrength.h"
#include "cli/ResultTexts.h"
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

// Checks, table by table, the strings the command line prints and the rules behind them. It covers
// how account text is escaped for a terminal, how counts and times become wording, how passwords
// are scored and their characters counted, and how a search matches accounts. Each case pairs an
// input with the exact text or value expected. kNow fixes the instant that time-based texts are
// measured from, so no result depends on the clock.
constexpr Date kNow = Date::fromUnix(1772720103);

TEST(TerminalSafe, ShowsControlsBidiMarksAndBrokenUTF8AsEscapes) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"GitHub (me@example.com)", "GitHub (me@example.com)"},
        {"Caf\u00E9 \u65E5\u672C \U0001F600", "Caf\u00E9 \u65E5\u672C \U0001F600"},
        {"a\x1b[2Kb\rc\nd\te", "a\\x1b[2Kb\\x0dc\\x0ad\\x09e"},
        {std::string_view("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"\u0085\u009B", "\\u0085\\u009b"},                                 // C1 controls
        {"x\u202Ey\u202Az\u2066\u2069", "x\\u202ey\\u202az\\u2066\\u2069"}, // overrides, isolates
        {"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},                    // marks
        {"\u2067\u2068\u202B\u202C\u202D", "\\u2067\\u2068\\u202b\\u202c\\u202d"},
        {"bad \xff\xc3 \xe2\x80", "bad \\xff\\xc3 \\xe2\\x80"}, // invalid and truncated
        {"\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong, surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalSafe(c.text), c.shown) << c.shown;
    }
}

TEST(AddResultText, JoinsThePartsThatApply) {
    struct Case {
        int added, existing, unreadable;
        const char* text;
    };
    // Parts with a zero count are left out and the rest are joined by a middle dot. The plural is
    // dropped only for exactly 1, and all zeros get their own sentence.
    const Case cases[] = {
        {1, 0, 0, "Added 1 account"},
        {3, 0, 0, "Added 3 accounts"},
        {0, 1, 0, "1 already in Tallowin"},
        {0, 2, 1, "2 already in Tallowin \u00B7 1 link couldn't be read"},
        {1, 1, 2, "Added 1 account \u00B7 1 already in Tallowin \u00B7 2 links couldn't be read"},
        {0, 0, 0, "Nothing to add."},
        {12000, 0, 0, "Added 12000 accounts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addResultText(c.added, c.existing, c.unreadable), c.text)
            << c.added << "," << c.existing << "," << c.unreadable;
    }
}

TEST(ResultTexts, RestoreAndExport) {
    EXPECT_EQ(restoreResultText(0), "Already up to date");
    EXPECT_EQ(restoreResultText(1), "Restored 1 account");
    EXPECT_EQ(restoreResultText(2), "Restored 2 accounts");
    EXPECT_EQ(exportResultText(3), "Exported 3 accounts.");
}

TEST(RemainingDaysText, CountsWholeDaysUpToThirty) {
    Account account;
    // An account without deletedAt isn't deleted, so there is no text at all.
    EXPECT_EQ(remainingDaysText(account, kNow), std::nullopt);
    const auto left = [&](double secondsAgo) {
        account.deletedAt = kNow.adding(-secondsAgo);
        return remainingDaysText(account, kNow).value_or("");
    };
    EXPECT_EQ(left(0), "30 days left");
    // 30 days minus 29 days and an hour leaves 23 hours, which shows as 1 day: partial days round
    // up.
    EXPECT_EQ(left(29 * 86400 + 3600), "1 day left");
    EXPECT_EQ(left(30 * 86400), "0 days left");
    // Past the 30 days the count stays at 0 instead of going negative.
    EXPECT_EQ(left(45 * 86400), "0 days left");
    EXPECT_EQ(left(-86400), "31 days left"); // deleted "tomorrow" by a clock running ahead
}

TEST(SyncStatusLine, FollowsTheStatus) {
    // With no status and no last sync time, the line says it never synced.
    EXPECT_EQ(syncStatusLine({}, std::nullopt, false, kNow), "Not synced yet");
    EXPECT_EQ(syncStatusLine({}, kNow.adding(-5), false, kNow), "Synced just now");
    // 125 seconds shows as 2 minutes: only whole minutes are shown.
    EXPECT_EQ(syncStatusLine({}, kNow.adding(-125), false, kNow), "Synced 2 minutes ago");
    EXPECT_EQ(syncStatusLine({SyncStatus::localOnly, {}}, kNow, false, kNow),
              "iCloud Drive is off on this device");
    // The boolean turns the localOnly text from the "off" sentence into the waiting one.
    EXPECT_EQ(syncStatusLine({SyncStatus::localOnly, {}}, kNow, true, kNow),
              "Waiting for iCloud Drive to respond. Your changes are saved here and will upload "
              "automatically.");
    // A failed status shows its own message as it stands.
    EXPECT_EQ(syncStatusLine(SyncStatus::makeFailed("Disk full"), kNow, false, kNow), "Disk full");
}

TEST(PasswordStrength, ScoresLengthAndVariety) {
    struct Case {
        const char* password;
        int score;
    };
    // The cases fit points for length at 10, 14 and 20 characters plus one for mixing enough
    // classes. For example, "Abcdefgh1!" gets 1 for ten characters and 1 for its four classes,
    // making 2.
    const Case cases[] = {
        {"", 0},
        {"Ab1!", 1},                                     // variety alone
        {"abcdefghi", 0},                                // 9 characters
        {"abcdefghij", 1},                               // 10 lower-case letters
        {"Abcdefgh1!", 2},                               // 10 characters, four classes
        {"abcdefghijklmn", 2},                           // 14
        {"ABCdef1234567890ghij", 4},                     // 20 characters, three classes
        {"abcdefghijklmnopqrs1", 3},                     // 20 characters, two classes
        {"\u00E9\u00E9\u00E9\u00E9\u00E9AAAA\u20AC", 2}, // letters and a currency symbol
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passwordStrength(c.password), c.score) << c.password;
    }
}

TEST(PasswordStrength, CountsCharactersAsTheyAreSeen) {
    EXPECT_EQ(characterCount("abc"), 3);
    // Characters are counted as grapheme clusters, so a base letter with combining marks, a flag
    // pair or an emoji with a modifier counts once.
    EXPECT_EQ(characterCount("e\u0301"), 1);              // e + combining acute
    EXPECT_EQ(characterCount("\U0001F1E9\U0001F1EA"), 1); // a flag: two regional indicators
    EXPECT_EQ(characterCount("\U0001F44D\U0001F3FD"), 1); // thumbs up with a skin tone
    // Each byte that isn't UTF-8 counts as one character.
    EXPECT_EQ(characterCount("\xFF\xFE"), 2);             // bytes that aren't UTF-8
    // Nine accented letters typed decomposed are nine characters, not eighteen.
    std::string nine;
    for (int i = 0; i < 9; ++i) {
        nine += "e\u0301";
    }
    EXPECT_EQ(characterCount(nine), 9);
    // So decomposed input can't reach the minimum length on its code point or byte count.
    EXPECT_LT(characterCount(nine), kMinimumNewPasswordLength);
}

TEST(AccountFilter, MatchesIssuerLabelOrWebsiteIgnoringCase) {
    Account github;
    github.issuer = "GitHub";
    github.label = "octo@example.com";
    Account bank;
    bank.issuer = "Sparkasse";
    bank.label = "";
    bank.websites = {"sparkasse.de", "banking.example"};
    Account accented;
    accented.issuer = "\u00C9cole"; // École, composed

    // Queries are trimmed first, and an empty or blank one matches every account.
    EXPECT_TRUE(matchesSearch(github, ""));
    EXPECT_TRUE(matchesSearch(github, "   "));
    EXPECT_TRUE(matchesSearch(github, "  github \n"));
    EXPECT_TRUE(matchesSearch(github, "OCTO@"));
    // The query is one piece, not words: its inner space must appear in the text.
    EXPECT_FALSE(matchesSearch(github, "git hub"));
    // Websites are searched as well as issuer and label.
    EXPECT_TRUE(matchesSearch(bank, "BANKING"));
    EXPECT_FALSE(matchesSearch(bank, "github"));
    // Composed and decomposed forms are compared as equal after folding case, but accents
    // themselves are kept.
    EXPECT_TRUE(matchesSearch(accented, "e\u0301cole")); // typed decomposed, in lower case
    EXPECT_FALSE(matchesSearch(accented, "ecole"));      // accents still count

    // Each account has a plain e somewhere, École in its last letter, so all three are kept.
    const std::vector<Account> shown = filterAccounts({github, bank, accented}, "e");
    ASSERT_EQ(shown.size(), 3u) << "octo@example, sparkasse, École";
    // Only outer whitespace is removed; inner spaces stay.
    EXPECT_EQ(searchQuery("\t a b \n"), "a b");
}

} // namespace
} // namespace tallowin
