// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/RecentlyDeletedViewModel.h"
#include "vault/StoreFixture.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using test::Device;

// Each case sets deletedAt `ago` seconds before the test start and checks the text. Partial days
// round up, the count floors at 0 and is not capped at 30. For example, 29 * day - 1 seconds ago
// leaves one day and one second, which reads 2 days. Deleted 29 days and an hour ago leaves a day
// minus an hour, which reads 1 day.
TEST(RecentlyDeletedRemainingTime, CountsWholeDaysUpFromThirty) {
    struct Case {
        double ago; ///< seconds since the deletion
        const char* text;
    };
    constexpr double day = 86'400;
    const Case cases[] = {
        {0, "30 days left"},
        {1, "30 days left"},
        {day, "29 days left"},
        {29 * day - 1, "2 days left"},
        {29 * day + 3600, "1 day left"},
        {30 * day - 1, "1 day left"},
        {30 * day, "0 days left"},
        {45 * day, "0 days left"},
        {-day, "31 days left"}, // deleted on a computer whose clock runs ahead
    };
    const Date now = test::kStart;
    for (const Case& c : cases) {
        Account account;
        // A negative `ago` puts deletedAt after `now`, so the remaining time goes past thirty
        // days.
        account.deletedAt = now.adding(-c.ago);
        EXPECT_EQ(RecentlyDeletedViewModel::remainingText(account, now), c.text) << c.ago;
    }
    // A default Account that was never deleted gets empty text rather than "30 days left".
    EXPECT_TRUE(RecentlyDeletedViewModel::remainingText(Account{}, now).isEmpty());
}

// The fixture builds a vault holding two live accounts and records their ids by issuer. The model
// gets the store before any account is deleted.
class RecentlyDeletedViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        VaultStore& store = device_.createVault();
        store.addDrafts({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP"),
                         test::draft("", "bank login", "GEZDGNBVGY3TQOJQ")});
        device_.settle();
        // The second draft has an empty issuer, so it falls through to bank_.
        for (const Account& account : store.accounts()) {
            (account.issuer == "GitHub" ? github_ : bank_) = account.id;
        }
        model_.setStore(&store);
        // Edits are stamped with the test clock: each comes a second after the one before.
        device_.clock().advance(1);
    }

    testsupport::TempDirectory root_;
    // Members are built in declaration order, so root_ exists before the device path inside it is
    // used.
    Device device_{root_.path() / "laptop", std::nullopt, "Laptop"};
    Uuid github_;
    Uuid bank_;
    // Declared last, model_ is destroyed first, while the store it was given still exists.
    RecentlyDeletedViewModel model_;
};

TEST_F(RecentlyDeletedViewModelTest, ListsDeletedAccountsWithTheirDaysLeft) {
    VaultStore& store = device_.store();
    EXPECT_TRUE(model_.isEmpty());
    store.moveToRecentlyDeleted(bank_);
    // bank_ is deleted one day and one hour before github_, which fixes both the row order and the
    // days shown below.
    device_.clock().advance(86'400 + 3600);
    store.moveToRecentlyDeleted(github_);
    device_.settle();
    model_.refresh();

    const QVariantList rows = model_.rows();
    ASSERT_EQ(rows.size(), 2);
    // Newest deletion first.
    EXPECT_EQ(rows[0].toMap().value("name"), "GitHub");
    EXPECT_EQ(rows[0].toMap().value("detail"), "me");
    // github_ was deleted just now and has 30 days left. bank_ has 29 days minus an hour left,
    // which rounds up to 29.
    EXPECT_EQ(rows[0].toMap().value("remaining"), "30 days left");
    EXPECT_EQ(rows[1].toMap().value("name"), "bank login");
    // An account with no issuer shows its label as the name and an empty detail.
    EXPECT_EQ(rows[1].toMap().value("detail"), "");
    EXPECT_EQ(rows[1].toMap().value("remaining"), "29 days left");

    // After 28 more days, github_ has exactly 2 days left and bank_ has a day minus an hour, which
    // reads 1.
    device_.clock().advance(28 * 86'400);
    model_.refresh();
    EXPECT_EQ(model_.rows()[0].toMap().value("remaining"), "2 days left");
    EXPECT_EQ(model_.rows()[1].toMap().value("remaining"), "1 day left");
}

TEST_F(RecentlyDeletedViewModelTest, RestoreAndDeleteNow) {
    VaultStore& store = device_.store();
    store.moveToRecentlyDeleted(github_);
    store.moveToRecentlyDeleted(bank_);
    device_.settle();
    // The restore gets a later clock stamp than the two deletions.
    device_.clock().advance(1);
    const auto id = [](const Uuid& uuid) { return QString::fromStdString(uuid.toString()); };

    model_.restore(id(github_));
    device_.settle();
    ASSERT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(store.accounts().front().issuer, "GitHub");
    EXPECT_EQ(model_.rows().size(), 1);

    // "Delete Now" asks first; the title names the issuer, else the label.
    model_.requestPurge(id(github_)); // not deleted any more: nothing to ask
    EXPECT_FALSE(model_.purging());
    model_.requestPurge(id(bank_));
    ASSERT_TRUE(model_.purging());
    EXPECT_EQ(model_.purgeTitle(), "Delete bank login now?");
    model_.cancelPurge();
    EXPECT_FALSE(model_.purging());
    // Cancelling clears the name, which leaves the two spaces of the empty template.
    EXPECT_EQ(model_.purgeTitle(), "Delete  now?");
    device_.clock().advance(1);
    model_.requestPurge(id(bank_));
    model_.confirmPurge();
    device_.settle();
    EXPECT_TRUE(model_.isEmpty());
    // The purged account stays in store.all() with its secret emptied, yet it no longer appears in
    // the model.
    const auto erased = std::find_if(store.all().begin(), store.all().end(),
                                     [&](const Account& a) { return a.id == bank_; });
    ASSERT_NE(erased, store.all().end());
    EXPECT_TRUE(erased->secret.empty());
}

} // namespace
} // namespace tallowin
