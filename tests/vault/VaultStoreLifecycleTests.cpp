// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreFixture.h"
#include "TempDirectory.h"
#include "core/DeviceKeyStore.h"
#include "core/SharedConfiguration.h"
#include "core/UnlockSession.h"
#include "core/VaultError.h"

#include <gtest/gtest.h>

namespace tallowin {

// gtest finds this PrintTo through argument-dependent lookup in Phase's namespace and uses it in
// failure messages. `names` is indexed by phase.kind, so its order must follow the kind values.
void PrintTo(const Phase& phase, std::ostream* os) {
    static const char* const names[] = {"setup", "loading", "waitingForICloud", "locked",
                                        "unlocked"};
    *os << names[phase.kind];
    // Only the setup phase carries an extra field worth printing.
    if (phase.kind == Phase::setup) {
        *os << "(existingInICloud: " << (phase.existingInICloud ? "true" : "false") << ")";
    }
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Device;
using test::kPassword;
using test::processEventsUntil;
using test::run;

// Phase and message constants compared with ==. The messages must match the store's text exactly.
const Phase kLocked{Phase::locked};
const Phase kUnlocked{Phase::unlocked};
const Phase kWaiting{Phase::waitingForICloud};
// Expected after a failed password check, in unlock, changePassword and the setup form alike.
const std::string kWrongPassword = "Incorrect password. Please try again.";
const std::string kKeyUnavailable =
    "The vault key isn't available on this device. Unlock with your master password.";
const std::string kVaultExists =
    "A Tallowin vault already exists in your iCloud Drive. Enter its master password to use it.";

// Every device in a test shares `sync_` as its sync folder. The fixture creates the folder but no
// vault.
class VaultStoreLifecycleTest : public testing::Test {
protected:
    testsupport::TempDirectory root_;
    fs::path sync_ = root_.path() / "Sync";
    void SetUp() override { fs::create_directories(sync_); }

    /// A vault in the sync folder made by another computer, with its own key.
    void otherComputerCreatesVault(const char* password = kPassword) {
        // The other computer has its own directory, so its key and settings are separate. Only the
        // vault files it writes reach the shared sync folder.
        Device other(root_.path() / "other", sync_, "Other");
        other.createVault(password);
        other.closeStore();
    }
};

// A missing local copy leads start() to setup, and whether a cloud vault exists decides which
// form.
TEST_F(VaultStoreLifecycleTest, StartWithoutLocalCopyChoosesSetupFromTheCloudDrive) {
    struct Case {
        const char* name;
        bool cloudOn;
        bool cloudVault;
        Phase expected;
    };
    const Case cases[] = {
        {"no cloud vault", true, false, Phase::makeSetup(false)},
        {"cloud vault", true, true, Phase::makeSetup(true)},
        {"cloud drive off", false, false, Phase::makeSetup(false)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own sync, other and device folders, numbered by `index`, so no files
        // carry over between cases.
        const fs::path folder = root_.path() / ("sync" + std::to_string(index));
        fs::create_directories(folder);
        if (c.cloudVault) {
            Device other(root_.path() / ("other" + std::to_string(index)), folder, "Other");
            other.createVault();
        }
        // `index` is incremented here, after the case's folders were named, so the next case uses
        // new numbers. A disabled drive is given as no sync folder at all.
        Device device(root_.path() / ("device" + std::to_string(index++)),
                      c.cloudOn ? std::optional(folder) : std::nullopt, "Laptop");
        VaultStore& store = device.openStore();
        // Before start() has run, the store reports loading.
        EXPECT_EQ(store.phase(), Phase{Phase::loading});
        run(store.start());
        EXPECT_EQ(store.phase(), c.expected);
        EXPECT_EQ(store.usesCloud(), c.cloudOn);
        EXPECT_FALSE(store.isWaitingForCloud());
        EXPECT_FALSE(store.errorMessage());
    }
}

// With a held drive and a zero startup wait, start() returns on the waiting screen. The late
// answer then picks the setup form from what the cloud holds.
TEST_F(VaultStoreLifecycleTest, LateCloudAnswerMovesFromWaitingToSetup) {
    for (const bool vaultInCloud : {false, true}) {
        SCOPED_TRACE(vaultInCloud ? "vault in the cloud" : "empty cloud");
        const fs::path folder = root_.path() / (vaultInCloud ? "full" : "empty");
        fs::create_directories(folder);
        if (vaultInCloud) {
            Device other(root_.path() / "other", folder, "Other");
            other.createVault();
        }
        Device device(root_.path() / (vaultInCloud ? "a" : "b"), folder, "Laptop",
                      /*answersAtOnce=*/false);
        VaultStoreEnvironment environment = device.environment();
        environment.startupContainerWait = 0ms; // the wait is over before the drive answers
        VaultStore& store = device.openStore(environment);
        run(store.start());
        EXPECT_EQ(store.phase(), kWaiting);
        EXPECT_TRUE(store.isWaitingForCloud());

        int storeChanges = 0;
        // Counts storeChanged so the test can require that the move to setup was announced at
        // least once.
        QObject::connect(&store, &VaultStore::storeChanged, [&] { ++storeChanges; });
        device.answerCloud();
        EXPECT_TRUE(processEventsUntil([&] { return store.phase().kind == Phase::setup; }));
        EXPECT_EQ(store.phase(), Phase::makeSetup(vaultInCloud));
        EXPECT_GE(storeChanges, 1);
        EXPECT_FALSE(store.isWaitingForCloud());
        EXPECT_TRUE(store.usesCloud());
    }
}

TEST_F(VaultStoreLifecycleTest, ThisDeviceOnlyThenALateAnswerFindingAVaultTurnsIntoWelcomeBack) {
    otherComputerCreatesVault();
    Device device(root_.path() / "laptop", sync_, "Laptop", /*answersAtOnce=*/false);
    VaultStoreEnvironment environment = device.environment();
    environment.startupContainerWait = 0ms;
    VaultStore& store = device.openStore(environment);
    run(store.start());
    ASSERT_EQ(store.phase(), kWaiting);

    // Leaves the waiting screen for the setup form without a cloud vault. Calling it a second time
    // outside waiting changes nothing.
    store.continueOnThisDevice();
    EXPECT_EQ(store.phase(), Phase::makeSetup(false));
    store.continueOnThisDevice(); // only from the waiting screen
    EXPECT_EQ(store.phase(), Phase::makeSetup(false));

    device.answerCloud();
    // The late answer finds the other computer's vault, so the form turns into setup(true) even
    // after the user chose this device.
    EXPECT_TRUE(processEventsUntil([&] { return store.phase() == Phase::makeSetup(true); }));
}

// Both waits are zero and the drive never answers, so creating works on this device only and no
// cloud file appears.
TEST_F(VaultStoreLifecycleTest, DriveThatNeverAnswersLeavesTheChoiceToTheUser) {
    Device device(root_.path() / "laptop", sync_, "Laptop", /*answersAtOnce=*/false);
    VaultStoreEnvironment environment = device.environment();
    environment.startupContainerWait = 0ms;
    environment.createContainerWait = 0ms;
    VaultStore& store = device.openStore(environment);
    run(store.start());
    ASSERT_EQ(store.phase(), kWaiting);
    store.continueOnThisDevice();

    // The vault is created on this device only; the drive is still looking.
    run(store.createVault(kPassword));
    EXPECT_EQ(store.phase(), kUnlocked);
    EXPECT_EQ(store.syncStatus(), test::statusOf(SyncStatus::localOnly));
    EXPECT_TRUE(fs::exists(device.localVault()));
    // The store is still waiting for the drive after the local-only vault exists.
    EXPECT_TRUE(store.isWaitingForCloud());
    EXPECT_FALSE(fs::exists(test::cloudVaultIn(sync_)));
}

// Creating while a cloud vault exists must refuse and leave everything untouched: no key, no local
// file, the same cloud bytes, the same history count and an empty keychain.
TEST_F(VaultStoreLifecycleTest, CreatingOverAnExistingVaultWritesNothing) {
    otherComputerCreatesVault();
    const Bytes before = test::readBytes(test::cloudVaultIn(sync_));
    const std::size_t historyBefore = test::fileCount(test::historyIn(sync_));

    Device device(root_.path() / "laptop", sync_, "Laptop");
    VaultStore& store = device.openStore();
    run(store.start());
    ASSERT_EQ(store.phase(), Phase::makeSetup(true));
    run(store.createVault("another password"));

    EXPECT_EQ(store.phase(), Phase::makeSetup(true));
    EXPECT_EQ(store.errorMessage(), kVaultExists);
    EXPECT_FALSE(store.hasKey());
    EXPECT_FALSE(fs::exists(device.localVault()));
    EXPECT_EQ(test::readBytes(test::cloudVaultIn(sync_)), before);
    EXPECT_EQ(test::fileCount(test::historyIn(sync_)), historyBefore);
    EXPECT_TRUE(device.keychain().items().empty());

    // The welcome-back form: the vault's own password opens it.
    EXPECT_FALSE(run(store.unlock("another password")));
    EXPECT_EQ(store.errorMessage(), kWrongPassword);
    EXPECT_EQ(store.phase(), Phase::makeSetup(true));
    EXPECT_TRUE(run(store.unlock(kPassword)));
    EXPECT_EQ(store.phase(), kUnlocked);
    device.settle();
    EXPECT_TRUE(fs::exists(device.localVault()));
}

// Creation writes the local vault, the cloud vault and one history version. It also records the
// last password entry, stores a device key for biometrics and saves a session holding the same
// vault key.
TEST_F(VaultStoreLifecycleTest, CreatedVaultIsWrittenAndRecordedForQuietUnlocks) {
    Device device(root_.path() / "laptop", sync_, "Laptop");
    device.biometrics().setCanEvaluate(true);
    device.biometrics().setBiometryType(BiometryType::touchID);
    VaultStore& store = device.createVault();

    EXPECT_EQ(store.syncStatus(), test::statusOf(SyncStatus::idle));
    EXPECT_EQ(store.lastSynced(), test::kStart);
    const VaultKey key = test::keyOf(device.localVault());
    EXPECT_TRUE(test::accountsIn(device.localVault(), key).empty());
    EXPECT_TRUE(test::accountsIn(test::cloudVaultIn(sync_), key).empty());
    EXPECT_EQ(test::fileCount(test::historyIn(sync_)), 1u);
    const VaultEnvelope local = decodeEnvelope(test::readBytes(device.localVault()));
    EXPECT_EQ(local.savedBy, "Laptop");
    EXPECT_EQ(local.kdf.iterations, test::kTestIterations);
    EXPECT_EQ(device.defaults().date(kLastPasswordEntryKey), test::kStart);
    DeviceKeyStore deviceKeys(device.keychain(), device.biometrics());
    EXPECT_TRUE(deviceKeys.exists());
    UnlockSession session(device.keychain(), device.defaults(), device.clock());
    EXPECT_EQ(session.load(), key);
}

// Start-up tries the session first and falls back to biometrics, which is counted with
// evaluations(), and then to the lock screen.
TEST_F(VaultStoreLifecycleTest, StartWithLocalCopyUnlocksQuietlyFromTheSessionOrBiometrics) {
    Device device(root_.path() / "laptop", sync_, "Laptop");
    device.biometrics().setCanEvaluate(true);
    device.createVault().addDrafts({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device.settle();

    // A session from the last unlock: no prompt.
    VaultStore& fromSession = device.openStore();
    run(fromSession.start());
    EXPECT_EQ(fromSession.phase(), kUnlocked);
    EXPECT_EQ(fromSession.accounts().size(), 1u);
    EXPECT_EQ(device.biometrics().evaluations(), 0);

    // lock(endSession: false) keeps the session, so coming back unlocks quietly.
    fromSession.lock(false);
    EXPECT_EQ(fromSession.phase(), kLocked);
    EXPECT_TRUE(fromSession.accounts().empty());
    EXPECT_TRUE(fromSession.all().empty());
    EXPECT_FALSE(fromSession.hasKey());
    EXPECT_TRUE(fromSession.header());
    EXPECT_TRUE(run(fromSession.unlockFromSession()));
    EXPECT_EQ(fromSession.accounts().size(), 1u);
    // A second call after unlocking fails, because unlockFromSession only works from locked.
    EXPECT_FALSE(run(fromSession.unlockFromSession())); // only from `locked`

    // lock(endSession: true) removes it: the next start asks for the fingerprint.
    fromSession.lock(true);
    EXPECT_FALSE(run(fromSession.unlockFromSession()));
    VaultStore& fromBiometrics = device.openStore();
    run(fromBiometrics.start());
    EXPECT_EQ(fromBiometrics.phase(), kUnlocked);
    EXPECT_EQ(device.biometrics().evaluations(), 1);
    EXPECT_EQ(device.biometrics().lastReason(), "unlock your 2FA codes");
    EXPECT_EQ(fromBiometrics.accounts().size(), 1u);
    EXPECT_FALSE(fromBiometrics.errorMessage());

    // Without biometrics or session the start stops at the lock screen.
    fromBiometrics.lock(true);
    // Session ended and biometrics off: start stops at locked with no message.
    device.biometrics().setCanEvaluate(false);
    VaultStore& locked = device.openStore();
    run(locked.start());
    EXPECT_EQ(locked.phase(), kLocked);
    EXPECT_FALSE(locked.errorMessage());
}

TEST_F(VaultStoreLifecycleTest, BiometricFailuresShowAMessageOnlyWhenTheDeviceKeyIsGone) {
    Device device(root_.path() / "laptop", sync_, "Laptop");
    device.biometrics().setCanEvaluate(true);
    device.createVault().lock(true);
    DeviceKeyStore deviceKeys(device.keychain(), device.biometrics());

    // A cancelled prompt: nothing shown, the device key stays.
    device.biometrics().queueResult(BiometricResult::cancelled);
    VaultStore& store = device.openStore();
    run(store.start());
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_FALSE(store.errorMessage());
    EXPECT_TRUE(deviceKeys.exists());

    // The vault was re-created elsewhere with another key: the device key opens nothing.
    fs::remove(test::cloudVaultIn(sync_));
    otherComputerCreatesVault("new password");
    run(store.unlockWithBiometrics());
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_EQ(store.errorMessage(), kKeyUnavailable);
    EXPECT_FALSE(deviceKeys.exists());
    EXPECT_FALSE(store.hasKey());

    // With no device key at all the same message; the password of the new vault works.
    store.setErrorMessage(std::nullopt);
    run(store.unlockWithBiometrics());
    EXPECT_EQ(store.errorMessage(), kKeyUnavailable);
    EXPECT_TRUE(run(store.unlock("new password")));
    EXPECT_EQ(store.phase(), kUnlocked);
}

TEST_F(VaultStoreLifecycleTest, UnlockFailuresReportTheirMessageAndChangeNothing) {
    // A device without a sync folder, so only the local copy is read.
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    device.createVault().lock(true);
    VaultStore& store = device.openStore();
    run(store.start());
    ASSERT_EQ(store.phase(), kLocked);

    EXPECT_FALSE(run(store.unlock("wrong")));
    EXPECT_EQ(store.errorMessage(), kWrongPassword);
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_FALSE(store.hasKey());
    // A failed unlock leaves no header behind.
    EXPECT_FALSE(store.header());

    struct Case {
        const char* name;
        std::string_view content; // none: the file is removed
        std::string expected;
    };
    const Bytes good = test::readBytes(device.localVault());
    std::string newer = toString(good);
    // Changes only the first "version":1 in the encoded file into "version":2. Both strings are 11
    // characters, and the test relies on the file containing that text.
    newer.replace(newer.find("\"version\":1"), 11, "\"version\":2");
    const Case cases[] = {
        {"damaged", "{\"format\":", "The vault file is damaged or was modified."},
        {"newer", newer, "This file was made by a newer version of Tallowin."},
        {"missing", {}, kKeyUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a removed file. An empty content leaves it missing, which gives
        // kKeyUnavailable.
        fs::remove(device.localVault());
        if (!c.content.empty()) {
            ASSERT_FALSE(writeFileAtomically(device.localVault(), toBytes(c.content)));
        }
        store.setErrorMessage(std::nullopt);
        EXPECT_FALSE(run(store.unlock(kPassword)));
        EXPECT_EQ(store.errorMessage(), c.expected);
        EXPECT_EQ(store.phase(), kLocked);
    }
}

TEST_F(VaultStoreLifecycleTest, ChangePasswordChecksTheCurrentOneAndRewritesTheVault) {
    Device device(root_.path() / "laptop", sync_, "Laptop");
    VaultStore& store = device.createVault();
    const VaultEnvelope header = *store.header();
    const std::size_t history = test::fileCount(test::historyIn(sync_));

    // A wrong current password must leave the header exactly as it was.
    EXPECT_FALSE(run(store.changePassword("wrong", "new password")));
    EXPECT_EQ(store.errorMessage(), kWrongPassword);
    EXPECT_EQ(store.header(), header);

    // Moves the clock by 60 seconds so the new last-password-entry date can be told apart from the
    // creation date.
    device.clock().advance(60);
    store.setErrorMessage(std::nullopt);
    EXPECT_TRUE(run(store.changePassword(kPassword, "new password")));
    EXPECT_FALSE(store.errorMessage());
    // The vault key keeps its ID, while the salt changes because it is wrapped again under the new
    // password.
    EXPECT_EQ(store.header()->keyID, header.keyID);
    EXPECT_NE(store.header()->kdf.salt, header.kdf.salt);
    EXPECT_EQ(device.defaults().date(kLastPasswordEntryKey), test::kStart.adding(60));
    // Forced: both copies carry the new wrapped key although no account changed.
    for (const fs::path& copy : {device.localVault(), test::cloudVaultIn(sync_)}) {
        const VaultEnvelope written = decodeEnvelope(test::readBytes(copy));
        EXPECT_EQ(written.wrappedKey, store.header()->wrappedKey);
        EXPECT_THROW((void)unwrapVaultKey(written, kPassword), VaultError);
        EXPECT_EQ(unwrapVaultKey(written, "new password").id, header.keyID);
    }
    EXPECT_EQ(test::fileCount(test::historyIn(sync_)), history + 1);
    EXPECT_TRUE(run(store.checkPassword("new password")));
    EXPECT_FALSE(run(store.checkPassword(kPassword)));

    // After lock(true) there is no key, so changing the password fails.
    store.lock(true);
    EXPECT_FALSE(run(store.changePassword("new password", "third")));
}

TEST_F(VaultStoreLifecycleTest, LockDuringAnUnlockWins) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    device.createVault().lock(true);
    VaultStore& store = device.openStore();
    run(store.start());
    ASSERT_EQ(store.phase(), kLocked);

    // The screen locks while the unlock's first sync pass runs.
    QMetaObject::Connection connection;
    // On the first syncing status, the handler disconnects itself and locks without ending the
    // session, in the middle of unlock().
    connection = QObject::connect(&store, &VaultStore::syncStatusChanged, [&] {
        if (store.syncStatus().kind == SyncStatus::syncing) {
            QObject::disconnect(connection);
            store.lock(false);
        }
    });
    // The lock wins: unlock returns false and leaves no key. After settle(), no accounts have been
    // loaded by the sync pass that was still running.
    EXPECT_FALSE(run(store.unlock(kPassword)));
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_FALSE(store.hasKey());
    device.settle();
    EXPECT_TRUE(store.accounts().empty());
    EXPECT_TRUE(store.all().empty());
}

// A damaged settings file (a trailing comma typed by hand) must not turn sync off or give
// the computer a new identity: start-up repairs it, keeps the old file and says so.
TEST_F(VaultStoreLifecycleTest, StartRepairsADamagedSettingsFileAndSaysWhereTheOldOneIs) {
    Device device(root_.path() / "laptop", sync_, "Laptop");
    device.createVault().addDrafts({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP")});
    device.settle();
    const std::string id = currentDeviceID(device.defaults());
    const fs::path file = device.defaults().file();
    // A trailing comma after the last field makes the JSON invalid, while every field before it is
    // still readable.
    const std::string damaged = R"({"deviceID":")" + id + R"(","syncFolder":")" + sync_.native() +
                                R"(","lastPasswordEntry":794412903,})";
    ASSERT_FALSE(writeFileAtomically(file, toBytes(damaged)));

    VaultStore& store = device.openStore();
    run(store.start());
    device.settle();
    // The damaged file is kept next to the settings file with ".damaged" appended to its name.
    const fs::path aside = file.native() + ".damaged";
    EXPECT_EQ(store.notice(), "The settings file was damaged. Tallowin kept the settings it could "
                              "read; the damaged file is at " +
                                  aside.native() + ".");
    EXPECT_EQ(toString(test::readBytes(aside)), damaged);
    // Device ID and sync folder survive the repair, so the account later shows this computer as
    // its last writer.
    EXPECT_EQ(device.defaults().string(kDeviceIDKey), id);
    EXPECT_EQ(device.defaults().string("syncFolder"), sync_.native());
    EXPECT_EQ(store.phase(), kUnlocked);
    EXPECT_EQ(store.accounts().size(), 1u);
    EXPECT_EQ(store.all().at(0).updatedBy, id);
}

} // namespace
} // namespace tallowin
