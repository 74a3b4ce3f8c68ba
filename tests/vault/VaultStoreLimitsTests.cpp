// SPDX-License-Identifier: GPL-3.0-or-later
// The store keeps every account within its limits, and never writes a vault file that
// could not be read again.
#include "StoreFixture.h"
#include "TempDirectory.h"
#include "core/AccountLimits.h"
#include "core/VaultError.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using test::Device;
using test::draft;
using test::run;

class VaultStoreLimitsTest : public testing::Test {
protected:
    void open(bool cloud) {
        fs::create_directories(sync_);
        device_ = std::make_unique<Device>(root_.path() / "laptop",
                                           cloud ? std::optional(sync_) : std::nullopt, "Laptop");
        device_->createVault();
        key_ = test::keyOf(device_->localVault());
    }
    VaultStore& store() { return device_->store(); }

    /// Replaces a vault file with `accounts` under this vault's header and key.
    void writeCopy(const fs::path& path, const std::vector<Account>& accounts) {
        VaultEnvelope envelope = decodeEnvelope(test::readBytes(device_->localVault()));
        envelope.payload = sealContents(accounts, key_);
        ASSERT_FALSE(writeFileAtomically(path, encodeEnvelope(envelope)));
    }

    testsupport::TempDirectory root_;
    fs::path sync_ = root_.path() / "Sync";
    std::unique_ptr<Device> device_;
    VaultKey key_;
};

// Six link files each hold a 9,000,000-byte label. Each file yields "Imported 0 accounts · 1 link
// couldn't be read", so an oversized link is counted as unreadable rather than cut down.
TEST_F(VaultStoreLimitsTest, OversizedImportsAreRefusedOrCutAndTheVaultStillOpens) {
    open(false);
    const std::string hugeLabel(9'000'000, 'L');
    for (int i = 0; i < 6; ++i) {
        const fs::path file = root_.path() / ("links" + std::to_string(i) + ".txt");
        // The key's last character runs from 'A' to 'F', so no two links share a setup key. The
        // zero count therefore cannot come from duplicate-key skipping.
        std::ofstream(file) << "otpauth://totp/" << hugeLabel << "?secret=JBSWY3DPEHPK3PX"
                            << static_cast<char>('A' + i) << "\n";
        store().addPendingImports({file});
        EXPECT_EQ(store().notice(),
                  "Imported 0 accounts \u00B7 1 link couldn't be read"); // nothing added
    }

    // A backup's account is cut to the limits; one whose setup key is too long adds nothing.
    Account fromBackup =
        makeAccount(draft("Bank", hugeLabel, "GEZDGNBVGY3TQOJQ"), "D", test::kStart);
    // Backup accounts are handled unlike links. The oversized label is cut to kMaxLabelBytes and
    // the account is added, which AddResult{1, 0} and the label-size check below confirm.
    EXPECT_EQ(store().importAccounts({fromBackup}), (AddResult{1, 0}));
    Account longKey = makeAccount(draft("Key", "me", std::string(400, 'A')), "D", test::kStart);
    // A 400-character setup key is not cut. It throws AccountLimitError, and the size check that
    // follows shows the call added nothing.
    EXPECT_THROW((void)store().importAccounts({longKey}), AccountLimitError);
    ASSERT_EQ(store().all().size(), 1u);
    EXPECT_EQ(store().all()[0].label.size(), kMaxLabelBytes);

    // An edit beyond the limits changes nothing.
    Account edited = store().all()[0];
    // kMaxWebsites + 1 entries is the smallest list that breaks the limit.
    edited.websites.assign(kMaxWebsites + 1, "example.com");
    EXPECT_THROW(store().updateAccount(edited), AccountLimitError);
    EXPECT_TRUE(store().all()[0].websites.empty());

    // settle lets pending passes write the cut account before the store closes. Reopening with the
    // password then shows that the written file still decodes and unlocks.
    device_->settle();
    device_->closeStore();
    VaultStore& reopened = device_->openWithPassword();
    EXPECT_EQ(reopened.phase(), Phase{Phase::unlocked});
    ASSERT_EQ(reopened.all().size(), 1u);
    EXPECT_TRUE(fitsAccountLimits(reopened.all()[0]));
}

// Builds one draft more than kMaxAccounts and expects the whole batch to be refused, not trimmed.
TEST_F(VaultStoreLimitsTest, AVaultCannotHoldMoreAccountsThanTheLimit) {
    open(false);
    std::vector<AccountDraft> drafts;
    for (std::size_t i = 0; i <= kMaxAccounts; ++i) {
        std::string secret(16, 'A'); // a distinct Base32 key for each
        // Writes i in base 32 into the key's trailing characters. For example, i = 33 puts 'B' at
        // index 15 and 'B' at index 14, so the key ends "BB" after 'A' padding. i = 0 stays all
        // 'A'.
        for (std::size_t digit = 0, n = i; n > 0; ++digit, n /= 32) {
            secret[15 - digit] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[n % 32];
        }
        drafts.push_back(draft("Site", std::to_string(i), secret));
    }
    // If addDrafts returns normally, ADD_FAILURE records the miss; otherwise the catch checks the
    // refusal's code.
    try {
        (void)store().addDrafts(drafts);
        ADD_FAILURE() << "added more accounts than a vault holds";
    } catch (const AccountLimitError& error) {
        EXPECT_EQ(error.code(), AccountLimitError::tooManyAccounts);
    }
    // The refusal is all-or-nothing: not one draft of the rejected batch was kept.
    EXPECT_TRUE(store().all().empty());
    drafts.pop_back();
    // After pop_back there are exactly kMaxAccounts drafts, and all of them are accepted.
    EXPECT_EQ(store().addDrafts(drafts).added, static_cast<int>(kMaxAccounts));
}

// The foreign account carries a 9,000,000-byte label and 17,091 websites. It is sealed straight
// into the local file, so the store first meets it when it opens.
TEST_F(VaultStoreLimitsTest, ACopyFromAnotherDeviceBeyondTheLimitsIsCutAndStaysReadable) {
    open(false);
    Account foreign = makeAccount(draft("Mail", std::string(9'000'000, 'L'), "JBSWY3DPEHPK3PXP"),
                                  "OTHER", test::kStart);
    for (int i = 0; i < 17'091; ++i) {
        foreign.websites.push_back("site" + std::to_string(i) + ".example");
    }
    // The store is closed before writeCopy replaces the file it would otherwise hold open.
    device_->closeStore();
    writeCopy(device_->localVault(), {foreign});

    device_->openWithPassword();
    ASSERT_EQ(store().all().size(), 1u);
    // Opening applies the same cut as withinAccountLimits, so the loaded account equals that
    // function's result.
    EXPECT_EQ(store().all()[0], withinAccountLimits(foreign));
    const std::vector<Account> written = test::accountsIn(device_->localVault(), key_);
    // Equality with all(), updatedAt included, shows the file was rewritten with the cut account
    // and no fresh stamp.
    EXPECT_EQ(written, store().all()); // cut in the file too, without a new stamp
}

// Each copy holds 6,000 accounts and loads on its own. The merged result is refused as tooLarge,
// and the pass must leave both copies and the history untouched.
TEST_F(VaultStoreLimitsTest, APassWhoseFileCouldNotBeReadAgainWritesNothing) {
    open(true);
    // Two copies, each readable, whose merge is not: 10,000 accounts at every limit.
    const auto accountsAt = [](int first, int count) {
        std::vector<Account> accounts;
        for (int i = first; i < first + count; ++i) {
            Account account = makeAccount(draft("Site", std::to_string(i), "JBSWY3DPEHPK3PXP"),
                                          "OTHER", test::kStart);
            // Issuer and every website are filled with '\x01' bytes to a sixth of their byte
            // limits, with kMaxWebsites entries per account.
            account.issuer = std::string(kMaxIssuerBytes / 6, '\x01');
            account.websites.assign(kMaxWebsites, std::string(kMaxWebsiteBytes / 6, '\x01'));
            accounts.push_back(std::move(account));
        }
        return accounts;
    };
    device_->closeStore();
    writeCopy(device_->localVault(), accountsAt(0, 6'000));
    writeCopy(test::cloudVaultIn(sync_), accountsAt(6'000, 6'000));
    // Byte snapshots and the history count are taken before the store reopens, then compared after
    // the failed pass.
    const Bytes local = test::readBytes(device_->localVault());
    const Bytes cloud = test::readBytes(test::cloudVaultIn(sync_));
    const std::size_t history = test::fileCount(test::historyIn(sync_));

    // Starts and unlocks step by step instead of calling openWithPassword, so the status of the
    // first pass can be read after settle.
    VaultStore& reopened = device_->openStore();
    run(reopened.start());
    EXPECT_TRUE(run(reopened.unlock(test::kPassword)));
    device_->settle();
    EXPECT_EQ(reopened.syncStatus(),
              SyncStatus::makeFailed(std::string(VaultError::message(VaultError::tooLarge))));
    // A refused merge writes nothing: the local copy, cloud copy and history folder all match
    // their snapshots.
    EXPECT_EQ(test::readBytes(device_->localVault()), local);
    EXPECT_EQ(test::readBytes(test::cloudVaultIn(sync_)), cloud);
    EXPECT_EQ(test::fileCount(test::historyIn(sync_)), history);
}

} // namespace
} // namespace tallowin
