// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/LockViewModel.h"
#include "app/RootViewModel.h"
#include "app/WaitingForICloudViewModel.h"
#include "core/PasswordPolicy.h"
#include "platform/SyncFolderCloudDrive.h"
#include "vault/DefaultEnvironment.h"
#include "vault/StoreFixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using test::Device;
using test::kPassword;
using test::processEventsUntil;
using test::run;

/// Keeps every thread of the global pool busy until released: work sent to the background
/// meanwhile waits, so what the main thread does first is certain to come first.
class HeldThreadPool {
public:
    // Starts one blocking task per thread the global pool allows. Each task first signals started_
    // and then waits on gate_, so all of them sit on a worker until release() is called.
    HeldThreadPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i) {
            // The task captures this, so the semaphores it touches belong to the HeldThreadPool
            // object on the test's stack.
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                gate_.acquire();
            });
        }
        // Waits until every task has actually taken a worker. Without this, work submitted right
        // after construction could grab a thread that a held task had not yet reached, and the
        // ordering the class exists for would not hold.
        started_.acquire(threads_);
    }
    HeldThreadPool(const HeldThreadPool&) = delete;
    HeldThreadPool& operator=(const HeldThreadPool&) = delete;
    // Releasing in the destructor means an ASSERT that leaves the test early does not leave the
    // pool blocked for the tests that follow.
    ~HeldThreadPool() { release(); }

    // Wakes each held task once. Zeroing threads_ makes a later call, such as the destructor's
    // after an explicit release(), release nothing more.
    void release() {
        gate_.release(threads_);
        threads_ = 0;
    }

private:
    int threads_;
    QSemaphore started_;
    QSemaphore gate_;
};

// Named Phase values so that store.phase() can be compared directly in EXPECT_EQ and ASSERT_EQ.
constexpr Phase kLocked{Phase::locked};
constexpr Phase kUnlocked{Phase::unlocked};

class LockViewModelTest : public testing::Test {
protected:
    /// A view-model on `store`, as the lock screen makes it.
    static std::unique_ptr<LockViewModel> modelOn(VaultStore& store) {
        auto model = std::make_unique<LockViewModel>();
        // The store is passed by address. In every test the Device or reference that owns it is
        // declared before the model, so it is destroyed after the model.
        model->setStore(&store);
        return model;
    }

    /// Types `password` and presses the button, then waits for the request to end.
    static void submit(LockViewModel& model, const QString& password,
                       std::optional<QString> confirmation = std::nullopt) {
        model.setPassword(password);
        // Only the create form has a confirmation field, so unlock tests pass no value and the
        // field is left untouched.
        if (confirmation) {
            model.setConfirmation(*confirmation);
        }
        // Being a fatal assertion inside a helper, a failure here returns from submit() only; the
        // test is still marked failed but the caller goes on to its next line.
        ASSERT_TRUE(model.canSubmit());
        // The request may end before submit() returns when the key is derived quickly, so
        // "working" is seen through its changes rather than read afterwards.
        QSignalSpy working(&model, &LockViewModel::workingChanged);
        model.submit();
        EXPECT_GE(working.count(), 1);
        // The helper's result is asserted, so a request that never finishes fails here instead of
        // letting the caller check a half-done state.
        ASSERT_TRUE(processEventsUntil([&] { return !model.working(); }));
    }

    // root_ is declared before sync_ because members initialise in declaration order, and sync_'s
    // initialiser reads root_.path().
    testsupport::TempDirectory root_;
    fs::path sync_ = root_.path() / "Sync";
    // Every test starts with an existing, empty Sync folder under the temporary root.
    void SetUp() override { fs::create_directories(sync_); }
};

TEST_F(LockViewModelTest, FormTitleAndSubtitleFollowThePhase) {
    struct Case {
        const char* name;
        bool cloud;
        bool vaultInCloud;
        bool vaultHere;
        LockViewModel::Form form;
        const char* title;
        const char* subtitle;
    };
    // Each row gives the store state to build (a cloud folder or not, a vault in it from another
    // device, a vault here) together with the texts and form the model must show for it.
    const Case cases[] = {
        {"first start, folder off", false, false, false, LockViewModel::Create,
         "Create a master password",
         "iCloud Drive is off, so your codes will stay on this device for now."},
        {"first start, folder on", true, false, false, LockViewModel::Create,
         "Create a master password",
         "It encrypts your codes on this device before anything is saved to iCloud Drive."},
        {"second computer", true, true, false, LockViewModel::Unlock, "Welcome back",
         "Your vault is already in iCloud Drive. Enter its master password to use it on this "
         "device."},
        {"vault here", true, false, true, LockViewModel::Unlock, "Unlock your vault",
         "Your codes are encrypted with your master password."},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home directory, numbered 0 to 3 in table order, so no case sees
        // another's vault files.
        const fs::path home = root_.path() / std::to_string(index++);
        // The cloud folder is also per case (sync_/<case name>), so the vault the "second
        // computer" row puts there does not reach the "first start, folder on" row.
        std::optional<fs::path> cloud = c.cloud ? std::optional(sync_ / c.name) : std::nullopt;
        if (cloud) {
            fs::create_directories(*cloud);
        }
        if (c.vaultInCloud) {
            // A second device creates a vault in the shared folder. It is destroyed at the end of
            // this block, before this device's store opens, which mirrors a vault made earlier on
            // another computer.
            Device other(home / "other", cloud, "Other");
            other.createVault();
        }
        Device device(home / "this", cloud, "This");
        if (c.vaultHere) {
            // A vault created and then locked on this device yields the unlock form that uses the
            // local vault's subtitle.
            device.createVault().lock(true);
        } else {
            // With no local vault, the store only needs to start to reach its setup phase, which
            // the model shows as the create form.
            run(device.openStore().start());
        }
        const auto model = modelOn(device.store());
        EXPECT_EQ(model->form(), c.form);
        EXPECT_EQ(model->title().toStdString(), c.title);
        EXPECT_EQ(model->subtitle().toStdString(), c.subtitle);
        EXPECT_EQ(model->submitTitle(),
                  c.form == LockViewModel::Create ? "Create Vault" : "Unlock");
        // Choosing a sync folder is offered only while a vault is being created, never on the
        // unlock form.
        EXPECT_EQ(model->offersSyncFolder(), c.form == LockViewModel::Create);
    }
}

TEST_F(LockViewModelTest, CanSubmitCountsCharactersAsTheUserSeesThem) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    run(device.openStore().start());
    const auto model = modelOn(device.store());
    ASSERT_EQ(model->form(), LockViewModel::Create);

    // This is 'e' followed by a combining acute accent, so it is five UTF-16 units but four
    // visible characters. For example, "abcde" plus decomposed is ten units but nine characters,
    // and must be refused.
    const QString decomposed = QStringLiteral("caf") + QStringLiteral("e\u0301"); // 4 characters
    struct Case {
        QString password;
        QString confirmation;
        bool canSubmit;
    };
    // The last two rows tell visible-character counting apart from QString::size(): nine
    // characters with ten code units is rejected, and ten characters with eleven code units is
    // accepted.
    const Case cases[] = {
        {QStringLiteral("abcdefghi"), QStringLiteral("abcdefghi"), false},   // 9
        {QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), true},  // 10
        {QStringLiteral("abcdefghij"), QStringLiteral("abcdefghiJ"), false}, // no match
        {QStringLiteral("abcdefghij"), QString(), false},                    // no confirmation
        {QStringLiteral("abcde") + decomposed, QStringLiteral("abcde") + decomposed, false},  // 9
        {QStringLiteral("abcdef") + decomposed, QStringLiteral("abcdef") + decomposed, true}, // 10
    };
    // The same model serves every row, and both fields are set each time, so no value carries over
    // from the row before.
    for (const Case& c : cases) {
        model->setPassword(c.password);
        model->setConfirmation(c.confirmation);
        EXPECT_EQ(model->canSubmit(), c.canSubmit) << c.password.toStdString();
    }

    // A short password is not sent to the store at all.
    model->setPassword(QStringLiteral("short"));
    model->setConfirmation(QStringLiteral("short"));
    // canSubmit() is false here, so submit() must do nothing: it sets no working state and the
    // store stays in the setup phase it had.
    model->submit();
    EXPECT_FALSE(model->working());
    EXPECT_EQ(device.store().phase(), Phase::makeSetup(false));

    // The unlock form takes any password that is not empty.
    device.createVault().lock(true);
    const auto unlock = modelOn(device.store());
    ASSERT_EQ(unlock->form(), LockViewModel::Unlock);
    // An empty password cannot be submitted even on the unlock form.
    EXPECT_FALSE(unlock->canSubmit());
    unlock->setPassword(QStringLiteral("x"));
    EXPECT_TRUE(unlock->canSubmit());
}

TEST_F(LockViewModelTest, StrengthScoreAndColour) {
    LockViewModel model;
    struct Case {
        QString password;
        int score;
        QColor colour;
    };
    // Colour bands by score: score 1 is red, 2 is orange, and 3 and 4 are green. The empty
    // password's score of 0 gets its own grey.
    const QColor red(0xff, 0x3b, 0x30), orange(0xff, 0x95, 0x00), green(0x34, 0xc7, 0x59);
    // The last row shows that length alone, with only lowercase letters, can reach score 3 without
    // digits or symbols.
    const Case cases[] = {
        {QString(), 0, QColor(0x8e, 0x8e, 0x93)},
        {QStringLiteral("abcdefghij"), 1, red},
        {QStringLiteral("Abcdefgh1!"), 2, orange},
        {QStringLiteral("Abcdefghijklm1"), 3, green},
        {QStringLiteral("Abcdefghijklmnopqrs1"), 4, green},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 3, green},
    };
    // One model for all rows. setPassword() alone updates both strength() and strengthColor().
    for (const Case& c : cases) {
        model.setPassword(c.password);
        EXPECT_EQ(model.strength(), c.score) << c.password.toStdString();
        EXPECT_EQ(model.strengthColor(), c.colour) << c.password.toStdString();
    }
}

TEST_F(LockViewModelTest, BiometricButtonAndFocusFollowThe14DayRule) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    // Biometrics are made available before the vault is created, so this vault gets the device key
    // that the biometric button needs (compare the next test).
    device.biometrics().setCanEvaluate(true);
    device.biometrics().setBiometryType(BiometryType::touchID);
    VaultStore& store = device.createVault();
    store.lock(true);
    const auto model = modelOn(store);

    // Advancing exactly by kPasswordAgeLimit still allows biometrics, so the limit is inclusive.
    // refreshPolicy() is needed because advancing the fake clock does not itself notify the model.
    device.clock().advance(kPasswordAgeLimit);
    model->refreshPolicy();
    EXPECT_TRUE(model->showsBiometricButton());
    EXPECT_FALSE(model->focusesPasswordField());
    EXPECT_EQ(model->biometricTitle(), "Unlock with Touch ID");
    EXPECT_FALSE(model->biometricUsesFace());
    EXPECT_TRUE(model->policyNotice().isEmpty());

    // One more unit past the limit makes the master password required: the button hides, focus
    // goes to the field, and the notice explains why.
    device.clock().advance(1);
    model->refreshPolicy();
    EXPECT_FALSE(model->showsBiometricButton());
    EXPECT_TRUE(model->focusesPasswordField());
    EXPECT_EQ(model->policyNotice(), "Your master password is required every 14 days.");

    // A password entry turns it on again; the button then unlocks with the fingerprint.
    submit(*model, QString::fromUtf8(kPassword));
    ASSERT_EQ(store.phase(), kUnlocked);
    store.lock(true);
    EXPECT_TRUE(model->showsBiometricButton()); // read again when the phase changed
    // Biometric unlock completes asynchronously. Exactly one evaluation shows that the earlier
    // password unlock did not evaluate biometrics.
    model->unlockWithBiometrics();
    ASSERT_TRUE(processEventsUntil([&] { return store.phase() == kUnlocked; }));
    EXPECT_EQ(device.biometrics().evaluations(), 1);
}

TEST_F(LockViewModelTest, NoticeOffersToTurnOnBiometricsAndNamesTheirType) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    // Biometrics are enabled only after the vault exists, so it has no device key. The notice
    // therefore asks for the password to turn them on, rather than showing the button.
    VaultStore& store = device.createVault(); // no fingerprint reader: no device key
    store.lock(true);
    device.biometrics().setCanEvaluate(true);
    const auto model = modelOn(store);
    struct Case {
        BiometryType type;
        const char* notice;
    };
    const Case cases[] = {
        {BiometryType::touchID, "Enter your master password to turn on Touch ID on this device."},
        {BiometryType::faceID, "Enter your master password to turn on Face ID on this device."},
        {BiometryType::fingerprint,
         "Enter your master password to turn on Biometrics on this device."},
    };
    // Each row changes only the reported biometry type. refreshPolicy() makes the model read it
    // again, and the fingerprint type is named with the generic word "Biometrics".
    for (const Case& c : cases) {
        device.biometrics().setBiometryType(c.type);
        model->refreshPolicy();
        EXPECT_FALSE(model->showsBiometricButton());
        EXPECT_EQ(model->policyNotice().toStdString(), c.notice);
    }
    // Only the locked phase shows it.
    run(store.unlock(kPassword));
    EXPECT_TRUE(model->policyNotice().isEmpty());
}

TEST_F(LockViewModelTest, WrongPasswordShowsTheStoresErrorClearsAndShakes) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.lock(true);
    const auto model = modelOn(store);
    // The spy on the shake signal is checked alongside shakeCount(), which counts the same event
    // as a property.
    QSignalSpy shakes(model.get(), &LockViewModel::shake);

    // A wrong password leaves the vault locked, shows the store's own error text, clears the
    // field, and shakes once.
    submit(*model, QStringLiteral("not the password"));
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_EQ(model->errorMessage(), QString::fromStdString(*store.errorMessage()));
    EXPECT_FALSE(model->errorMessage().isEmpty());
    EXPECT_TRUE(model->password().isEmpty());
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_EQ(model->shakeCount(), 1);

    // The next attempt clears the message at once and the right password opens the vault.
    QSignalSpy errors(model.get(), &LockViewModel::errorMessageChanged);
    model->setPassword(QString::fromUtf8(kPassword));
    model->submit();
    // Checked before any events are processed: submit() clears the previous error synchronously.
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_GE(errors.count(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return !model->working(); }));
    EXPECT_EQ(store.phase(), kUnlocked);
    // A successful unlock does not shake, so the count stays at the one shake from the failed
    // attempt.
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_EQ(model->password(), QString::fromUtf8(kPassword)); // the screen goes away anyway
}

TEST_F(LockViewModelTest, CreatingTheVaultUnlocksIt) {
    // The device uses sync_ as its cloud folder, so creating the vault must also write the vault
    // file there.
    Device device(root_.path() / "laptop", sync_, "Laptop");
    run(device.openStore().start());
    const auto model = modelOn(device.store());
    submit(*model, QStringLiteral("Abcdefgh1!"), QStringLiteral("Abcdefgh1!"));
    EXPECT_EQ(device.store().phase(), kUnlocked);
    EXPECT_TRUE(fs::exists(test::cloudVaultIn(sync_)));
    EXPECT_EQ(model->shakeCount(), 0);
}

TEST_F(LockViewModelTest, LockDuringAnUnlockLeavesTheVaultLocked) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.lock(true);
    const auto model = modelOn(store);
    model->setPassword(QString::fromUtf8(kPassword));
    // The pool is held before submit(), so the vault read and the key derivation queue behind it.
    // Lock therefore certainly arrives first; if the pool were released earlier, the unlock could
    // finish before the lock.
    HeldThreadPool pool; // the vault file and the key wait until the lock has come
    model->submit();
    // working turns true synchronously in submit(), even though the actual work is still queued.
    ASSERT_TRUE(model->working());
    store.lock(true); // the screen locks while the key is being derived
    pool.release();
    ASSERT_TRUE(processEventsUntil([&] { return !model->working(); }));
    // After the late unlock result has been handled, the store must stay locked, with no key and
    // no decrypted accounts.
    device.settle();
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_FALSE(store.hasKey());
    EXPECT_TRUE(store.accounts().empty());
}

TEST_F(LockViewModelTest, TheBusyIndicatorShowsOnlyForAnUnlockThatTakesLong) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.lock(true);
    // Locals are destroyed in reverse order, so this scheduler, declared before the model, is
    // still alive when the model cancels its timer on destruction.
    ManualScheduler scheduler; // outlives the model, which cancels its timer when destroyed
    const auto model = modelOn(store);
    // With the manual scheduler, the progress delay fires only through advance(), which makes the
    // boundary below exact.
    model->setScheduler(scheduler);
    QSignalSpy progress(model.get(), &LockViewModel::showsProgressChanged);
    model->setPassword(QString::fromUtf8(kPassword));
    HeldThreadPool pool; // the key derivation waits
    model->submit();
    ASSERT_TRUE(model->working());
    // One millisecond short of kProgressDelay, nothing shows; at exactly the delay, the indicator
    // appears.
    scheduler.advance(LockViewModel::kProgressDelay - std::chrono::milliseconds(1));
    EXPECT_FALSE(model->showsProgress());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model->showsProgress());
    pool.release();
    ASSERT_TRUE(processEventsUntil([&] { return !model->working(); }));
    EXPECT_FALSE(model->showsProgress());
    // Two changes in total: on at the delay, and off when the unlock ends.
    EXPECT_EQ(progress.count(), 2);

    // An unlock that ends sooner never shows it.
    store.lock(true);
    progress.clear();
    model->setPassword(QString::fromUtf8(kPassword));
    model->submit();
    ASSERT_TRUE(processEventsUntil([&] { return !model->working(); }));
    scheduler.advance(LockViewModel::kProgressDelay);
    EXPECT_EQ(progress.count(), 0);
}

TEST_F(LockViewModelTest, ChoosingAFolderThatHoldsAVaultTurnsTheScreenIntoWelcomeBack) {
    const fs::path shared = sync_ / "Shared";
    fs::create_directories(shared);
    {
        // The first device creates the shared vault and is destroyed at the end of the block,
        // before the second device starts.
        Device first(root_.path() / "desktop", shared, "Desktop");
        first.createVault();
    }
    // The second computer starts with no sync folder chosen: the create form.
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    // A copy of the device's environment whose cloud drive reads the sync-folder setting from the
    // device's defaults each time. The lambda holds device by reference, and device outlives the
    // store.
    VaultStoreEnvironment environment = device.environment();
    environment.cloudDrive = std::make_shared<SyncFolderCloudDrive>(
        [&device] { return syncFolderSetting(device.defaults()); });
    VaultStore& store = device.openStore(environment);
    run(store.start());
    const auto model = modelOn(store);
    ASSERT_EQ(model->form(), LockViewModel::Create);

    // A path that does not exist is refused asynchronously with "<path>: not a folder", and no
    // setting is written.
    model->chooseSyncFolder(QUrl::fromLocalFile(QString::fromStdString(root_.path() / "none")));
    ASSERT_TRUE(processEventsUntil([&] { return !model->errorMessage().isEmpty(); }));
    EXPECT_EQ(model->errorMessage().toStdString(),
              (root_.path() / "none").native() + ": not a folder");
    EXPECT_FALSE(syncFolderSetting(device.defaults()));

    model->chooseSyncFolder(QUrl::fromLocalFile(QString::fromStdString(shared)));
    // A folder holding a vault moves the store to Phase::makeSetup(true). The setting is stored as
    // the weakly_canonical form of the chosen path.
    ASSERT_TRUE(processEventsUntil([&] { return store.phase() == Phase::makeSetup(true); }));
    EXPECT_EQ(syncFolderSetting(device.defaults()), fs::weakly_canonical(shared));
    EXPECT_TRUE(model->errorMessage().isEmpty());
    EXPECT_EQ(model->title(), "Welcome back");
    EXPECT_FALSE(model->offersSyncFolder());

    // Its master password joins that vault; nothing new is created beside it.
    const std::string keyID = test::keyOf(test::cloudVaultIn(shared)).id;
    submit(*model, QString::fromUtf8(kPassword));
    EXPECT_EQ(store.phase(), kUnlocked);
    device.settle();
    EXPECT_EQ(test::keyOf(test::cloudVaultIn(shared)).id, keyID);
    EXPECT_EQ(test::keyOf(device.localVault()).id, keyID);
}

TEST_F(LockViewModelTest, ChoosingAnEmptyFolderKeepsTheCreateFormAndCreatesTheVaultThere) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    VaultStoreEnvironment environment = device.environment();
    environment.cloudDrive = std::make_shared<SyncFolderCloudDrive>(
        [&device] { return syncFolderSetting(device.defaults()); });
    VaultStore& store = device.openStore(environment);
    run(store.start());
    const auto model = modelOn(store);
    // formChanged must be emitted at least once, even though form() keeps the value Create, while
    // the subtitle switches to the cloud wording.
    QSignalSpy forms(model.get(), &LockViewModel::formChanged);
    model->chooseSyncFolder(QUrl::fromLocalFile(QString::fromStdString(sync_)));
    // Choosing a folder completes asynchronously; usesCloud() turning true marks its end.
    ASSERT_TRUE(processEventsUntil([&] { return store.usesCloud(); }));
    EXPECT_EQ(model->form(), LockViewModel::Create);
    EXPECT_EQ(model->subtitle(),
              "It encrypts your codes on this device before anything is saved to iCloud Drive.");
    EXPECT_GE(forms.count(), 1);
    submit(*model, QStringLiteral("Abcdefgh1!"), QStringLiteral("Abcdefgh1!"));
    EXPECT_EQ(store.phase(), kUnlocked);
    EXPECT_TRUE(fs::exists(test::cloudVaultIn(sync_)));
}

TEST(RootViewModelTest, ScreenFollowsThePhaseAndTheWaitingScreenContinuesHere) {
    testsupport::TempDirectory root;
    // The device is given a Sync folder under the temporary root.
    Device device(root.path() / "laptop", root.path() / "Sync", "Laptop", false);
    VaultStoreEnvironment environment = device.environment();
    // Both container waits are zero, so nothing in this test depends on a timed wait for the cloud
    // container.
    environment.startupContainerWait = std::chrono::milliseconds::zero();
    environment.createContainerWait = std::chrono::milliseconds::zero();
    VaultStore& store = device.openStore(environment);

    RootViewModel rootModel;
    rootModel.setStore(&store);
    // Before start(), the root shows the loading screen.
    EXPECT_EQ(rootModel.screen(), RootViewModel::Loading);
    rootModel.start();
    rootModel.start(); // the window shown again does not start the store twice
    ASSERT_TRUE(
        processEventsUntil([&] { return rootModel.screen() == RootViewModel::WaitingForICloud; }));

    // A separate waiting-screen model on the same store. Its action changes the store's phase, and
    // the root model follows that change.
    WaitingForICloudViewModel waiting;
    waiting.setStore(&store);
    EXPECT_EQ(waiting.title(), "Checking iCloud Drive…");
    EXPECT_EQ(waiting.message(),
              "Looking for an existing vault so a second one isn't created by mistake.");
    EXPECT_EQ(waiting.continueTitle(), "Use this device only for now");
    EXPECT_EQ(waiting.continueNote(),
              "Only do this if you've never used Tallowin before. You can still sync later.");
    // Continuing on this device puts the store in Phase::makeSetup(false), and the root switches
    // to the lock screen at once, without events being processed.
    waiting.continueOnThisDevice();
    EXPECT_EQ(store.phase(), Phase::makeSetup(false));
    EXPECT_EQ(rootModel.screen(), RootViewModel::Lock);

    // Creating the vault shows the accounts screen, and the root model's lock() locks the store
    // and brings back the lock screen.
    run(store.createVault(kPassword));
    EXPECT_EQ(rootModel.screen(), RootViewModel::Accounts);
    rootModel.lock();
    EXPECT_EQ(store.phase(), kLocked);
    EXPECT_EQ(rootModel.screen(), RootViewModel::Lock);
}

} // namespace
} // namespace tallowin
