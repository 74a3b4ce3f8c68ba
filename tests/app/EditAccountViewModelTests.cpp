// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/EditAccountViewModel.h"
#include "core/CardPalette.h"
#include "vault/StoreFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using test::Device;

// Each test starts from a vault holding one account. original_ is a copy taken before any edit,
// used to check that nothing changed.
class EditAccountViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        VaultStore& store = device_.createVault();
        store.addDrafts({test::draft("GitHub", "me@example.com", "JBSWY3DPEHPK3PXP")});
        device_.settle();
        // Read only after settle, so the added account is present in all().
        original_ = store.all().front();
        // Edits are stamped with the test clock: each comes a second after the one before.
        device_.clock().advance(1);
        model_.setStore(&store);
        model_.setAccountId(QString::fromStdString(original_.id.toString()));
        // If loading fails, the ASSERT ends SetUp and the test is not run.
        ASSERT_TRUE(model_.loaded());
    }

    // Reads the account back from the store on every call, so tests see what was saved rather than
    // the model's working copy.
    [[nodiscard]] const Account& stored() { return device_.store().all().front(); }

    /// Types `text` into the website field and adds it.
    void addWebsite(const QString& text) {
        model_.setNewWebsite(text);
        model_.addWebsite();
    }

    testsupport::TempDirectory root_;
    // root_ is declared first, so the temporary directory exists before the device is built under
    // it and outlives it on destruction.
    Device device_{root_.path() / "laptop", std::nullopt, "Laptop"};
    Account original_;
    EditAccountViewModel model_;
};

TEST_F(EditAccountViewModelTest, ShowsTheAccountWithItsCodeParameters) {
    EXPECT_EQ(model_.issuer(), "GitHub");
    EXPECT_EQ(model_.label(), "me@example.com");
    EXPECT_EQ(model_.algorithmText(), "SHA1");
    EXPECT_EQ(model_.digitsText(), "6");
    EXPECT_EQ(model_.periodText(), "30 seconds");
    EXPECT_EQ(model_.deleteTitle(), "Delete GitHub?");
    EXPECT_EQ(model_.colorSelection(), EditAccountViewModel::kAutomatic);

    // A model given an id that matches no account in the store reports loaded() false.
    EditAccountViewModel unknown;
    unknown.setStore(&device_.store());
    unknown.setAccountId(QStringLiteral("9F1C2F5A-0000-4000-8000-000000000000"));
    EXPECT_FALSE(unknown.loaded());
}

TEST_F(EditAccountViewModelTest, WebsitesAreAddedAsBareHostsOnce) {
    struct Case {
        const char* typed;
        QStringList expected;
    };
    const Case cases[] = {
        {"https://www.Example.com/login?next=/", {"example.com"}},
        {"  accounts.google.com  ", {"example.com", "accounts.google.com"}},
        {"http://example.com:8443/other", {"example.com", "accounts.google.com"}}, // duplicate
        {"WWW.EXAMPLE.COM", {"example.com", "accounts.google.com"}},               // duplicate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        addWebsite(QString::fromUtf8(c.typed));
        EXPECT_EQ(model_.websites(), c.expected);
    }
    // Added text is cleared; text that added nothing stays for the user to correct.
    addWebsite(QStringLiteral("gitlab.com"));
    EXPECT_TRUE(model_.newWebsite().isEmpty());
    // This normalises to "gitlab.com", which is already listed, so nothing is added and the typed
    // text is kept.
    addWebsite(QStringLiteral("https://gitlab.com/"));
    EXPECT_EQ(model_.newWebsite(), "https://gitlab.com/");
    addWebsite(QStringLiteral("   "));
    EXPECT_EQ(model_.newWebsite(), "   ");
    EXPECT_EQ(model_.websites().size(), 3);

    // Removal is by position: index 1 is "accounts.google.com".
    model_.removeWebsite(1);
    EXPECT_EQ(model_.websites(), (QStringList{"example.com", "gitlab.com"}));
    model_.save();
    EXPECT_EQ(stored().websites, (std::vector<std::string>{"example.com", "gitlab.com"}));
}

// Cancel emits finished once, and the store publishes no change even after settling, so the stored
// account equals the one captured in SetUp.
TEST_F(EditAccountViewModelTest, CancelLeavesTheStoreUnchanged) {
    model_.setIssuer(QStringLiteral("GitHub Enterprise"));
    model_.setLabel(QStringLiteral("work"));
    model_.chooseColor(4);
    addWebsite(QStringLiteral("github.com"));
    QSignalSpy finished(&model_, &EditAccountViewModel::finished);
    QSignalSpy published(&device_.store(), &VaultStore::accountsChanged);
    model_.cancel();
    EXPECT_EQ(finished.count(), 1);
    device_.settle();
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(stored(), original_);
}

// SetUp advanced the clock by 1 and this test by 59 more, so the edit is stamped kStart plus 60.
// The secret is carried over unchanged.
TEST_F(EditAccountViewModelTest, SaveAppliesTheCopyStamped) {
    device_.clock().advance(59);
    model_.setIssuer(QStringLiteral("GitHub Enterprise"));
    model_.setLabel(QStringLiteral("work"));
    model_.chooseColor(4);
    QSignalSpy finished(&model_, &EditAccountViewModel::finished);
    model_.save();
    EXPECT_EQ(finished.count(), 1);
    device_.settle();
    const Account& saved = stored();
    EXPECT_EQ(saved.issuer, "GitHub Enterprise");
    EXPECT_EQ(saved.label, "work");
    EXPECT_EQ(saved.color, 4);
    EXPECT_EQ(saved.updatedAt, test::kStart.adding(60));
    EXPECT_EQ(saved.secret, original_.secret);
    // Saved to the vault file, not just in memory.
    const auto inFile = test::accountsIn(device_.localVault(), test::keyOf(device_.localVault()));
    ASSERT_EQ(inFile.size(), 1u);
    EXPECT_EQ(inFile.front().issuer, "GitHub Enterprise");
}

// Thirteen choices: "Automatic" first, then palette ids 0 to 11 in order. The Automatic entry's
// "top" matches the palette entry that paletteIndex picks for this account.
TEST_F(EditAccountViewModelTest, AutomaticRemovesTheStoredColour) {
    // The automatic swatch shows what the automatic rule picks for the names being edited.
    Account automatic = original_;
    const QVariantList choices = model_.colorChoices();
    ASSERT_EQ(choices.size(), 13);
    EXPECT_EQ(choices.front().toMap().value("name"), "Automatic");
    EXPECT_EQ(choices.front().toMap().value("id"), EditAccountViewModel::kAutomatic);
    EXPECT_EQ(choices[1 + paletteIndex(automatic)].toMap().value("top"),
              choices.front().toMap().value("top"));
    for (int id = 0; id < 12; ++id) {
        EXPECT_EQ(choices[1 + id].toMap().value("id"), id);
    }

    model_.chooseColor(7);
    model_.save();
    device_.settle();
    EXPECT_EQ(stored().color, 7);
    // Moves the clock on so the second save gets a later stamp than the first.
    device_.clock().advance(1);

    EditAccountViewModel again;
    again.setStore(&device_.store());
    again.setAccountId(QString::fromStdString(original_.id.toString()));
    EXPECT_EQ(again.colorSelection(), 7);
    // Choosing kAutomatic clears the colour; after saving, the account has no colour value and its
    // JSON has no "color" key at all.
    again.chooseColor(EditAccountViewModel::kAutomatic);
    EXPECT_EQ(again.colorSelection(), EditAccountViewModel::kAutomatic);
    again.save();
    device_.settle();
    EXPECT_FALSE(stored().color.has_value());
    EXPECT_FALSE(accountToJSON(stored()).contains("color"));
}

TEST_F(EditAccountViewModelTest, DeleteAsksFirstThenMovesToRecentlyDeleted) {
    QSignalSpy finished(&model_, &EditAccountViewModel::finished);
    // Confirming before any request does nothing, and cancelling a request leaves the sheet open
    // without emitting finished.
    model_.confirmDelete(); // nothing asked yet
    EXPECT_FALSE(isDeleted(stored()));

    model_.requestDelete();
    EXPECT_TRUE(model_.confirmingDelete());
    model_.cancelDelete();
    EXPECT_FALSE(model_.confirmingDelete());
    EXPECT_EQ(finished.count(), 0);

    model_.requestDelete();
    // Only request followed by confirm deletes. The account leaves accounts() and appears in
    // recentlyDeleted() with the same id.
    model_.confirmDelete();
    EXPECT_EQ(finished.count(), 1);
    device_.settle();
    EXPECT_TRUE(device_.store().accounts().empty());
    ASSERT_EQ(device_.store().recentlyDeleted().size(), 1u);
    EXPECT_EQ(device_.store().recentlyDeleted().front().id, original_.id);
}

// Twenty-one websites are more than save accepts. The model sets an error, does not emit finished,
// and the store keeps the account without websites.
TEST_F(EditAccountViewModelTest, AnEditBeyondTheLimitsIsRefusedAndTheSheetStays) {
    for (int i = 0; i < 21; ++i) {
        addWebsite(QStringLiteral("site%1.example").arg(i));
    }
    QSignalSpy finished(&model_, &EditAccountViewModel::finished);
    model_.save();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(model_.error().isEmpty());
    EXPECT_TRUE(stored().websites.empty());
}

} // namespace
} // namespace tallowin
