// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLoop.h"
#include "TempDirectory.h"
#include "core/FileIO.h"
#include "core/VaultError.h"
#include "platform/ScriptedCloudDrive.h"
#include "vault/VaultStorage.h"

#include <QCoreApplication>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::processEventsUntil;
using test::run;

// 2026-03-05T14:15:03Z
constexpr Date kNow = Date::fromUnix(1772720103);

// Reads a whole file back for an assertion. A failed read is recorded as a non-fatal failure
// naming the path, and whatever `bytes` holds is still returned.
Bytes readAll(const fs::path& path) {
    Bytes bytes;
    EXPECT_FALSE(readFile(path, bytes, 1 << 20)) << path;
    return bytes;
}

// ASSERT_FALSE in a void helper ends only this helper on failure, not the calling test.
// writeFileAtomically reports success with a false value.
void writeAll(const fs::path& path, std::string_view text) {
    ASSERT_FALSE(writeFileAtomically(path, toBytes(text))) << path;
}

// Masks with 0777 so that only the permission bits are compared, not the file-type bits of
// st_mode.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Each test gets a fresh temporary root. `shared_` is the local folder, `container_` is what the
// scripted drive reports, and `documents_` is the folder under it where the assertions expect the
// cloud files.
class VaultStorageTest : public testing::Test {
protected:
    // Answers with "no container" so that a lookup still held by the scripted drive can return
    // before the fixture is torn down. `drive_` is null when a test never built a storage.
    void TearDown() override {
        if (drive_) {
            drive_->answer(std::nullopt); // lets a held lookup thread end
        }
    }

    // A storage whose cloud drive answers with `container` at once, or holds every lookup
    // until the test answers.
    void makeStorage(std::optional<std::optional<fs::path>> answer) {
        // The outer optional picks the mode. When engaged, the drive answers every lookup at once
        // with the inner value, which is a path or nullopt for "drive off". When disengaged,
        // lookups wait until the test calls answer().
        drive_ = answer ? std::make_shared<ScriptedCloudDrive>(*answer)
                        : std::make_shared<ScriptedCloudDrive>();
        // QTimeZone(0) is a fixed zero offset from UTC, matching the Z-suffixed stamps the history
        // tests expect in file names.
        storage_ = std::make_unique<VaultStorage>(shared_, drive_, QTimeZone(0));
        storage_->onConnected = [this] { ++connected_; };
        storage_->onRemoteChange = [this] { ++remoteChanges_; };
    }

    // Builds a storage whose drive answers at once with `container_` and waits for resolution. It
    // then requires that the Documents folder below the container is reported. A failed ASSERT
    // here returns only from this helper.
    void connectCloud() {
        makeStorage(container_);
        run(storage_->waitForContainer(1h));
        ASSERT_EQ(storage_->iCloudDocuments(), documents_);
    }

    // root_ must come first: members are initialised in declaration order, and the paths below are
    // built from root_.path().
    testsupport::TempDirectory root_;
    fs::path shared_ = root_.path() / "shared";
    fs::path container_ = root_.path() / "Sync" / "iCloud.com.tallowin.app";
    fs::path documents_ = container_ / "Documents";
    std::shared_ptr<ScriptedCloudDrive> drive_;
    std::unique_ptr<VaultStorage> storage_;
    int connected_ = 0;
    int remoteChanges_ = 0;
};

// The drive reports no container, so every path falls back to the shared folder and every cloud
// operation throws.
TEST_F(VaultStorageTest, CloudDriveOffEndsTheWaitAtOnceAndKeepsEverythingLocal) {
    // An engaged outer optional holding an empty path optional: the drive answers immediately that
    // no container exists.
    makeStorage(std::optional<fs::path>());
    // An hour-long wait that returns shows it ended with resolution, not the deadline.
    run(storage_->waitForContainer(1h));

    EXPECT_FALSE(storage_->isCloudAvailable());
    EXPECT_FALSE(storage_->isResolving());
    // resolveStarted stays true after resolution has ended, while isResolving has gone back to
    // false.
    EXPECT_TRUE(storage_->resolveStarted());
    // onConnected fires even when resolution finds no cloud, and it fires exactly once.
    EXPECT_EQ(connected_, 1);
    EXPECT_FALSE(storage_->vaultExistsInCloud());
    EXPECT_EQ(storage_->localVaultURL(), shared_ / "vault.tlwvault");
    EXPECT_EQ(storage_->historyDirectory(), shared_ / "History");
    EXPECT_EQ(storage_->vaultFolder(), shared_);
    EXPECT_TRUE(fs::is_directory(shared_ / "History"));
    EXPECT_EQ(modeOf(shared_ / "History"), 0700u); // like the vault files inside

    // Requires the operation to throw a VaultError with code iCloudUnavailable. A missing throw
    // adds a failure, and any other exception type escapes and fails the test.
    const auto expectUnavailable = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const VaultError& error) {
            EXPECT_EQ(error.code(), VaultError::iCloudUnavailable);
        }
    };
    expectUnavailable([&] { (void)run(storage_->readRemote()); });
    expectUnavailable([&] { run(storage_->writeRemote(toBytes("v"), {})); });

    // Resolution runs once per process.
    run(storage_->waitForContainer(1h));
    // A second wait after resolution starts no new lookup and fires no second onConnected.
    EXPECT_EQ(drive_->lookupCount(), 1);
    EXPECT_EQ(connected_, 1);
}

TEST_F(VaultStorageTest, LateAnswerEndsTheDeadlineWaitAndThenReportsTheContainer) {
    // Lookups are held, so the 20 ms wait ends on its deadline while resolution is still running.
    makeStorage(std::nullopt);
    run(storage_->waitForContainer(20ms));
    EXPECT_TRUE(storage_->isResolving());
    EXPECT_FALSE(storage_->isCloudAvailable());
    EXPECT_EQ(connected_, 0);
    // Until a container is known, history falls back to the shared folder.
    EXPECT_EQ(storage_->historyDirectory(), shared_ / "History");

    // Another wait joins the running resolution and ends with its answer.
    QCoro::Task<> longWait = storage_->waitForContainer(1h);
    // The task is created but not awaited. It stays unfinished until the held lookup is answered.
    EXPECT_FALSE(longWait.isReady());
    drive_->answer(container_);
    // The answer only takes effect once the Qt event loop runs, so this spins events until both
    // the callback and the joined wait have completed.
    ASSERT_TRUE(processEventsUntil([&] { return connected_ == 1 && longWait.isReady(); }));

    EXPECT_FALSE(storage_->isResolving());
    EXPECT_EQ(storage_->iCloudDocuments(), documents_);
    EXPECT_EQ(storage_->cloudVaultURL(), documents_ / "vault.tlwvault");
    EXPECT_EQ(storage_->historyDirectory(), documents_ / "History");
    EXPECT_EQ(storage_->vaultFolder(), documents_);
    EXPECT_TRUE(fs::is_directory(documents_ / "History"));
    EXPECT_EQ(modeOf(documents_ / "History"), 0700u);
    // Still one lookup: the joined wait reused the running resolution instead of starting its own.
    EXPECT_EQ(drive_->lookupCount(), 1);

    // Known container: no wait at all.
    run(storage_->waitForContainer(1h));
    EXPECT_EQ(connected_, 1);
}

// Destroying the storage while its lookup is held must not crash, and the late answer must not
// reach its callbacks.
TEST_F(VaultStorageTest, StorageMayGoWhileTheLookupHangs) {
    makeStorage(std::nullopt);
    run(storage_->waitForContainer(20ms));
    // Waits until the lookup has really begun on the drive, so that the reset below happens
    // mid-lookup.
    ASSERT_TRUE(processEventsUntil([&] { return drive_->lookupCount() == 1; }));
    storage_.reset();

    drive_->answer(container_);
    // The lookup thread holds the drive until it is done.
    ASSERT_TRUE(processEventsUntil([&] { return drive_.use_count() == 1; }));
    // One more pass delivers anything still queued. `connected_` staying 0 shows none of it
    // reached the destroyed storage.
    QCoreApplication::processEvents(); // whatever it posted finds no storage
    EXPECT_EQ(connected_, 0);
}

TEST_F(VaultStorageTest, ReadRemoteGivesTheVaultAndEveryReadableConflictCopy) {
    connectCloud();
    // An empty Documents folder yields a default RemoteRead and no cloud vault.
    EXPECT_EQ(run(storage_->readRemote()), RemoteRead{});
    EXPECT_FALSE(storage_->vaultExistsInCloud());

    // Besides the vault, this writes three conflict copies named in three sync tools' styles. It
    // also adds three items that must be left out: a directory named like a conflict copy, a
    // hidden temporary file, and a conflict copy inside History rather than beside the vault.
    writeAll(documents_ / "vault.tlwvault", "current");
    writeAll(documents_ / "vault.sync-conflict-20260305-141503-ABCDEF1.tlwvault", "syncthing");
    writeAll(documents_ / "vault (conflicted copy alice 2026-03-05 141503).tlwvault", "nextcloud");
    writeAll(documents_ / "vault (Anna's conflicted copy 2026-03-05).tlwvault", "dropbox");
    fs::create_directory(documents_ / "vault.sync-conflict-20260306-090000.tlwvault"); // unreadable
    writeAll(documents_ / ".vault.tlwvault.Xy12Ab", "temporary");
    writeAll(documents_ / "History" / "vault.sync-conflict-20260305-141503-B.tlwvault", "deeper");

    const RemoteRead read = run(storage_->readRemote());
    EXPECT_TRUE(storage_->vaultExistsInCloud());
    EXPECT_EQ(read.current, toBytes("current"));
    // The expected conflicts are in ascending file-name order. A space sorts before a dot, so the
    // two parenthesised names come before the dotted one.
    const std::vector<RemoteRead::Conflict> expected = {
        {{documents_ / "vault (Anna's conflicted copy 2026-03-05).tlwvault"}, toBytes("dropbox")},
        {{documents_ / "vault (conflicted copy alice 2026-03-05 141503).tlwvault"},
         toBytes("nextcloud")},
        {{documents_ / "vault.sync-conflict-20260305-141503-ABCDEF1.tlwvault"},
         toBytes("syncthing")},
    };
    EXPECT_EQ(read.conflicts, expected);
}

// A directory at the vault path makes the read fail. The error must be a std::system_error whose
// what() is exactly the code's message, with no added prefix.
TEST_F(VaultStorageTest, ReadRemoteReportsTheSystemErrorText) {
    connectCloud();
    fs::create_directory(documents_ / "vault.tlwvault");
    try {
        (void)run(storage_->readRemote());
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
        EXPECT_EQ(std::string(error.what()), error.code().message());
    }
}

TEST_F(VaultStorageTest, WriteRemoteDeletesTheMergedConflictCopiesOnlyAfterTheWrite) {
    connectCloud();
    const fs::path merged = documents_ / "vault.sync-conflict-20260305-141503.tlwvault";
    const fs::path arrivedLater = documents_ / "vault (Bo's conflicted copy 2026-03-06).tlwvault";
    writeAll(merged, "conflict");
    const RemoteRead read = run(storage_->readRemote());
    ASSERT_EQ(read.conflicts.size(), 1u);
    // Only the copy that was read is passed as merged. `arrivedLater` is written after the read,
    // so it is not part of the list.
    const std::vector<ConflictVersion> conflicts = {read.conflicts[0].version};
    writeAll(arrivedLater, "unread");

    // A folder standing where the vault must go makes the write fail: the copy stays.
    fs::create_directories(documents_ / "vault.tlwvault" / "blocker");
    EXPECT_THROW(run(storage_->writeRemote(toBytes("merged"), conflicts)), std::system_error);
    EXPECT_TRUE(fs::exists(merged));

    fs::remove_all(documents_ / "vault.tlwvault");
    run(storage_->writeRemote(toBytes("merged"), conflicts));
    EXPECT_EQ(readAll(documents_ / "vault.tlwvault"), toBytes("merged"));
    // The rewritten cloud vault is owner-only, 0600.
    EXPECT_EQ(modeOf(documents_ / "vault.tlwvault"), 0600u);
    EXPECT_FALSE(fs::exists(merged));
    EXPECT_TRUE(fs::exists(arrivedLater)); // never read, never merged: left for the next pass

    // Only conflict copies beside the vault are ever deleted.
    run(storage_->writeRemote(
        toBytes("again"),
        {ConflictVersion{documents_ / "vault.tlwvault"},
         ConflictVersion{shared_ / "vault.sync-conflict-20260305-141503.tlwvault"}}));
    EXPECT_EQ(readAll(documents_ / "vault.tlwvault"), toBytes("again"));
}

TEST_F(VaultStorageTest, HistoryVersionsAreWrittenListedReadAndPruned) {
    connectCloud();
    const fs::path history = documents_ / "History";
    // The history is seeded with an old version, which is pruned when a new one is written. It
    // also gets a hidden .icloud placeholder, which is listed under its real name, and an
    // unrelated file, which is ignored.
    writeAll(history / "vault-20250801T100000Z-Old Mac.tlwvault", "ancient");
    writeAll(history / ".vault-20260101T080000Z-Anna's MacBook.tlwvault.icloud", "placeholder");
    writeAll(history / "notes.txt", "other");

    run(storage_->writeHistoryVersion(toBytes("v1"), "Anna's Mac/Work", kNow));
    // The slash in the device name becomes a hyphen in the file name, and the stamp is kNow in
    // UTC.
    const fs::path written = history / "vault-20260305T141503Z-Anna's Mac-Work.tlwvault";
    EXPECT_EQ(readAll(written), toBytes("v1"));
    EXPECT_EQ(modeOf(written), 0600u);
    EXPECT_FALSE(fs::exists(history / "vault-20250801T100000Z-Old Mac.tlwvault"));

    // Expected newest first. The placeholder appears without its leading dot and .icloud suffix,
    // with the date and device name taken from its name.
    const std::vector<Snapshot> expected = {
        {written, kNow, "Anna's Mac-Work"},
        {history / "vault-20260101T080000Z-Anna's MacBook.tlwvault", Date::fromUnix(1767254400),
         "Anna's MacBook"},
    };
    EXPECT_EQ(run(storage_->listSnapshots()), expected);
    EXPECT_EQ(run(storage_->readSnapshot(written)), toBytes("v1"));
    EXPECT_THROW((void)run(storage_->readSnapshot(history / "missing.tlwvault")),
                 std::system_error);

    // Two more versions on an old day: pruning keeps the newer one only. Conflict copies the
    // sync tool made of versions (two computers called "debian") count as versions too.
    writeAll(history / "vault-20260201T090000Z-A.tlwvault", "morning");
    writeAll(history / "vault-20260201T180000Z-A.tlwvault", "evening");
    writeAll(history / "vault-20260202T090000Z-debian.sync-conflict-20260202-100000-XYZ.tlwvault",
             "copy, older");
    writeAll(history / "vault-20260202T180000Z-debian.sync-conflict-20260202-190000-XYZ.tlwvault",
             "copy, newer");
    const fs::path recentCopy =
        history / "vault-20260305T120000Z-debian (conflicted copy 2026-03-05 120500).tlwvault";
    writeAll(recentCopy, "copy, recent");
    // Pruning against kNow must leave the version written at kNow and the copy stamped earlier on
    // the same day.
    run(storage_->pruneHistory(kNow));
    EXPECT_FALSE(fs::exists(history / "vault-20260201T090000Z-A.tlwvault"));
    EXPECT_TRUE(fs::exists(history / "vault-20260201T180000Z-A.tlwvault"));
    EXPECT_FALSE(fs::exists(
        history / "vault-20260202T090000Z-debian.sync-conflict-20260202-100000-XYZ.tlwvault"));
    EXPECT_TRUE(fs::exists(
        history / "vault-20260202T180000Z-debian.sync-conflict-20260202-190000-XYZ.tlwvault"));
    EXPECT_TRUE(fs::exists(written));
    const std::vector<Snapshot> listed = run(storage_->listSnapshots());
    ASSERT_GE(listed.size(), 2u);
    // Second in the newest-first listing, after `written`. The date comes from the stamp in the
    // name, and the device name drops the conflict-copy suffix.
    EXPECT_EQ(listed[1], (Snapshot{recentCopy, Date::fromUnix(1772712000), "debian"}));
}

TEST_F(VaultStorageTest, HistoryGoesToTheSharedDirectoryWithoutCloudDrive) {
    // With the drive off, history versions go to the History folder of the shared directory under
    // the same naming.
    makeStorage(std::optional<fs::path>());
    run(storage_->waitForContainer(1h));
    run(storage_->writeHistoryVersion(toBytes("v1"), "Mac", kNow));
    EXPECT_EQ(readAll(shared_ / "History" / "vault-20260305T141503Z-Mac.tlwvault"), toBytes("v1"));
    EXPECT_EQ(run(storage_->listSnapshots()).size(), 1u);
}

TEST_F(VaultStorageTest, ChangesToTheCloudVaultReachOnRemoteChange) {
    // The vault exists before connecting, so watching starts on a file that is already present.
    fs::create_directories(documents_);
    writeAll(documents_ / "vault.tlwvault", "first");
    connectCloud();
    // Waits for at least one notification and then resets the counter, so each step below must
    // raise its own.
    const auto expectNotified = [&](const char* step) {
        EXPECT_TRUE(processEventsUntil([&] { return remoteChanges_ > 0; })) << step;
        remoteChanges_ = 0;
    };

    // The temporary ofstream is flushed and closed at the end of the statement, which makes this
    // an in-place change of the same file.
    std::ofstream(documents_ / "vault.tlwvault", std::ios::app) << "written in place";
    expectNotified("in-place write");
    writeAll(documents_ / "vault.tlwvault", "replaced");
    // An atomic replace puts a new file at the path. The next append checks that watching moved on
    // to that replacement.
    expectNotified("atomic replace");
    std::ofstream(documents_ / "vault.tlwvault", std::ios::app) << "again in place";
    expectNotified("in-place write to the replacement");
    fs::remove(documents_ / "vault.tlwvault");
    expectNotified("removal");
}

} // namespace
} // namespace tallowin
