// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreFixture.h"
#include "TempDirectory.h"
#include "browser/LearnedSites.h"
#include "core/FolderLock.h"
#include "core/SharedConfiguration.h"
#include "vault/IssuerRepair.h"

#include <QVariantMap>
#include <cstdio>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using test::Device;
using test::draft;
using test::kPassword;
using test::kStart;
using test::run;

// Seconds in one day, used to place the clock just before and at the thirty-day purge point.
constexpr double kDay = 86'400;
// open stores this ID under kDeviceIDKey before the vault is created, so every updatedBy stamp can
// be compared against it.
const std::string kDevice = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Reduces each account to "issuer/label" so that order and content compare as plain string
// vectors.
std::vector<std::string> titles(const std::vector<Account>& accounts) {
    std::vector<std::string> result;
    for (const Account& account : accounts) {
        result.push_back(account.issuer + "/" + account.label);
    }
    return result;
}

// Returns the first account whose issuer matches exactly, or nullptr. The pointer refers into the
// given vector, so it must not outlive that vector or any change to it.
const Account* byIssuer(const std::vector<Account>& accounts, std::string_view issuer) {
    for (const Account& account : accounts) {
        if (account.issuer == issuer) {
            return &account;
        }
    }
    return nullptr;
}

class VaultStoreSyncTest : public testing::Test {
protected:
    /// The store started again with `change` applied to its environment; the session
    /// unlocks it.
    VaultStore& reopen(const std::function<void(VaultStoreEnvironment&)>& change) {
        // Copies the device's environment, lets the caller adjust it, and opens a new store with
        // it. start() unlocks from the session, which the phase check then asserts.
        VaultStoreEnvironment environment = device_->environment();
        change(environment);
        VaultStore& reopened = device_->openStore(std::move(environment));
        run(reopened.start());
        device_->settle();
        EXPECT_EQ(reopened.phase(), Phase{Phase::unlocked});
        return reopened;
    }

    /// A vault file with the store's key holding `accounts`, as another computer writes it.
    Bytes vaultWith(const std::vector<Account>& accounts) {
        // Reuses the store's current header and the local vault's key, so the encoded bytes open
        // with this store's password.
        VaultEnvelope envelope = *store().header();
        envelope.payload = sealContents(accounts, test::keyOf(device_->localVault()));
        return encodeEnvelope(envelope);
    }

    void open(bool cloud) {
        fs::create_directories(sync_);
        device_ = std::make_unique<Device>(root_.path() / "laptop",
                                           cloud ? std::optional(sync_) : std::nullopt, "Laptop");
        // The device ID is set before createVault, so even the first written stamps carry kDevice.
        ASSERT_FALSE(device_->defaults().setString(kDeviceIDKey, kDevice));
        device_->createVault();
    }

    VaultStore& store() { return device_->store(); }
    FixedClock& clock() { return device_->clock(); }
    std::vector<Account> localAccounts() {
        return test::accountsIn(device_->localVault(), test::keyOf(device_->localVault()));
    }
    std::vector<Account> cloudAccounts() {
        return test::accountsIn(test::cloudVaultIn(sync_), test::keyOf(device_->localVault()));
    }
    /// Counts the passes that start from now on.
    int& countPasses() {
        // Counts each syncStatusChanged emission whose new kind is syncing. Each call adds one
        // more connection, so calling countPasses twice would count every pass twice.
        QObject::connect(&store(), &VaultStore::syncStatusChanged, [this] {
            passes_ += store().syncStatus().kind == SyncStatus::syncing ? 1 : 0;
        });
        // Returns a reference to the fixture's counter, so the test reads the running total after
        // settle.
        return passes_;
    }

    testsupport::TempDirectory root_;
    fs::path sync_ = root_.path() / "Sync";
    std::unique_ptr<Device> device_;
    int passes_ = 0;
};

TEST_F(VaultStoreSyncTest, AddDraftsSkipsSetupKeysAlreadyPresent) {
    open(false);
    EXPECT_EQ(store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")}), (AddResult{1, 0}));
    // Of these five drafts, two are added and three skipped. The spaced lowercase key equals the
    // existing key, the second undecodable key matches the first, and "gezd gnbv" matches
    // "GEZDGNBV" added earlier in this same call.
    const AddResult result = store().addDrafts({
        draft("GitHub copy", "me", "jbsw y3dp-ehpk 3pxp"), // the same bytes, written otherwise
        draft("Broken", "1", "not base32!"),
        draft("Broken", "2", "also *not*"), // undecodable keys count as the same
        draft("New", "n", "GEZDGNBV"),
        draft("New again", "n", "gezd gnbv"), // added earlier in the same call
    });
    EXPECT_EQ(result, (AddResult{2, 3}));
    ASSERT_EQ(store().all().size(), 3u);
    for (const Account& account : store().all()) {
        // The clock has not moved yet, so every stamp equals kStart.
        EXPECT_EQ(account.createdAt, kStart);
        EXPECT_EQ(account.updatedAt, kStart);
        EXPECT_EQ(account.updatedBy, kDevice);
    }

    // Deleted accounts do not count.
    clock().advance(1);
    store().moveToRecentlyDeleted(byIssuer(store().all(), "GitHub")->id);
    // A deleted account no longer blocks its setup key, so the same draft is added again.
    EXPECT_EQ(store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")}), (AddResult{1, 0}));
    device_->settle();
    // The file holds four records: three live accounts plus the tombstone, because moving an
    // account to Recently Deleted keeps it in the file.
    EXPECT_EQ(localAccounts().size(), 4u);
}

TEST_F(VaultStoreSyncTest, PublishedListsFollowDisplayOrderAndDeletionTime) {
    open(false);
    // The expected order shows how sorting works. Issuers compare without case, and É sorts among
    // the e's. An empty issuer sorts by its label "Alpha", and ties in words fall to the id.
    store().addDrafts({
        draft("zeta", "a", "AAAAAAAA"),
        draft("", "Alpha", "BBBBBBBB"),
        draft("\u00C9mile", "x", "CCCCCCCC"), // with the e's, not after z
        draft("Beta", "b", "DDDDDDDD"),
        draft("beta", "a", "EEEEEEEE"),
        draft("Beta", "A", "FFFFFFFF"), // same words as the one before: the id decides
        draft("Gone", "1", "GGGGGGGG"),
        draft("Gone", "2", "HHHHHHHH"),
        draft("Gone", "3", "IIIIIIII"),
    });
    std::vector<Uuid> gone(3);
    for (const Account& account : store().all()) {
        if (account.issuer == "Gone") {
            // Slots are indexed by label − 1, so gone[0..2] hold labels 1..3 whatever order all()
            // returns.
            gone[static_cast<std::size_t>(std::stoi(account.label) - 1)] = account.id;
        }
    }
    for (const Uuid& id : gone) {
        // Each deletion comes 10 seconds after the previous one, giving distinct deletedAt times
        // to order by.
        clock().advance(10);
        store().moveToRecentlyDeleted(id);
    }
    store().deleteNow(gone[1]);
    device_->settle();

    const std::vector<Account>& accounts = store().accounts();
    ASSERT_EQ(accounts.size(), 6u);
    EXPECT_EQ(accounts[0].label, "Alpha");
    // These two compare equal apart from case, so their order is checked by id rather than by
    // title.
    std::vector<std::string> tied = titles({accounts[1], accounts[2]});
    std::sort(tied.begin(), tied.end());
    EXPECT_EQ(tied, (std::vector<std::string>{"Beta/A", "beta/a"}));
    EXPECT_LT(accounts[1].id, accounts[2].id);
    EXPECT_EQ(titles({accounts[3], accounts[4], accounts[5]}),
              (std::vector<std::string>{"Beta/b", "\u00C9mile/x", "zeta/a"}));

    // Newest deletion first; the account erased with deleteNow is hidden but still kept.
    EXPECT_EQ(titles(store().recentlyDeleted()), (std::vector<std::string>{"Gone/3", "Gone/1"}));
    const auto erased = std::find_if(store().all().begin(), store().all().end(),
                                     [&](const Account& a) { return a.id == gone[1]; });
    ASSERT_NE(erased, store().all().end());
    // deleteNow keeps a record with its secret emptied and deletedAt still set, which is why the
    // file counts nine.
    EXPECT_TRUE(erased->secret.empty());
    EXPECT_TRUE(erased->deletedAt);
    // Nine records: six live accounts plus the three Gone entries, one of them erased.
    EXPECT_EQ(localAccounts().size(), 9u);

    // The same lists as the properties screens bind to, in the same order, without secrets.
    const QVariantList published = store().property("accounts").toList();
    ASSERT_EQ(published.size(), 6);
    EXPECT_EQ(published[0].toMap().value("title").toString(), "Alpha");
    EXPECT_EQ(published[5].toMap().value("issuer").toString(), "zeta");
    EXPECT_FALSE(published[0].toMap().contains("secret"));
    const QVariantList deleted = store().property("recentlyDeleted").toList();
    ASSERT_EQ(deleted.size(), 2);
    // The published deleted list keeps recentlyDeleted's newest-first order.
    EXPECT_EQ(deleted[0].toMap().value("label").toString(), "3");
    EXPECT_TRUE(deleted[0].toMap().contains("deletedAt"));
}

TEST_F(VaultStoreSyncTest, EditsAreStampedAndReachBothCopies) {
    open(true);
    store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    Account account = store().accounts().front();

    // Three changes five seconds apart (edit, delete, restore), so the final stamp is kStart + 15.
    clock().advance(5);
    account.label = "work";
    account.websites = {"github.com"};
    store().updateAccount(account);
    clock().advance(5);
    store().moveToRecentlyDeleted(account.id);
    clock().advance(5);
    store().restoreDeleted(account.id);
    Account unknown = account;
    unknown.id = Uuid::random();
    // An update whose id matches no account neither changes nor adds anything; all() stays at one.
    store().updateAccount(unknown); // no such account: nothing changes
    device_->settle();

    ASSERT_EQ(store().all().size(), 1u);
    const Account& stored = store().all().front();
    EXPECT_EQ(stored.label, "work");
    EXPECT_EQ(stored.websites, std::vector<std::string>{"github.com"});
    EXPECT_FALSE(stored.deletedAt);
    EXPECT_EQ(stored.updatedAt, kStart.adding(15));
    EXPECT_EQ(stored.updatedBy, kDevice);
    // With a cloud folder, both on-disk copies equal memory once the passes settle.
    EXPECT_EQ(localAccounts(), store().all());
    EXPECT_EQ(cloudAccounts(), store().all());

    clock().advance(5);
    store().deleteNow(account.id);
    device_->settle();
    // After deleteNow, the cloud copy shows the secret and websites emptied. deletedAt stays unset
    // because the account had been restored before.
    EXPECT_TRUE(cloudAccounts().front().secret.empty());
    EXPECT_TRUE(cloudAccounts().front().websites.empty());
    EXPECT_FALSE(cloudAccounts().front().deletedAt); // deleteNow keeps deletedAt as it was
}

TEST(IssuerRepair, PlusSignsBetweenWordsBecomeSpaces) {
    // Going by these cases, a '+' becomes a space only when both neighbours are characters that
    // are neither white space nor '+'. A no-break space, a tab, a string edge or another '+' keeps
    // it.
    const std::pair<std::string, std::string> cases[] = {
        {"Acme+Corp", "Acme Corp"},
        {"a+b+c", "a b c"},
        {"Caf\u00E9+Cr\u00E8me", "Caf\u00E9 Cr\u00E8me"},
        {"Notepad++", "Notepad++"},
        {"C++ Club", "C++ Club"},
        {"+Plus", "+Plus"},
        {"Plus+", "Plus+"},
        {"A + B", "A + B"},
        {"A+\u00A0B", "A+\u00A0B"}, // a no-break space is white space too
        {"A+\tB", "A+\tB"},
        {"+", "+"},
        {"", ""},
    };
    for (const auto& [issuer, expected] : cases) {
        // Streaming the issuer names the failing case in the test output.
        EXPECT_EQ(repairedIssuer(issuer), expected) << issuer;
    }
}

TEST_F(VaultStoreSyncTest, PassRepairsIssuersOfLiveAccountsAndStampsThem) {
    open(false);
    // The pass that follows addDrafts repairs the issuers of live accounts and stamps them with
    // kDevice. Notepad++ is left alone by the rule above.
    store().addDrafts({draft("Acme+Corp", "me", "AAAAAAAA"), draft("Notepad++", "x", "BBBBBBBB"),
                       draft("Old+Bank", "y", "CCCCCCCC")});
    device_->settle();
    // addDrafts and its pass ran at kStart; the pass repairs with the pass's time.
    const Account* acme = byIssuer(store().all(), "Acme Corp");
    ASSERT_TRUE(acme);
    EXPECT_EQ(acme->updatedBy, kDevice);
    EXPECT_TRUE(byIssuer(store().all(), "Notepad++"));
    EXPECT_TRUE(byIssuer(localAccounts(), "Acme Corp"));

    // A deleted account keeps its issuer.
    const Uuid oldBank = byIssuer(store().all(), "Old Bank")->id;
    clock().advance(1);
    store().moveToRecentlyDeleted(oldBank);
    Account deleted = store().recentlyDeleted().front();
    // Putting the '+' back while the account sits in Recently Deleted shows that passes skip
    // deleted accounts.
    deleted.issuer = "Old+Bank";
    clock().advance(1);
    store().updateAccount(deleted);
    device_->settle();
    ASSERT_TRUE(byIssuer(store().all(), "Old+Bank"));
    // updatedAt comes from updateAccount at kStart + 2, so the later pass did not restamp the
    // account.
    EXPECT_EQ(byIssuer(store().all(), "Old+Bank")->updatedAt, kStart.adding(2));
    // Even with a later time, repairIssuers changes nothing: the live issuers are already repaired
    // and the deleted one is skipped.
    EXPECT_EQ(repairIssuers(store().all(), kStart.adding(99), kDevice), store().all());
}

TEST_F(VaultStoreSyncTest, PassesWithoutChangesWriteNothing) {
    open(true);
    // The clock moves so that the add's history version does not share a time with the creation's
    // version, giving two files.
    clock().advance(1); // a history version of its own
    store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    const test::FileStamp local = test::stampOf(device_->localVault());
    const test::FileStamp cloud = test::stampOf(test::cloudVaultIn(sync_));
    const std::size_t history = test::fileCount(test::historyIn(sync_));
    EXPECT_EQ(history, 2u);

    for (int i = 1; i <= 3; ++i) {
        clock().advance(60);
        // Each round asks for a pass and sends a storage notice. lastSynced follows the clock, 1 +
        // 60·i, while nothing is written.
        run(store().sync(false));
        store().storageChanged(); // as a change notification of the cloud folder would
        device_->settle();
        EXPECT_EQ(store().lastSynced(), kStart.adding(1 + 60 * i));
        EXPECT_EQ(store().syncStatus(), test::statusOf(SyncStatus::idle));
    }
    // After three passes with no changes, both files keep their stamps and the history gains no
    // version.
    EXPECT_EQ(test::stampOf(device_->localVault()), local);
    EXPECT_EQ(test::stampOf(test::cloudVaultIn(sync_)), cloud);
    EXPECT_EQ(test::fileCount(test::historyIn(sync_)), history);
}

TEST_F(VaultStoreSyncTest, WithoutCloudHistoryFollowsContentChangesOnly) {
    open(false);
    const fs::path history = device_->sharedDirectory() / "History";
    // Without a cloud folder the status is localOnly, and the local History already holds the
    // creation's version.
    EXPECT_EQ(store().syncStatus(), test::statusOf(SyncStatus::localOnly));
    EXPECT_EQ(test::fileCount(history), 1u);
    clock().advance(60);
    store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    EXPECT_EQ(test::fileCount(history), 2u);

    // A forced pass with the same accounts rewrites the local copy, without a history version.
    const test::FileStamp before = test::stampOf(device_->localVault());
    clock().advance(60);
    ASSERT_TRUE(run(store().changePassword(kPassword, "new password")));
    EXPECT_NE(test::stampOf(device_->localVault()), before);
    EXPECT_EQ(test::fileCount(history), 2u);
    // The rewritten file opens with the new password, and its key ID matches the store's header.
    EXPECT_EQ(test::keyOf(device_->localVault(), "new password").id, store().header()->keyID);
}

TEST_F(VaultStoreSyncTest, TombstonesArePurgedThirtyDaysAfterDeletion) {
    open(true);
    store().addDrafts({draft("Keep", "me", "AAAAAAAA"), draft("Drop", "me", "BBBBBBBB")});
    clock().advance(1);
    store().moveToRecentlyDeleted(byIssuer(store().all(), "Drop")->id);
    device_->settle();

    // Thirty days after the deletion, less one second, the tombstone is still kept.
    clock().advance(30 * kDay - 1); // 30 days after the deletion, less a second
    run(store().sync(false));
    EXPECT_TRUE(byIssuer(store().all(), "Drop"));
    EXPECT_EQ(store().recentlyDeleted().size(), 1u);

    // At exactly thirty days the pass purges it from memory and from both copies.
    clock().advance(1);
    run(store().sync(false));
    EXPECT_FALSE(byIssuer(store().all(), "Drop"));
    EXPECT_TRUE(store().recentlyDeleted().empty());
    EXPECT_FALSE(byIssuer(localAccounts(), "Drop"));
    EXPECT_FALSE(byIssuer(cloudAccounts(), "Drop"));
}

TEST_F(VaultStoreSyncTest, LearnedSitesJoinTheAccountsAndAreWritten) {
    open(true);
    store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    const Uuid id = store().all().front().id;
    rememberSite(device_->sharedDirectory(), "https://www.github.com/login", id.toString());
    rememberSite(device_->sharedDirectory(), "unknown.example", Uuid::random().toString());

    clock().advance(60);
    run(store().sync(false));
    device_->settle();
    const Account& account = store().all().front();
    EXPECT_EQ(account.websites, std::vector<std::string>{"github.com"});
    // Joining the site stamps the account with the pass's time, kStart + 60.
    EXPECT_EQ(account.updatedAt, kStart.adding(60));
    EXPECT_EQ(store().accounts().front().websites, account.websites);
    // Once joined, the learned-sites file is removed from the shared directory.
    EXPECT_FALSE(fs::exists(device_->sharedDirectory() / "learned-sites.json"));
    EXPECT_EQ(localAccounts().front().websites, account.websites);
    EXPECT_EQ(cloudAccounts().front().websites, account.websites);
}

TEST_F(VaultStoreSyncTest, EditMadeWhileAPassWaitsSurvivesItAndIsWritten) {
    open(true);
    bool edited = false;
    // The hook runs before the pass reads the cloud copy. std::exchange makes it add "Late" only
    // the first time.
    VaultStoreProbe::beforeCloudRead(store(), [&] {
        if (!std::exchange(edited, true)) {
            store().addDrafts({draft("Late", "me", "AAAAAAAA")});
        }
    });
    store().addDrafts({draft("First", "me", "BBBBBBBB")});
    device_->settle();

    EXPECT_TRUE(edited);
    // The edit made while the pass waited survives the merge, and both copies are written with it.
    EXPECT_EQ(titles(store().accounts()), (std::vector<std::string>{"First/me", "Late/me"}));
    EXPECT_EQ(localAccounts(), store().all());
    EXPECT_EQ(cloudAccounts(), store().all());
}

// Two processes on one shared directory (the command line beside the application): each
// pass reads, merges and writes the same local copy, so they must take turns or the later
// write drops what the earlier one added.
TEST_F(VaultStoreSyncTest, PassesOfTwoStoresOnOneFolderTakeTurns) {
    open(false);
    // A second Device on the same "laptop" root shares the shared directory with the fixture's
    // device.
    Device other(root_.path() / "laptop", std::nullopt, "Laptop");
    other.openWithPassword();
    {
        // Held as a pass of a third process would: both passes wait for it, then go in turn.
        const FolderLock busy(root_.path() / "laptop" / "shared", std::chrono::seconds(1));
        ASSERT_TRUE(busy.held());
        store().addDrafts({draft("Here", "me", "AAAAAAAA")});
        other.store().addDrafts({draft("There", "me", "BBBBBBBB")});
    }
    device_->settle();
    other.settle();
    std::vector<std::string> kept = titles(localAccounts());
    std::sort(kept.begin(), kept.end());
    // Both drafts are in the local copy, so neither pass's write dropped the other's account.
    EXPECT_EQ(kept, (std::vector<std::string>{"Here/me", "There/me"}));
}

TEST_F(VaultStoreSyncTest, RequestsDuringAPassFoldIntoOneMorePass) {
    open(false); // no folder watch: every pass is one this test asked for
    int& passes = countPasses();
    bool requested = false;
    QObject::connect(&store(), &VaultStore::syncStatusChanged, [&] {
        // Only in the first syncing callback does the test add a draft and ask four times for a
        // pass. The test expects those requests to fold into a single extra pass, two in all.
        if (store().syncStatus().kind == SyncStatus::syncing && !std::exchange(requested, true)) {
            store().addDrafts({draft("Second", "me", "AAAAAAAA")});
            for (int i = 0; i < 4; ++i) {
                store().startSync();
            }
            EXPECT_TRUE(store().isSyncing());
        }
    });
    store().addDrafts({draft("First", "me", "BBBBBBBB")});
    device_->settle();
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(localAccounts(), store().all());
    EXPECT_EQ(store().all().size(), 2u);
}

TEST_F(VaultStoreSyncTest, LockDuringAPassKeepsTheListsEmptyAndStillWritesTheEdit) {
    open(true);
    VaultStoreProbe::beforeCloudRead(store(), [&] {
        // The condition holds only during the first pass after "First". It adds one more draft and
        // then locks the store mid-pass.
        if (store().hasKey() && store().all().size() == 1) {
            store().addDrafts({draft("Just before locking", "me", "AAAAAAAA")});
            store().lock(false);
        }
    });
    store().addDrafts({draft("First", "me", "BBBBBBBB")});
    device_->settle();

    // After the lock, every list in memory is empty, yet the pass still wrote both accounts to
    // both copies.
    EXPECT_EQ(store().phase(), Phase{Phase::locked});
    EXPECT_TRUE(store().all().empty());
    EXPECT_TRUE(store().accounts().empty());
    EXPECT_TRUE(store().recentlyDeleted().empty());
    std::vector<std::string> written = titles(cloudAccounts());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"First/me", "Just before locking/me"}));
    EXPECT_EQ(localAccounts(), cloudAccounts());

    // The hook is cleared before unlocking so that later passes do not lock again.
    VaultStoreProbe::beforeCloudRead(store(), nullptr);
    EXPECT_TRUE(run(store().unlockFromSession()));
    EXPECT_EQ(store().accounts().size(), 2u);
}

TEST_F(VaultStoreSyncTest, UnreadableCopiesStopThePassWithTheirMessage) {
    open(true);
    store().addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    const Bytes local = test::readBytes(device_->localVault());
    const Bytes cloud = test::readBytes(test::cloudVaultIn(sync_));
    std::string newer = toString(cloud);
    // Swaps the 11-character text "\"version\":1" for "\"version\":7", so the cloud copy claims a
    // newer format.
    newer.replace(newer.find("\"version\":1"), 11, "\"version\":7");

    // name doubles as the draft's issuer. Each case uses its own secret, so no draft is skipped as
    // a duplicate.
    struct Case {
        const char* name;
        const char* secret;
        std::function<void()> damage;
        std::string message;
    };
    const Case cases[] = {
        {"damaged local copy", "AAAAAAAA",
         [&] { ASSERT_FALSE(writeFileAtomically(device_->localVault(), toBytes("garbage"))); },
         "The vault file is damaged or was modified."},
        {"cloud copy from a newer program", "BBBBBBBB",
         [&] { ASSERT_FALSE(writeFileAtomically(test::cloudVaultIn(sync_), toBytes(newer))); },
         "This file was made by a newer version of Tallowin."},
        {"cloud copy unreadable", "CCCCCCCC",
         [&] {
             // A directory in place of the cloud file makes the read fail with invalid_argument's
             // message.
             fs::remove(test::cloudVaultIn(sync_));
             fs::create_directory(test::cloudVaultIn(sync_));
         },
         std::make_error_code(std::errc::invalid_argument).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const test::FileStamp before = test::stampOf(device_->localVault());
        store().addDrafts({draft(c.name, "x", c.secret)});
        device_->settle();
        EXPECT_EQ(store().syncStatus(), SyncStatus::makeFailed(c.message));
        // One more pass confirms that the failure persists while the damage stays, and that the
        // local file is not rewritten.
        run(store().sync(false)); // and so every pass while the copy stays as it is
        device_->settle();        // the folder watcher may have started one more in the meantime
        EXPECT_EQ(store().syncStatus(), SyncStatus::makeFailed(c.message));
        EXPECT_EQ(test::stampOf(device_->localVault()), before);
        EXPECT_FALSE(store().errorMessage());
        // The failed pass keeps the new draft in memory and sets no errorMessage, only the sync
        // status.
        EXPECT_TRUE(byIssuer(store().accounts(), c.name)); // the edit stays in memory

        // Repaired: the next pass writes everything.
        fs::remove_all(test::cloudVaultIn(sync_));
        ASSERT_FALSE(writeFileAtomically(device_->localVault(), local));
        ASSERT_FALSE(writeFileAtomically(test::cloudVaultIn(sync_), cloud));
        // With the copies readable again, this pass merges the in-memory draft and writes it to
        // the cloud.
        run(store().sync(false));
        device_->settle();
        EXPECT_EQ(store().syncStatus(), test::statusOf(SyncStatus::idle));
        EXPECT_TRUE(byIssuer(cloudAccounts(), c.name));
    }
}

// Another process's pass holds the files: this pass must not write without the lock (the
// other one's merge would be lost); it fails with a message saying so and tries again.
TEST_F(VaultStoreSyncTest, PassThatCannotGetTheLockFailsWritesNothingAndIsRetried) {
    using namespace std::chrono_literals;
    open(false);
    // A 20 ms lock wait and a 50 ms retry delay keep the failure and the retry quick.
    VaultStore& store = reopen([](VaultStoreEnvironment& environment) {
        environment.passLockWait = 20ms;
        environment.busyRetryDelay = 50ms;
    });
    const test::FileStamp before = test::stampOf(device_->localVault());
    // Held in an optional so reset() can release the lock partway through the test.
    std::optional<FolderLock> busy(std::in_place, device_->sharedDirectory(), 1s);
    ASSERT_TRUE(busy->held());

    store.addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device_->settle();
    // The pass gives up waiting for the lock, fails with kVaultBusyMessage and leaves the local
    // file untouched.
    EXPECT_EQ(store.syncStatus(), SyncStatus::makeFailed(std::string(kVaultBusyMessage)));
    EXPECT_EQ(test::stampOf(device_->localVault()), before);

    busy.reset();
    // No pass is requested here. The retry after busyRetryDelay has to bring the status back to
    // localOnly by itself.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return store.syncStatus() == test::statusOf(SyncStatus::localOnly); }));
    EXPECT_EQ(titles(localAccounts()), std::vector<std::string>{"GitHub/me"});
}

// A write killed midway leaves its temporary file (a whole encrypted vault) behind, where
// the sync tool would spread it. Passes remove our own ones once they are old.
TEST_F(VaultStoreSyncTest, StaleTemporaryFilesAreRemovedAtTheStartOfAPass) {
    open(true);
    const fs::path documents = test::cloudVaultIn(sync_).parent_path();
    const fs::path localHistory = device_->sharedDirectory() / "History";
    fs::create_directories(localHistory);
    // Ten minutes old counts as stale; a file written just now is left, as a write that may still
    // be running.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    const auto make = [&](const fs::path& file, bool stale) {
        EXPECT_FALSE(writeFileAtomically(file, toBytes("left over")));
        if (stale) {
            fs::last_write_time(file, old);
        }
        return file;
    };
    // Dot-prefixed vault temporaries with a random suffix, one each in the local shared folder,
    // local History, the cloud folder and cloud History, all aged.
    const fs::path stale[] = {
        make(device_->sharedDirectory() / ".vault.tlwvault.Ab12Cd", true),
        make(localHistory / ".vault-20260305T141503Z-Laptop.tlwvault.x9Y8z7", true),
        make(documents / ".vault.tlwvault.QwErTy", true),
        make(test::historyIn(sync_) / ".vault-20260305T141503Z-Laptop.tlwvault.123456", true),
    };
    // Kept: a fresh temporary, a dotted name that is not a vault, and a vault-like name without
    // the leading dot.
    const fs::path kept[] = {
        make(documents / ".vault.tlwvault.FrEsH1", false), // a write going on right now
        make(documents / ".notes.txt.ABCDEF", true),       // not ours
        make(documents / "vault.tlwvault.ABCDEF", true),   // not a name we give
    };

    // startSync followed by settle runs one pass; the cleanup happens at its start.
    store().startSync();
    device_->settle();
    for (const fs::path& file : stale) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    for (const fs::path& file : kept) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
}

// Conflict copies that cannot be opened are never deleted: they go to the history folder,
// and the user is told. The others are merged and removed, however many there are.
TEST_F(VaultStoreSyncTest, EveryConflictCopyIsMergedOrKeptAside) {
    open(true);
    const fs::path documents = test::cloudVaultIn(sync_).parent_path();
    constexpr int kCopies = 50; // more than one read takes
    std::vector<std::string> expected;
    for (int i = 0; i < kCopies; ++i) {
        char name[80];
        // Each copy gets a distinct name by formatting i into four digits.
        std::snprintf(name, sizeof name, "vault.sync-conflict-20260305-14%04d-ABCDEF1.tlwvault", i);
        // Each copy holds one account with label "copy 100" to "copy 149". Keys differ in length
        // or letter: i = 0 gives 8 'A's, i = 26 gives 10 'A's, i = 27 gives 11 'B's.
        const Account account = makeAccount(draft("Service", "copy " + std::to_string(100 + i),
                                                  std::string(8 + i % 8, 'A' + i % 26)),
                                            kDevice, kStart.adding(i));
        ASSERT_FALSE(writeFileAtomically(documents / name, vaultWith({account})));
        expected.push_back("Service/copy " + std::to_string(100 + i));
    }
    const Bytes whole = vaultWith({});
    // The first 40 bytes of a valid vault make a copy that cannot be opened.
    const Bytes truncated(whole.begin(), whole.begin() + 40);
    // This envelope is sealed under another password and a fresh key, so this store cannot open it
    // either.
    VaultEnvelope foreign =
        makeEnvelopeHeader("tlw-vault", "another password", newVaultKey(), "Other PC", kStart,
                           systemRandom(), test::kTestIterations);
    foreign.payload = sealContents({}, newVaultKey());
    const Bytes foreignBytes = encodeEnvelope(foreign);
    const std::string truncatedName = "vault (conflicted copy 2026-03-05 141503).tlwvault";
    const std::string foreignName = "vault (Office PC's conflicted copy 2026-03-05).tlwvault";
    ASSERT_FALSE(writeFileAtomically(documents / truncatedName, truncated));
    ASSERT_FALSE(writeFileAtomically(documents / foreignName, foreignBytes));
    // One of that name is in the history folder already: neither is replaced.
    ASSERT_FALSE(writeFileAtomically(test::historyIn(sync_) / foreignName, toBytes("earlier")));

    run(store().sync(false));
    // All 50 accounts are merged, and labels "copy 100"…"copy 149" sort in the order they were
    // added.
    EXPECT_EQ(titles(store().accounts()), expected);
    EXPECT_EQ(titles(cloudAccounts()), expected);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(documents)) {
        left.push_back(entry.path().filename());
    }
    std::sort(left.begin(), left.end());
    // Every conflict copy has left the cloud folder: merged ones are deleted and unopenable ones
    // moved to History.
    EXPECT_EQ(left, (std::vector<std::string>{"History", "vault.tlwvault"}));
    const fs::path history = test::historyIn(sync_);
    EXPECT_EQ(test::readBytes(history / truncatedName), truncated);
    EXPECT_EQ(test::readBytes(history / foreignName), toBytes("earlier"));
    EXPECT_EQ(
        test::readBytes(history / "vault (Office PC's conflicted copy 2026-03-05) (2).tlwvault"),
        foreignBytes);
    // The notice counts only the two copies that could not be opened.
    EXPECT_EQ(store().notice(),
              "2 conflict copies couldn't be opened and were moved to the History folder");
    EXPECT_EQ(store().syncStatus(), test::statusOf(SyncStatus::idle));
}

TEST(LocalCopyWatch, AccountsAnotherProcessSavesAppearWithoutTheCloud) {
    testsupport::TempDirectory root;
    Device device(root.path() / "laptop", std::nullopt, "Laptop");
    VaultStore& window = device.createVault();
    // The command line: a store of its own on the same shared directory.
    VaultStore commandLine(device.environment());
    run(commandLine.start());
    ASSERT_TRUE(run(commandLine.unlock(kPassword)));
    // The clock moves so the command line's write carries a later time than the window's state.
    device.clock().advance(10);
    commandLine.addDrafts({draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    // The window learns of the account only through the local copy changing, since this device has
    // no cloud folder.
    ASSERT_TRUE(test::processEventsUntil([&] { return !commandLine.isSyncing(); }));
    EXPECT_TRUE(test::processEventsUntil([&] { return window.accounts().size() == 1; }));
    device.settle();
    EXPECT_EQ(window.accounts().at(0).issuer, "GitHub");
}

} // namespace
} // namespace tallowin
