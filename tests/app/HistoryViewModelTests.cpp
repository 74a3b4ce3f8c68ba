// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/HistoryViewModel.h"
#include "app/SnapshotViewModel.h"
#include "vault/StoreFixture.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using test::Device;
using test::processEventsUntil;
using test::run;

// SetUp creates the vault and then adds three accounts in one edit, which saves one version.
class HistoryViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        device_.createVault();
        edit([](VaultStore& store) {
            store.addDrafts({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP"),
                             test::draft("Mail", "me", "GEZDGNBVGY3TQOJQ"),
                             test::draft("Bank", "", "MFRGGZDFMZTWQ2LK")});
        });
    }

    /// One change, a second after the one before (each saves a version of its own).
    void edit(const std::function<void(VaultStore&)>& change) {
        // Advancing before each change gives every saved version a strictly later date; the
        // newest-first date check relies on this.
        device_.clock().advance(1);
        change(device_.store());
        device_.settle();
    }

    // Searches only live accounts, so one moved to recently deleted is not found. A miss records a
    // failure and returns a default Account, letting the test go on.
    [[nodiscard]] Account live(const std::string& issuer) {
        for (const Account& account : device_.store().accounts()) {
            if (account.issuer == issuer) {
                return account;
            }
        }
        ADD_FAILURE() << issuer << " is not live";
        return {};
    }

    void loaded(HistoryViewModel& history) {
        history.setStore(&device_.store());
        history.load();
        // Loading is asynchronous, so the helper polls until it finishes. A failed ASSERT here
        // returns from this helper only, not from the test.
        ASSERT_TRUE(processEventsUntil([&] { return !history.loading(); }));
    }

    /// A SnapshotViewModel on the newest version but `age` (0: the newest), loaded.
    std::unique_ptr<SnapshotViewModel> openVersion(std::size_t age) {
        HistoryViewModel history;
        loaded(history);
        // Rows are newest first, so index age picks that version. Out of range, value() yields an
        // empty QVariant and the snapshot gets nothing to open.
        EXPECT_GT(history.rows().size(), static_cast<qsizetype>(age));
        auto snapshot = std::make_unique<SnapshotViewModel>();
        snapshot->setStore(&device_.store());
        snapshot->setSnapshot(
            history.rows().value(static_cast<qsizetype>(age)).toMap().value("snapshot"));
        EXPECT_TRUE(processEventsUntil([&] { return !snapshot->loading(); }));
        return snapshot;
    }

    // Names are sorted so comparisons do not depend on row order. missingOnly keeps rows flagged
    // "missing".
    static QStringList names(const SnapshotViewModel& snapshot, bool missingOnly = false) {
        QStringList names;
        for (const QVariant& row : snapshot.accountRows()) {
            if (!missingOnly || row.toMap().value("missing").toBool()) {
                names.push_back(row.toMap().value("name").toString());
            }
        }
        names.sort();
        return names;
    }

    testsupport::TempDirectory root_;
    Device device_{root_.path() / "laptop", std::nullopt, "Laptop"};
};

TEST_F(HistoryViewModelTest, ListsTheVersionsNewestFirstWithTheirDevice) {
    HistoryViewModel history;
    loaded(history);
    const QVariantList before = history.rows();
    ASSERT_GE(before.size(), 1);
    EXPECT_FALSE(history.isEmpty());
    EXPECT_EQ(before.front().toMap().value("device"), "Laptop");
    EXPECT_FALSE(before.front().toMap().value("date").toString().isEmpty());

    edit([&](VaultStore& store) { store.moveToRecentlyDeleted(live("Bank").id); });
    history.load();
    ASSERT_TRUE(processEventsUntil([&] { return !history.loading(); }));
    // The deletion saved exactly one more version, listed first with a later date.
    ASSERT_EQ(history.rows().size(), before.size() + 1);
    EXPECT_GT(history.snapshots()[0].date, history.snapshots()[1].date);

    // No vault yet: no versions, and the screen says so.
    Device fresh(root_.path() / "fresh", std::nullopt, "Desk");
    // The fresh device opens a store but creates no vault. isEmpty stays false until a load has
    // actually found no versions.
    run(fresh.openStore().start());
    HistoryViewModel empty;
    empty.setStore(&fresh.store());
    EXPECT_FALSE(empty.isEmpty()) << "not before the list was read";
    empty.load();
    ASSERT_TRUE(processEventsUntil([&] { return !empty.loading(); }));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(HistoryViewModel::emptyText(),
              "No versions yet. Tallowin saves one every time your accounts change.");
}

TEST_F(HistoryViewModelTest, RestoringAVersionCountsWhatCameBack) {
    // The version with the three accounts, then: Bank deleted, Mail renamed, Later added.
    edit([&](VaultStore& store) { store.moveToRecentlyDeleted(live("Bank").id); });
    edit([&](VaultStore& store) {
        Account mail = live("Mail");
        mail.label = "renamed";
        store.updateAccount(mail);
    });
    edit(
        [](VaultStore& store) { store.addDrafts({test::draft("Later", "", "KRSXG5CTMVRXEZLU")}); });

    const auto version = openVersion(3);
    ASSERT_TRUE(version->error().isEmpty()) << version->error().toStdString();
    EXPECT_EQ(names(*version), (QStringList{"Bank", "GitHub", "Mail"}));
    EXPECT_EQ(names(*version, true), QStringList{"Bank"}) << "missing now";
    ASSERT_TRUE(version->canRestore());
    EXPECT_FALSE(version->restored());

    device_.clock().advance(1);
    version->restore();
    // Two accounts come back: Bank, and Mail with its old label "me". GitHub is unchanged and not
    // counted, and Later, added since, is kept.
    EXPECT_EQ(version->restoredCount(), 2);
    EXPECT_EQ(version->restoredText(), "Restored 2 accounts");
    EXPECT_FALSE(version->canRestore());
    EXPECT_TRUE(names(*version, true).isEmpty()) << "Bank is back";
    device_.settle();
    EXPECT_EQ(live("Mail").label, "me");
    EXPECT_EQ(live("Later").issuer, "Later") << "added since: kept";

    // The restore saved a version, so the same three-account version is now at age 4. Nothing
    // differs from it, hence "Already up to date".
    const auto again = openVersion(4); // the same version, one more version later
    again->restore();
    EXPECT_EQ(again->restoredText(), "Already up to date");
    device_.settle();

    edit([&](VaultStore& store) { store.moveToRecentlyDeleted(live("GitHub").id); });
    // Age 0 is the GitHub deletion, so age 1 still has GitHub live; restoring it brings back one
    // account, in the singular text.
    const auto once = openVersion(1); // before GitHub was deleted
    once->restore();
    EXPECT_EQ(once->restoredText(), "Restored 1 account");
    device_.settle();
}

// A snapshot from a vault with a different password is copied into this device's snapshot
// directory. Its file name carries the device name "Old laptop", which is how the row is found.
TEST_F(HistoryViewModelTest, AVersionOfAnotherVaultOpensWithItsPassword) {
    Device other(root_.path() / "other", std::nullopt, "Old laptop");
    other.createVault("the other password");
    other.store().addDrafts({test::draft("Elsewhere", "", "KRSXG5CTMVRXEZLU")});
    other.settle();
    const Snapshot foreign = run(other.store().listSnapshots()).front();
    const std::filesystem::path copied =
        run(device_.store().listSnapshots()).front().url.parent_path() /
        "vault-20260101T000000Z-Old laptop.tlwvault";
    std::filesystem::copy_file(foreign.url, copied);

    HistoryViewModel history;
    loaded(history);
    const QVariantList rows = history.rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const QVariant& r) {
        return r.toMap().value("device") == "Old laptop";
    });
    ASSERT_NE(row, rows.end());
    SnapshotViewModel version;
    version.setStore(&device_.store());
    version.setSnapshot(row->toMap().value("snapshot"));
    ASSERT_TRUE(processEventsUntil([&] { return !version.loading(); }));
    // The copy cannot be opened with this vault's key, so the model asks for a password. Its error
    // is the SnapshotNeedsPassword message, and restoring is refused.
    EXPECT_TRUE(version.needsPassword());
    EXPECT_EQ(version.error(), QString::fromUtf8(SnapshotNeedsPassword().what()));
    EXPECT_FALSE(version.canRestore());

    version.setPassword(QStringLiteral("not it"));
    version.openWithPassword();
    ASSERT_TRUE(processEventsUntil([&] { return !version.loading(); }));
    // A wrong password keeps the model asking and shows the retry message.
    EXPECT_EQ(version.error(), "Incorrect password. Please try again.");
    EXPECT_TRUE(version.needsPassword());

    version.setPassword(QStringLiteral("the other password"));
    version.openWithPassword();
    ASSERT_TRUE(processEventsUntil([&] { return !version.loading(); }));
    EXPECT_TRUE(version.error().isEmpty());
    EXPECT_FALSE(version.needsPassword());
    // After a successful open, the typed password is cleared from the model.
    EXPECT_TRUE(version.password().isEmpty());
    // Only "Elsewhere" is missing here, so restoring brings back exactly one account.
    EXPECT_EQ(names(version, true), QStringList{"Elsewhere"});
    version.restore();
    EXPECT_EQ(version.restoredText(), "Restored 1 account");
    device_.settle();
}

} // namespace
} // namespace tallowin
