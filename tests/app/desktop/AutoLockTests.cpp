// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreFixture.h"
#include "TempFolder.h"
#include "UnlockSessionProbe.h"
#include "app/desktop/AutoLock.h"
#include "app/desktop/FakeSessionEvents.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace tallowin::test {
namespace {

// One session event the fake can send, paired with how many sleep delays AutoLock is expected to
// hand back after it.
struct EventCase {
    const char* name;
    std::function<void(FakeSessionEvents&)> send;
    int releases; ///< sleep delays given back after the event
};

// Only the sleep event expects a release (1), because only sleep holds a delay. The other two lock
// the vault and give nothing back.
const EventCase kEvents[] = {
    {"willSleep", [](FakeSessionEvents& events) { events.emitWillSleep(); }, 1},
    {"sessionResignedActive", [](FakeSessionEvents& events) { events.emitSessionResignedActive(); },
     0},
    {"screenLocked", [](FakeSessionEvents& events) { events.emitScreenLocked(); }, 0},
};

// Members are built in declaration order, so folder_ exists before device_ uses its path. events_
// also exists before autoLock_ is bound to it.
class AutoLockTest : public ::testing::Test {
protected:
    TempFolder folder_;
    Device device_{folder_.path() / "home", folder_.path() / "sync", "Laptop"};
    FakeSessionEvents events_;
    AutoLock autoLock_{events_};
};

// Three events in two starting states make six cases. Each case gets its own Device under a
// distinct home, such as "willSleep-u" and "willSleep-u-sync", so keychains and vault files never
// mix.
TEST_F(AutoLockTest, EveryEventLocksAndEndsTheSessionWhetherUnlockedOrLocked) {
    for (const EventCase& event : kEvents) {
        SCOPED_TRACE(event.name);
        for (const bool startUnlocked : {true, false}) {
            SCOPED_TRACE(startUnlocked ? "unlocked" : "already locked");
            const std::string home = std::string(event.name) + (startUnlocked ? "-u" : "-l");
            Device device(folder_.path() / home, folder_.path() / (home + "-sync"), "Laptop");
            VaultStore& store = device.createVault();
            // A freshly created vault is unlocked and has an unlock session in the keychain. Both
            // starting states begin from that.
            ASSERT_TRUE(hasUnlockSession(device.keychain()));
            if (!startUnlocked) {
                store.lock(false); // the lock screen shows, the session is still there
                ASSERT_TRUE(hasUnlockSession(device.keychain()));
            }
            // The same autoLock_ is re-pointed at each new store, and install keeps only the
            // latest one.
            autoLock_.install(&store);
            // events_ is shared by all six cases, so its release counter only grows. The check
            // compares the difference rather than the total.
            const int releasesBefore = events_.releases();

            event.send(events_);

            // Ending the session removes the key, the accounts and the keychain's unlock session.
            // A plain lock(false) keeps the unlock session, which is what separates the two.
            EXPECT_EQ(store.phase(), Phase{Phase::locked});
            EXPECT_FALSE(store.hasKey());
            EXPECT_TRUE(store.accounts().empty());
            EXPECT_FALSE(hasUnlockSession(device.keychain()));
            EXPECT_EQ(events_.releases() - releasesBefore, event.releases);
            device.closeStore();
        }
    }
}

// Two devices with separate homes and syncs show which store the locking reaches.
TEST_F(AutoLockTest, InstallingTwiceRegistersOnceAndKeepsOnlyTheLatestStore) {
    Device other(folder_.path() / "other", folder_.path() / "sync2", "Desktop");
    VaultStore& first = other.createVault();
    VaultStore& second = device_.createVault();

    autoLock_.install(&first);
    autoLock_.install(&second);
    EXPECT_TRUE(autoLock_.installed());
    // A repeated install must not start listening to session events a second time.
    EXPECT_EQ(events_.starts(), 1);

    events_.emitWillSleep();
    EXPECT_EQ(events_.releases(), 1); // one observer, so one release
    EXPECT_EQ(second.phase(), Phase{Phase::locked});
    // The store replaced by the second install is left untouched, keeping both its phase and its
    // unlock session.
    EXPECT_EQ(first.phase(), Phase{Phase::unlocked});
    EXPECT_TRUE(hasUnlockSession(other.keychain()));
}

// With no store, the sleep delay must still be given back. Otherwise the machine would be held
// back from sleeping.
TEST_F(AutoLockTest, SleepWithoutAStoreStillLetsTheMachineSleep) {
    autoLock_.install(nullptr);
    events_.emitWillSleep();
    EXPECT_EQ(events_.releases(), 1);
    autoLock_.applicationBecameActive(); // nothing to do, nothing breaks
}

// The store is locked but its unlock session remains, so activation can unlock without asking. The
// unlock finishes later, which is why the phase is polled through the event loop.
TEST_F(AutoLockTest, BecomingActiveUnlocksQuietlyWhenLocked) {
    VaultStore& store = device_.createVault();
    store.lock(false); // the unlock session stays
    autoLock_.install(&store);

    autoLock_.applicationBecameActive();

    EXPECT_TRUE(processEventsUntil([&] { return store.phase() == Phase{Phase::unlocked}; }));
    device_.settle();
}

// For an unlocked store, activation starts a sync pass. Success is one lastSyncedChanged emission,
// whenever it arrives.
TEST_F(AutoLockTest, BecomingActiveSyncsWhenUnlocked) {
    VaultStore& store = device_.createVault();
    autoLock_.install(&store);
    // Each finished pass stamps the store (it may finish before the call returns).
    QSignalSpy passes(&store, &VaultStore::lastSyncedChanged);

    autoLock_.applicationBecameActive();

    EXPECT_TRUE(processEventsUntil([&] { return passes.count() > 0; }));
    device_.settle();
    EXPECT_EQ(store.phase(), Phase{Phase::unlocked});
}

// openStore without creating a vault leaves the store loading. Activation must neither change the
// phase nor start a sync.
TEST_F(AutoLockTest, BecomingActiveDoesNothingInOtherPhases) {
    VaultStore& store = device_.openStore(); // not started: still loading
    autoLock_.install(&store);

    autoLock_.applicationBecameActive();

    EXPECT_EQ(store.phase(), Phase{Phase::loading});
    EXPECT_FALSE(store.isSyncing());
}

} // namespace
} // namespace tallowin::test
