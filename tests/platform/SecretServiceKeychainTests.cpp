// SPDX-License-Identifier: GPL-3.0-or-later
// Against a real gnome-keyring-daemon in a private D-Bus session.
#include "SecretServiceTest.h"
#include "TempDirectory.h"
#include "core/DeviceKeyStore.h"
#include "core/UnlockSession.h"
#include "core/VaultError.h"
#include "platform/ScriptedBiometrics.h"
#include "platform/SecretServiceKeychain.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tallowin {
namespace {

using testsupport::SecretServiceTest;
using testsupport::TempDirectory;

// Every seed gives the same id but different key bytes: byte i is seed*7+i, truncated to 8 bits.
// Seed 2 gives 14, 15, 16, and so on. Two keys therefore compare equal only when their seeds are
// equal.
VaultKey testVaultKey(std::uint8_t seed) {
    VaultKey key;
    key.id = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";
    key.key = SecretBytes(32);
    for (std::size_t i = 0; i < key.key.size(); ++i) {
        key.key.data()[i] = static_cast<std::uint8_t>(seed * 7 + i);
    }
    return key;
}

class SecretServiceKeychainTest : public SecretServiceTest {
protected:
    // Returning early when the base class skipped or failed keeps the fixture from opening a
    // keychain on a session that is not running.
    void SetUp() override {
        SecretServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        keychain_ = std::make_unique<SecretServiceKeychain>(session().keychainOptions());
        defaults_ = std::make_unique<SharedDefaults>(temp_ / "settings.json");
        ASSERT_FALSE(defaults_->setDate("lastPasswordEntry", clock_.now()));
    }
    // The keychain is released first, so its connection closes while the session it talks to still
    // exists.
    void TearDown() override {
        keychain_.reset();
        SecretServiceTest::TearDown();
    }

    // Reads the keyring through secret-tool, outside the code under test, giving an independent
    // view of what was stored. An empty result means no item matched. A timeout is recorded as a
    // failure, but the output is still returned.
    std::string lookup(const std::vector<std::string>& attributes) {
        std::vector<std::string> argv{"secret-tool", "lookup"};
        argv.insert(argv.end(), attributes.begin(), attributes.end());
        const auto result = session().run(argv);
        EXPECT_FALSE(result.timedOut);
        return result.output;
    }

    TempDirectory temp_;
    // A fixed clock lets the expiry tests move time forward exactly with advance.
    FixedClock clock_{Date{790'000'000}};
    ScriptedBiometrics biometrics_;
    std::unique_ptr<SecretServiceKeychain> keychain_;
    std::unique_ptr<SharedDefaults> defaults_;
};

TEST_F(SecretServiceKeychainTest, DeviceKeySaveLoadReplaceAndDelete) {
    DeviceKeyStore store(*keychain_, biometrics_);
    EXPECT_FALSE(store.exists());
    store.save(testVaultKey(1));
    EXPECT_TRUE(store.exists());
    // A stored key comes back intact under the same attributes that secret-tool looks up below.
    EXPECT_EQ(store.load("unlock your 2FA codes"), testVaultKey(1));

    store.save(testVaultKey(2));
    EXPECT_EQ(store.load("unlock your 2FA codes"), testVaultKey(2));
    // The secret stored in the item is the encoded Stored record itself, compared byte for byte as
    // another tool would read it.
    EXPECT_EQ(
        lookup({"service", "com.tallowin.vault-key", "account", "vault-key"}),
        toString(DeviceKeyStore::Stored{testVaultKey(2).id, testVaultKey(2).key}.encode().span()));
    std::string label;
    EXPECT_EQ(keychain_->copyAttributes(store.query(), nullptr, label), KeychainStatus::success);
    EXPECT_EQ(label, "Tallowin vault key");
    // Two loads happened, and two evaluations are expected. Calls to exists, save and
    // copyAttributes with a null context add none.
    EXPECT_EQ(biometrics_.evaluations(), 2);

    store.remove();
    EXPECT_FALSE(store.exists());
    // After remove, loading reports failure by throwing instead of returning something empty.
    EXPECT_THROW((void)store.load("unlock your 2FA codes"), VaultError);
    EXPECT_EQ(lookup({"service", "com.tallowin.vault-key", "account", "vault-key"}), "");
}

TEST_F(SecretServiceKeychainTest, UnlockSessionSaveLoadReplaceAndClearAsOtherToolsSeeIt) {
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    EXPECT_FALSE(unlock.load());
    unlock.save(testVaultKey(1));
    unlock.save(testVaultKey(2));
    EXPECT_EQ(unlock.load(), testVaultKey(2));

    // The record is decoded from what secret-tool prints, so the stored format is checked
    // independently of UnlockSession::load.
    const std::string printed =
        lookup({"service", "com.tallowin.unlock-session", "account", "session"});
    const auto stored = UnlockSession::Stored::decode(toBytes(printed));
    EXPECT_EQ(stored.keyID, testVaultKey(2).id);
    EXPECT_EQ(stored.key, testVaultKey(2).key);
    // Expiry is set 43,200 seconds (12 hours) after the save, measured by the fixed clock.
    EXPECT_EQ(stored.expires, clock_.now().adding(43'200));

    const auto listed =
        session().run({"secret-tool", "search", "--all", "service", "com.tallowin.unlock-session"});
    EXPECT_NE(listed.output.find("label = Tallowin unlock session"), std::string::npos)
        << listed.output << listed.errors;
    // secret-tool prints each item's object path inside "[/...]". The label was found above, so a
    // first and last occurrence at the same place means the second save replaced the item rather
    // than adding one.
    EXPECT_EQ(listed.output.find("[/"), listed.output.rfind("[/")) << "exactly one item";

    unlock.clear();
    EXPECT_FALSE(unlock.load());
    EXPECT_EQ(lookup({"service", "com.tallowin.unlock-session", "account", "session"}), "");
}

TEST_F(SecretServiceKeychainTest, ExpiredSessionIsDeletedFromTheKeyring) {
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    unlock.save(testVaultKey(3));
    // Advancing by exactly the 43,200-second lifetime already counts as expired. The load that
    // sees this also deletes the item, as the lookup afterwards confirms.
    clock_.advance(43'200);
    EXPECT_FALSE(unlock.load());
    EXPECT_EQ(lookup({"service", "com.tallowin.unlock-session", "account", "session"}), "");
}

TEST_F(SecretServiceKeychainTest, ItemsWrittenByOtherToolsAreFoundByTheirAttributes) {
    const std::string record = toString(
        UnlockSession::Stored{testVaultKey(4).id, testVaultKey(4).key, clock_.now().adding(60)}
            .encode()
            .span());
    // The item is written by hand with a label different from the one UnlockSession uses, so
    // finding it shows that lookup goes by the service and account attributes, not by the label.
    const auto stored = session().run({"secret-tool", "store", "--label=by hand", "service",
                                       "com.tallowin.unlock-session", "account", "session"},
                                      record);
    ASSERT_TRUE(stored.succeeded()) << stored.errors;
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    EXPECT_EQ(unlock.load(), testVaultKey(4));
}

TEST_F(SecretServiceKeychainTest, AnAccessGroupIsAnAttributeOfTheItem) {
    UnlockSession grouped(*keychain_, *defaults_, clock_, "TEAM.com.tallowin");
    grouped.save(testVaultKey(5));
    // The group is stored as one more attribute: a lookup with the right group finds the item, and
    // one with another group finds nothing.
    EXPECT_NE(lookup({"service", "com.tallowin.unlock-session", "account", "session", "group",
                      "TEAM.com.tallowin"}),
              "");
    EXPECT_EQ(
        lookup({"service", "com.tallowin.unlock-session", "account", "session", "group", "OTHER"}),
        "");
    EXPECT_EQ(grouped.load(), testVaultKey(5));
    EXPECT_FALSE(UnlockSession(*keychain_, *defaults_, clock_, "OTHER").load());
}

TEST_F(SecretServiceKeychainTest, ARestartedServiceIsPickedUpWithoutAFailedCall) {
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    unlock.save(testVaultKey(8));
    // The first load leaves a connection open. Restarting the daemon then tests that the next
    // calls reconnect instead of failing once.
    ASSERT_EQ(unlock.load(), testVaultKey(8)); // the connection is open now
    session().restartKeyring();
    EXPECT_EQ(unlock.load(), testVaultKey(8));
    unlock.save(testVaultKey(9));
    EXPECT_EQ(unlock.load(), testVaultKey(9));
}

// gnome-keyring records a new caller on its own schedule; a first call that needs the record
// and comes too early failed a search now and then, and an early OpenSession ended the daemon.
// Many short-lived connections at once, as browsers starting the host for several tabs make.
TEST_F(SecretServiceKeychainTest, ManyNewConnectionsAtOnceAllReadAndTheServiceLivesOn) {
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    unlock.save(testVaultKey(3));
    const KeychainQuery query = unlock.query();
    // 8 threads times 250 reads gives 2,000 fresh connections, each made by a new
    // SecretServiceKeychain object.
    constexpr int kThreads = 8;
    constexpr int kReads = 250;
    std::atomic<int> failed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes. Everything else is captured by
        // reference, and that is sound only because every thread is joined before this test
        // returns.
        readers.emplace_back([&, t] {
            for (int i = 0; i < kReads; ++i) {
                SecretServiceKeychain fresh(session().keychainOptions());
                SecretBytes data;
                // The quick reader, and every fourth time libsecret with its own session.
                AuthenticationContext context;
                // One read in four passes a context. For example, thread 1 does so at i = 3, 7,
                // 11, and so on.
                const bool interactive = (i + t) % 4 == 0;
                if (fresh.copyData(query, interactive ? &context : nullptr, data) !=
                    KeychainStatus::success) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    // Every read must succeed, and afterwards the daemon must still answer a normal load.
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(unlock.load(), testVaultKey(3));
}

TEST_F(SecretServiceKeychainTest, ALockedKeyringFailsCleanlyWithoutPrompting) {
    DeviceKeyStore store(*keychain_, biometrics_);
    UnlockSession unlock(*keychain_, *defaults_, clock_);
    store.save(testVaultKey(6));
    unlock.save(testVaultKey(6));
    session().lockKeyring();

    // A locked item is still found by its attributes, but its secret cannot be read without the
    // keyring's own prompt.
    EXPECT_TRUE(store.exists()); // there, but locked
    // The two stores behave differently here: UnlockSession reports a locked keyring as no
    // session, while DeviceKeyStore throws.
    EXPECT_FALSE(unlock.load());
    SecretBytes data;
    EXPECT_EQ(keychain_->copyData(unlock.query(), nullptr, data),
              KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(keychain_->remove(unlock.query()), KeychainStatus::interactionNotAllowed);
    // Unlocking needs the keyring's own prompt, which this private bus cannot show.
    EXPECT_THROW((void)store.load("unlock your 2FA codes"), VaultError);
    EXPECT_THROW(store.save(testVaultKey(7)), KeychainError);
    unlock.save(testVaultKey(7)); // quietly not written
    // The earlier item is still locked, which confirms that the save before this line changed
    // nothing.
    EXPECT_EQ(keychain_->copyData(unlock.query(), nullptr, data),
              KeychainStatus::interactionNotAllowed);
}

} // namespace
} // namespace tallowin
