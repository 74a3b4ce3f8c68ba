// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/AccountListViewModel.h"
#include "app/InMemoryPasteboard.h"
#include "app/MonogramInitials.h"
#include "core/FileIO.h"
#include "core/Totp.h"
#include "icons/IconAnalysis.h"
#include "icons/IconStore.h"
#include "vault/StoreFixture.h"

#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using test::Device;
using Mode = Pasteboard::Mode;
using Roles = AccountListModel::Role;

/// 2026-03-05T14:15:00Z, the start of a 30-second step and of a 60-second one.
constexpr double kStepStart = 1772720100;

/// What `oathtool` says for the key at a unix time; empty when it cannot run.
std::string oathtoolCode(const std::string& secret, OTPAlgorithm algorithm, int digits, int period,
                         std::int64_t unixTime) {
    // Any algorithm other than sha256 or sha512 is handed to oathtool as sha1, so the name table
    // matches the three OTPAlgorithm values used by the cases.
    const char* hash = algorithm == OTPAlgorithm::sha256   ? "sha256"
                       : algorithm == OTPAlgorithm::sha512 ? "sha512"
                                                           : "sha1";
    // Runs oathtool in TOTP mode with the digit count, the step length as "<period>s", the instant
    // as "@<unix seconds>", and -b so the key is read as base32 text, as the drafts store it.
    QProcess process;
    process.start(QStringLiteral("oathtool"),
                  {QStringLiteral("--totp=%1").arg(QLatin1String(hash)), QStringLiteral("-d"),
                   QString::number(digits), QStringLiteral("-s"), QStringLiteral("%1s").arg(period),
                   QStringLiteral("-N"), QStringLiteral("@%1").arg(unixTime), QStringLiteral("-b"),
                   QString::fromStdString(secret)});
    // A missing binary, a run longer than ten seconds or a nonzero exit all give an empty string;
    // the caller asserts on empty rather than comparing against nothing.
    if (!process.waitForFinished(10'000) || process.exitCode() != 0) {
        return {};
    }
    // trimmed() drops oathtool's trailing newline so the output compares directly with the model's
    // code string.
    return process.readAllStandardOutput().trimmed().toStdString();
}

// Each test gets its own temporary folder and a device with a fresh vault. The clock starts a
// quarter second into kStepStart, so the ticker's first wait is 750 ms plus its margin. Nothing
// moves unless a test sets clock_ or advances scheduler_.
class AccountListViewModelTest : public testing::Test {
protected:
    // The vault must exist before add() or makeModel() reach the store.
    void SetUp() override { device_.createVault(); }

    /// The list as the screen makes it, on this test's ticker, copier and timers.
    std::unique_ptr<AccountListViewModel> makeModel() {
        // The model is wired to the fixture's scheduler, ticker and copier, so a test drives its
        // timers, codes and copies through scheduler_, clock_ and pasteboard_ alone.
        auto model = std::make_unique<AccountListViewModel>();
        model->setScheduler(scheduler_);
        model->setTicker(&ticker_);
        model->setCopier(&copier_);
        model->setStore(&device_.store());
        return model;
    }

    // settle() lets the device finish the work the drafts started, so the new accounts are in the
    // store before the next assertion.
    void add(std::vector<AccountDraft> drafts) {
        device_.store().addDrafts(drafts);
        device_.settle();
    }

    /// Sets the clock to `unixTime` and lets the ticker read it, as a tick does.
    void showInstant(double unixTime) {
        clock_.set(Date::fromUnix(unixTime));
        ticker_.refresh();
    }

    // Reads one role the way a view does, through the row model's index() and data(), so the tests
    // check what a view would actually get.
    static QVariant value(const AccountListViewModel& model, int row, int role) {
        const AccountListModel& rows = model.rowModel();
        return rows.data(rows.index(row), role);
    }
    // Display names in row order; tests find rows by indexOf on this list instead of assuming
    // where the store puts each account.
    static QStringList names(const AccountListViewModel& model) {
        QStringList result;
        for (int row = 0; row < model.rowModel().count(); ++row) {
            result.push_back(value(model, row, Roles::DisplayNameRole).toString());
        }
        return result;
    }

    // Members are built in declaration order: device_ needs root_'s path, scheduler_ needs clock_,
    // ticker_ needs both, and copier_ needs pasteboard_ and scheduler_, so moving a member above
    // what it uses would hand it an unbuilt object.
    testsupport::TempDirectory root_;
    Device device_{root_.path() / "laptop", std::nullopt, "Laptop"};
    FixedClock clock_{Date::fromUnix(kStepStart + 0.25)};
    ManualScheduler scheduler_{&clock_};
    CodeTicker ticker_{clock_, scheduler_};
    InMemoryPasteboard pasteboard_;
    PasteboardCopier copier_{pasteboard_, scheduler_};
};

// Four accounts cover all three algorithms, digit counts of 6 to 8 and periods of 15 to 60
// seconds; at each instant the code, its grouped form and the spoken name must all match oathtool.
TEST_F(AccountListViewModelTest, CodesAgreeWithOathtoolAtEachInstant) {
    struct Case {
        const char* issuer;
        const char* secret;
        OTPAlgorithm algorithm;
        int digits;
        int period;
    };
    // Each issuer names its own parameters, so a SCOPED_TRACE failure says which combination went
    // wrong.
    const Case cases[] = {
        {"SHA-1, 6 digits, 30 s", "JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6, 30},
        {"SHA-256, 8 digits, 60 s", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", OTPAlgorithm::sha256, 8,
         60},
        {"SHA-512, 7 digits, 15 s", "KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ", OTPAlgorithm::sha512, 7,
         15},
        {"SHA-1, 8 digits, 45 s", "ORSXG5DJNZTWC4DQOBWGS3TUMVZQ", OTPAlgorithm::sha1, 8, 45},
    };
    std::vector<AccountDraft> drafts;
    for (const Case& c : cases) {
        // Positional draft fields: issuer, empty label, secret, algorithm, digits, period.
        drafts.push_back({c.issuer, "", c.secret, c.algorithm, c.digits, c.period});
    }
    add(drafts);
    const auto model = makeModel();
    ASSERT_EQ(model->rowModel().count(), 4);

    // Around step boundaries of every period, and an instant far from now.
    for (const double instant : {kStepStart, kStepStart + 14.99, kStepStart + 15.0,
                                 kStepStart + 44.5, kStepStart + 59.999, 2000000000.0}) {
        // The model shows only what the ticker last read, so each instant goes through showInstant
        // rather than only setting the clock.
        showInstant(instant);
        for (const Case& c : cases) {
            // The issuer is unique per case, so indexOf gives the row whatever order the store
            // keeps.
            const int row = static_cast<int>(names(*model).indexOf(QString::fromUtf8(c.issuer)));
            SCOPED_TRACE(std::string(c.issuer) + " at " + std::to_string(instant));
            // oathtool takes whole seconds; the cast truncates, e.g. kStepStart + 14.99 becomes
            // kStepStart + 14, which is still in the same 15-second step, while kStepStart + 15.0
            // is the first second of the next one.
            const std::string expected = oathtoolCode(c.secret, c.algorithm, c.digits, c.period,
                                                      static_cast<std::int64_t>(instant));
            // A missing oathtool fails this test instead of skipping it.
            ASSERT_FALSE(expected.empty()) << "oathtool did not run";
            EXPECT_EQ(value(*model, row, Roles::CodeRole).toString().toStdString(), expected);
            // The grouped form is built from oathtool's code with the same groupedCode() the app
            // uses, so only the digits are checked against the outside tool.
            EXPECT_EQ(value(*model, row, Roles::GroupedCodeRole).toString().toStdString(),
                      groupedCode(expected));
            // Only the ", code N, " part of the spoken name is checked, since the rest depends on
            // the seconds left.
            EXPECT_TRUE(
                value(*model, row, Roles::AccessibleNameRole)
                    .toString()
                    .contains(QStringLiteral(", code %1, ").arg(QString::fromStdString(expected))));
        }
    }
}

// Ticks are timed to land kMargin after each whole second, update rows with dataChanged instead of
// a reset, and after a long sleep show the code of the moment they wake.
TEST_F(AccountListViewModelTest, TheTickerReadsTheClockJustAfterEverySecond) {
    add({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    const auto model = makeModel();
    // Counting resets and value changes separately tells a tick that rebuilds rows from one that
    // only updates values.
    QSignalSpy reset(model->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model->rows(), &QAbstractItemModel::dataChanged);

    // Started at .25 into a second: the next tick comes 5 ms after the second begins.
    ASSERT_EQ(scheduler_.pendingDelays(), std::vector{750ms + CodeTicker::kMargin});
    // The code shown at kStepStart + 0.25, the first second of its 30-second step.
    const std::string first = value(*model, 0, Roles::CodeRole).toString().toStdString();
    // 755 ms is the 750 ms left in the second plus the 5 ms margin, so exactly one tick fires and
    // the clock reads kStepStart + 1.005.
    scheduler_.advance(755ms);
    EXPECT_NEAR(ticker_.now().unixTime(), kStepStart + 1.005, 1e-6);
    // Once a tick lands 5 ms past a second, the next one is a whole second away.
    EXPECT_EQ(scheduler_.pendingDelays(), std::vector{1000ms});
    // One tick produced one dataChanged.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0) << "a tick changes values, it does not rebuild rows";
    device_.store().startSync(); // a pass that changes nothing leaves the rows alone
    device_.settle();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1);

    // 29 more ticks reach the next step: the code changes on that tick.
    scheduler_.advance(28s);
    // After 28 more ticks the clock is at kStepStart + 29.005, still inside the first 30-second
    // step, so the code has not changed.
    EXPECT_EQ(value(*model, 0, Roles::CodeRole).toString().toStdString(), first);
    // The 30th tick lands at kStepStart + 30.005, the first tick of the next step.
    scheduler_.advance(1s);
    EXPECT_NEAR(ticker_.now().unixTime(), kStepStart + 30.005, 1e-6);
    EXPECT_EQ(value(*model, 0, Roles::CodeRole).toString().toStdString(),
              currentCode("JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6, 30,
                          Date::fromUnix(kStepStart + 30)));
    EXPECT_NE(value(*model, 0, Roles::CodeRole).toString().toStdString(), first);

    // Asleep for an hour: the timer fires late, and the first tick shows that hour's code.
    clock_.advance(3600);
    scheduler_.advance(1s);
    // Comparing against currentCode at the woken instant shows the code is computed from the
    // clock, not counted forward from earlier ticks.
    const Date woken = ticker_.now();
    EXPECT_NEAR(woken.unixTime(), kStepStart + 3631.005, 1e-6);
    EXPECT_EQ(value(*model, 0, Roles::CodeRole).toString().toStdString(),
              currentCode("JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6, 30, woken));
    // A timer that fires early still lands the next tick just after the second.
    EXPECT_EQ(CodeTicker::delayToNextSecond(Date::fromUnix(kStepStart + 0.998)),
              2ms + CodeTicker::kMargin);
}

// A 30-second and a 90-second account check the ring fraction, the warning and the whole seconds
// left at chosen points in their steps.
TEST_F(AccountListViewModelTest, RingAndLabelCountDownToTheWarning) {
    add({test::draft("GitHub", "me@example.com", "JBSWY3DPEHPK3PXP"),
         {"Slow", "", "GEZDGNBVGY3TQOJQ", OTPAlgorithm::sha1, 6, 90}});
    const auto model = makeModel();
    struct Case {
        double intoStep;
        int row;
        double fraction;
        bool warning;
        int secondsLeft;
    };
    // Seconds left round up and the warning starts at five: 24.5 s in leaves 5.5 s, shown as 6
    // with no warning, while 29.995 s in leaves 0.005 s, shown as 1 with the warning; the fraction
    // is the exact time left over the period, so a step's start gives 1.0.
    const Case cases[] = {
        {0.0, 0, 1.0, false, 30},         {24.0, 0, 0.2, false, 6},
        {25.0, 0, 5.0 / 30, true, 5},     {24.5, 0, 5.5 / 30, false, 6},
        {29.995, 0, 0.005 / 30, true, 1}, {60.0, 1, 1.0 / 3, false, 30},
        {85.0, 1, 5.0 / 90, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.intoStep) + "s into the step, row " + std::to_string(c.row));
        // kStepStart is also the start of a 90-second step.
        ASSERT_EQ(std::fmod(kStepStart, 90.0), 0.0);
        // Each case sets a new instant, so cases need not run in order.
        showInstant(kStepStart + c.intoStep);
        EXPECT_NEAR(value(*model, c.row, Roles::FractionRole).toDouble(), c.fraction, 1e-6);
        EXPECT_EQ(value(*model, c.row, Roles::WarningRole).toBool(), c.warning);
        EXPECT_EQ(value(*model, c.row, Roles::SecondsLeftRole).toInt(), c.secondsLeft);
    }
    // Five seconds left also appears in the spoken name.
    showInstant(kStepStart + 25);
    const std::string code =
        currentCode("JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6, 30, Date::fromUnix(kStepStart + 25));
    // The spoken name is issuer, code, then seconds left, joined by commas.
    EXPECT_EQ(value(*model, 0, Roles::AccessibleNameRole).toString().toStdString(),
              "GitHub, code " + code + ", 5 seconds left");
    // The hint is the same for every row.
    EXPECT_EQ(model->rowHint(), "Copies the code");
    // The second line is the label, and empty when the account has none.
    EXPECT_EQ(value(*model, 0, Roles::SecondLineRole).toString(), "me@example.com");
    EXPECT_EQ(value(*model, 1, Roles::SecondLineRole).toString(), "");
}

// Initials come from the first two remaining words of the issuer, and from the label only when the
// issuer is empty; when nothing is left, the result is "?".
TEST(MonogramInitials, TakesTwoWordsLeavingOutFillers) {
    struct Case {
        const char* issuer;
        const char* label;
        const char* initials;
    };
    const Case cases[] = {
        {"The Login App", "", "?"},
        {"the LOGIN app", "someone", "?"}, // the issuer decides even when it leaves nothing
        {"my GitHub account", "", "G"},
        {"amazon web services", "", "AW"},
        {"", "john@example.com", "JE"},
        {"", "", "?"},
        {"www.example.com", "", "E"},
        {"\u00E9cole normale", "", "\u00C9N"},             // École: upper-cased by Unicode
        {"e\u0301cole", "", "\u00C9"},                     // decomposed é stays one character
        {"\u65E5\u672C \u9280\u884C", "", "\u65E5\u9280"}, // no letter case at all
        {"--- !!! ---", "fallback", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.issuer);
        // A bare Account is enough here: monogramInitials reads only issuer and label, so no store
        // or fixture is needed.
        Account account;
        account.issuer = c.issuer;
        account.label = c.label;
        EXPECT_EQ(monogramInitials(account), c.initials);
    }
}

// The query is trimmed and compared without letter case against issuer, label and websites, with ß
// folded to ss and composed and decomposed accents treated alike, but accents still count.
TEST_F(AccountListViewModelTest, SearchTrimsAndIgnoresLetterCase) {
    add({test::draft("GitHub", "octo@example.com", "JBSWY3DPEHPK3PXP"),
         test::draft("Sparkasse", "", "GEZDGNBVGY3TQOJQ"),
         test::draft("\u00C9cole Stra\u00DFe", "", "MFRGGZDFMZTWQ2LK")});
    // Websites come from editing.
    const auto& stored = device_.store().accounts();
    // Dereferencing find_if relies on the Sparkasse draft above; the copy is changed and written
    // back through updateAccount.
    Account withSite = *std::find_if(stored.begin(), stored.end(),
                                     [](const Account& a) { return a.issuer == "Sparkasse"; });
    withSite.websites = {"banking.example.de"};
    device_.store().updateAccount(withSite);
    // settle() before makeModel() so the model starts with the edited websites.
    device_.settle();
    const auto model = makeModel();

    struct Case {
        const char* query;
        QStringList shown;
    };
    // An empty search first, so the list's unfiltered order can be captured and reused as the
    // expected result.
    model->setSearch({});
    const QStringList all = names(*model); // the store's order
    ASSERT_EQ(all.size(), 3);
    const Case cases[] = {
        {"", all},
        {"   ", all},
        {"  github\t", {"GitHub"}},
        {"OCTO@", {"GitHub"}},                       // the label
        {"Banking.EXAMPLE", {"Sparkasse"}},          // a website
        {"\u00C9COLE", {"\u00C9cole Stra\u00DFe"}},  // non-ASCII letter case
        {"e\u0301cole", {"\u00C9cole Stra\u00DFe"}}, // typed decomposed
        {"STRASSE", {"\u00C9cole Stra\u00DFe"}},     // ß folds to ss
        {"ecole", {}},                               // accents count
        {"git hub", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case replaces the previous query; queries do not combine.
        model->setSearch(QString::fromUtf8(c.query));
        EXPECT_EQ(names(*model), c.shown);
        // noMatch means the search hid every row, while isEmpty stays false because the vault
        // still has accounts.
        EXPECT_EQ(model->noMatch(), c.shown.isEmpty());
        EXPECT_FALSE(model->isEmpty());
    }
    // The message quotes the trimmed query: "  git hub " shows as “git hub”.
    model->setSearch(QStringLiteral("  git hub "));
    EXPECT_EQ(model->noMatchText(), QStringLiteral("No accounts match \u201Cgit hub\u201D"));

    // An account added while a search is on appears only when it matches.
    model->setSearch(QStringLiteral("git"));
    // The list follows the store under an active search: GitLab matches "git" and appears, Okta
    // stays hidden, with no new setSearch call.
    add({test::draft("GitLab", "", "KRSXG5CTMVRXEZLU"), test::draft("Okta", "", "ORSXG5DJ")});
    EXPECT_EQ(names(*model), (QStringList{"GitHub", "GitLab"}));
}

// An empty vault never reports noMatch, even with a query, so the empty-state text is shown
// instead of the no-match text.
TEST_F(AccountListViewModelTest, EmptyVaultShowsTheEmptyStateNotTheNoMatchText) {
    const auto model = makeModel();
    EXPECT_TRUE(model->isEmpty());
    EXPECT_FALSE(model->noMatch());
    model->setSearch(QStringLiteral("x"));
    EXPECT_FALSE(model->noMatch());
    EXPECT_EQ(model->emptyTitle(), "No accounts yet");
    EXPECT_EQ(model->addAccountHelp(), "Add Account (Ctrl+N)");
}

// A copy uses the clock at that moment, marks the copied row for 1.2 s, and each new copy moves
// the mark and starts its own 1.2 s.
TEST_F(AccountListViewModelTest, CopyingPutsTheCurrentCodeOnThePasteboardConcealed) {
    add({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP"),
         test::draft("GitLab", "me", "GEZDGNBVGY3TQOJQ")});
    const auto model = makeModel();

    // The clock moved into the next step since the last tick: the copy is the code of now.
    clock_.set(Date::fromUnix(kStepStart + 30.001));
    // The pasteboard must hold the code for kStepStart + 30.001, not the one on screen.
    model->copy(0);
    const std::string code = currentCode("JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6, 30,
                                         Date::fromUnix(kStepStart + 30.001));
    // Both the clipboard and the primary selection get the code, the password manager hint
    // "secret" and the concealed marker.
    for (const Mode mode : {Mode::clipboard, Mode::selection}) {
        const auto& formats = pasteboard_.content(mode).formats;
        EXPECT_EQ(formats.value("text/plain").toStdString(), code);
        EXPECT_EQ(formats.value(kPasswordManagerHintType), "secret");
        EXPECT_TRUE(formats.contains(kConcealedType));
    }
    EXPECT_TRUE(value(*model, 0, Roles::CopiedRole).toBool());

    // The second copy 0.5 s later takes the mark; the first copy's 1.2 s leave it alone.
    scheduler_.advance(500ms);
    model->copy(1);
    EXPECT_FALSE(value(*model, 0, Roles::CopiedRole).toBool());
    EXPECT_TRUE(value(*model, 1, Roles::CopiedRole).toBool());
    EXPECT_EQ(model->copiedId().toStdString(), model->rowModel().accountAt(1)->id.toString());
    // The first copy's timer has fired, yet row 1 keeps the mark because it no longer belongs to
    // that copy.
    scheduler_.advance(700ms); // 1.2 s after the first copy
    EXPECT_TRUE(value(*model, 1, Roles::CopiedRole).toBool());
    scheduler_.advance(499ms);
    EXPECT_TRUE(value(*model, 1, Roles::CopiedRole).toBool());
    // 500 + 700 + 499 + 1 ms is 1.7 s, 1.2 s after the second copy, so the mark and copiedId clear
    // together.
    scheduler_.advance(1ms); // 1.2 s after the second
    EXPECT_FALSE(value(*model, 1, Roles::CopiedRole).toBool());
    EXPECT_TRUE(model->copiedId().isEmpty());
}

// 30 s, then 29.999 s, then 1 ms add up to the one-minute kClearDelay; each mode is cleared only
// if it still holds the copied text.
TEST(PasteboardCopier, ClearsAfterAMinuteOnlyWhatIsStillItsOwn) {
    struct Case {
        const char* name;
        std::function<void(InMemoryPasteboard&)> meanwhile;
        QString clipboardAtMinute;
        QString selectionAtMinute;
    };
    const Case cases[] = {
        {"untouched", [](InMemoryPasteboard&) {}, "", ""},
        {"another program copied",
         [](InMemoryPasteboard& board) { board.copyFromOtherProgram("hello"); }, "hello", ""},
        {"text selected elsewhere",
         [](InMemoryPasteboard& board) { board.copyFromOtherProgram("word", Mode::selection); }, "",
         "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryPasteboard board;
        ManualScheduler scheduler;
        PasteboardCopier copier(board, scheduler);
        copier.copyToPasteboard("123456");
        // The copy schedules exactly one timer, of kClearDelay.
        EXPECT_EQ(scheduler.pendingDelays(), std::vector{PasteboardCopier::kClearDelay});
        scheduler.advance(30s);
        c.meanwhile(board);
        scheduler.advance(29'999ms);
        // One millisecond before the minute the clipboard still holds the code, unless another
        // program replaced it.
        EXPECT_EQ(board.text(Mode::clipboard),
                  c.clipboardAtMinute.isEmpty() ? QStringLiteral("123456") : c.clipboardAtMinute);
        scheduler.advance(1ms);
        // At the minute the code is gone; text from another program stays, and a selection made
        // elsewhere survives while the clipboard is still cleared.
        EXPECT_EQ(board.text(Mode::clipboard), c.clipboardAtMinute);
        EXPECT_EQ(board.text(Mode::selection), c.selectionAtMinute);
    }

    // A second copy gets its own full minute; quitting clears what is still ours.
    InMemoryPasteboard board(false);
    ManualScheduler scheduler;
    PasteboardCopier copier(board, scheduler);
    copier.copyToPasteboard("111111");
    // The second copy comes 40 s after the first; at 60 s the first copy's timer fires but must
    // leave "222222".
    scheduler.advance(40s);
    copier.copyToPasteboard("222222");
    scheduler.advance(20s);
    EXPECT_EQ(board.text(), "222222");
    // clearIfStillOurs clears at once, as on quitting, without waiting for a timer.
    copier.clearIfStillOurs();
    EXPECT_EQ(board.text(), "");
    board.copyFromOtherProgram("mine");
    // Once another program owns the clipboard, neither clearIfStillOurs nor the second copy's
    // pending timer removes it.
    copier.clearIfStillOurs();
    scheduler.advance(60s);
    EXPECT_EQ(board.text(), "mine");
}

// An added message stays 1.6 s and a store notice 4 s; the notice is taken from the store as soon
// as the list sees it, and a newer toast is never cut short by an older timer.
TEST_F(AccountListViewModelTest, ToastsStayForTheirTimeAndTheNoticeIsTakenAtOnce) {
    auto model = makeModel();
    model->showAddedMessage(QStringLiteral("Added 2 accounts"));
    EXPECT_EQ(model->toast(), "Added 2 accounts");
    // 1599 ms then 1 ms is exactly the 1.6 s an added message stays.
    scheduler_.advance(1599ms);
    EXPECT_EQ(model->toast(), "Added 2 accounts");
    scheduler_.advance(1ms);
    EXPECT_EQ(model->toast(), "");

    device_.store().setNotice("Imported 3 accounts from backup.tlwvault");
    EXPECT_EQ(model->toast(), "Imported 3 accounts from backup.tlwvault");
    EXPECT_FALSE(device_.store().notice()) << "the store's notice is set back at once";
    // A store notice stays 4 s, longer than an added message.
    scheduler_.advance(3999ms);
    EXPECT_EQ(model->toast(), "Imported 3 accounts from backup.tlwvault");
    scheduler_.advance(1ms);
    EXPECT_EQ(model->toast(), "");

    // A newer toast keeps its full time: the older one's timer does not take it away.
    model->showAddedMessage(QStringLiteral("first"));
    scheduler_.advance(1s);
    // "second" arrives 1 s after "first"; "first"'s 1.6 s timer fires at 1.6 s without removing
    // it.
    device_.store().setNotice("second");
    scheduler_.advance(1s);
    EXPECT_EQ(model->toast(), "second");
    // 5 s in total is 4 s after "second", so it is gone.
    scheduler_.advance(3s);
    EXPECT_EQ(model->toast(), "");

    // A notice left while the list was not there, or made but hidden, appears when it shows.
    model.reset();
    device_.store().setNotice("waiting");
    // A new list takes the waiting notice as soon as it is built and clears it from the store.
    const auto later = makeModel();
    EXPECT_EQ(later->toast(), "waiting");
    EXPECT_FALSE(device_.store().notice());
    // While inactive the list leaves notices in the store, and takes them when set active again.
    later->setActive(false);
    device_.store().setNotice("while hidden");
    EXPECT_EQ(device_.store().notice(), "while hidden");
    later->setActive(true);
    EXPECT_EQ(later->toast(), "while hidden");
    EXPECT_FALSE(device_.store().notice());
}

// A delete is only requested until confirmed; the dialog titles by issuer, or by label when the
// issuer is empty, and a confirmed delete moves the account to Recently Deleted.
TEST_F(AccountListViewModelTest, DeleteAsksThenMovesToRecentlyDeleted) {
    add({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP"),
         test::draft("", "someone@example.com", "GEZDGNBVGY3TQOJQ")});
    const auto model = makeModel();
    // With nothing pending the title falls back to "Delete account?".
    EXPECT_FALSE(model->deleting());
    EXPECT_EQ(model->deleteTitle(), "Delete account?");

    // Row 1 is the account with no issuer, so its title uses the label.
    model->requestDelete(1);
    EXPECT_TRUE(model->deleting());
    EXPECT_EQ(model->deleteTitle(), "Delete someone@example.com?");
    // Cancelling removes nothing from the store.
    model->cancelDelete();
    EXPECT_EQ(device_.store().accounts().size(), 2u);

    model->requestDelete(0);
    EXPECT_EQ(model->deleteTitle(), "Delete GitHub?");
    EXPECT_EQ(model->deleteMessage(),
              "You can restore it from Settings \u203A Recently Deleted for 30 days. Turn off "
              "2FA on the website first if you're done with this account.");
    EXPECT_EQ(model->deleteButtonTitle(), "Move to Recently Deleted");
    // This moves the device's own clock, not the fixture's clock_ that drives the list's ticker.
    device_.clock().advance(60); // a minute after adding
    model->confirmDelete();
    // The row disappears only after the device settles the delete.
    device_.settle();
    EXPECT_FALSE(model->deleting());
    EXPECT_EQ(names(*model), QStringList{"someone@example.com"});
    ASSERT_EQ(device_.store().recentlyDeleted().size(), 1u);
    EXPECT_EQ(device_.store().recentlyDeleted()[0].issuer, "GitHub");
}

// A damaged vault file pauses sync with a banner; restoring the file and retrying clears the
// banner and its message.
TEST_F(AccountListViewModelTest, SyncBannerShowsTheFailureAndRetries) {
    add({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    const auto model = makeModel();
    EXPECT_FALSE(model->syncFailed());
    // The intact vault bytes, kept to put back later.
    const Bytes good = test::readBytes(device_.localVault());

    // A false return means the write succeeded; the vault file now holds bytes that cannot be
    // read.
    ASSERT_FALSE(writeFileAtomically(device_.localVault(), toBytes("garbage")));
    // Adding an account starts a sync, which meets the damaged file and sets the banner.
    add({test::draft("GitLab", "me", "GEZDGNBVGY3TQOJQ")});
    EXPECT_TRUE(model->syncFailed());
    EXPECT_EQ(model->syncMessage(), "The vault file is damaged or was modified.");
    EXPECT_EQ(model->syncTitle(), "Sync paused");

    ASSERT_FALSE(writeFileAtomically(device_.localVault(), good));
    // retrySync starts a new pass; settle() lets it finish before the banner is checked.
    model->retrySync();
    device_.settle();
    EXPECT_FALSE(model->syncFailed());
    EXPECT_EQ(model->syncMessage(), "");
}

// Rows show icons from the icon store's cache, learn full-bleed from the icon itself, update only
// their own row when a download arrives, and fall back to monograms when icons are turned off or
// the store is removed.
TEST_F(AccountListViewModelTest, RowsShowTheCachedServiceIconsAndFollowTheIconStore) {
    add({test::draft("GitHub", "octocat", "JBSWY3DPEHPK3PXP"),
         test::draft("site.example", "me", "GEZDGNBVGY3TQOJQ"),
         test::draft("Bank of Nowhere", "me", "MFRGGZDFMZTWQ2LK")});
    // Settings and the shared icon folder both live in the test's temporary folder.
    SharedDefaults settings(root_.path() / "icon-settings.json");
    IconStoreEnvironment environment;
    environment.sharedDirectory = root_.path() / "icons-shared";
    environment.defaults = &settings;
    environment.clock = &clock_;
    IconStore icons(environment);
    // A solid square (full-bleed) for GitHub's domain, a logo on transparency for the site.
    QImage solid(128, 128, QImage::Format_ARGB32);
    // A solid red square fills its whole box, so it counts as full-bleed.
    solid.fill(Qt::red);
    QImage logo(128, 128, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes before the image is read; the plus sign leaves its
        // corners transparent, so it is not full-bleed.
        QPainter painter(&logo); // a plus sign: its content does not run along its box
        painter.fillRect(QRect(52, 20, 24, 88), Qt::black);
        painter.fillRect(QRect(20, 52, 88, 24), Qt::black);
    }
    // GitHub's icon is cached under github.com before the list exists, so the row has it from its
    // first read.
    icons.cache().writeIcon("github.com", *normalizeIcon(solid), clock_.now());

    const auto model = makeModel();
    model->setIconStore(&icons);
    // Rows are found by name because their order is the store's.
    const int github = static_cast<int>(names(*model).indexOf("GitHub"));
    const int site = static_cast<int>(names(*model).indexOf("site.example"));
    const int bank = static_cast<int>(names(*model).indexOf("Bank of Nowhere"));
    const auto icon = [&](int row) { return value(*model, row, Roles::IconRole).value<QImage>(); };
    const auto fullBleed = [&](int row) {
        return value(*model, row, Roles::IconFullBleedRole).toBool();
    };
    // A view may read the roles in any order: full-bleed is known before the icon was read.
    EXPECT_TRUE(fullBleed(github));
    EXPECT_EQ(icon(github).size(), QSize(128, 128));
    // No cached icon means a null image, the signal for the monogram.
    EXPECT_TRUE(icon(site).isNull());
    EXPECT_TRUE(icon(bank).isNull());

    // A download that arrives updates its rows only.
    QSignalSpy changes(model->rows(), &QAbstractItemModel::dataChanged);
    // Storing a downloaded icon for site.example must touch only that row.
    test::run(icons.storeFetched("site.example", normalizeIcon(logo)));
    ASSERT_EQ(changes.size(), 1);
    // Both corners of the single change are the site row, so no other row was redrawn.
    EXPECT_EQ(changes.front().at(0).toModelIndex().row(), site);
    EXPECT_EQ(changes.front().at(1).toModelIndex().row(), site);
    EXPECT_FALSE(icon(site).isNull());
    EXPECT_FALSE(fullBleed(site));

    // Turning icons off shows the monograms again.
    ASSERT_FALSE(settings.setBoolean("showServiceIcons", false));
    // With the setting off and the cache cleared, every row goes back to a null icon and
    // full-bleed turns false.
    icons.clearCache();
    EXPECT_TRUE(icon(github).isNull());
    EXPECT_TRUE(icon(site).isNull());
    EXPECT_FALSE(fullBleed(github));
    // Removing the store gives null icons as well.
    model->setIconStore(nullptr);
    EXPECT_TRUE(icon(github).isNull());
}

} // namespace
} // namespace tallowin
