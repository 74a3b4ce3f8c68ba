// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "app/BackupPasswordSheetViewModel.h"
#include "app/BrowserExtensionsViewModel.h"
#include "app/ChangePasswordViewModel.h"
#include "app/PlainExportSheetViewModel.h"
#include "app/SettingsViewModel.h"
#include "app/desktop/FileManager.h"
#include "browser/ManifestInstaller.h"
#include "core/OTPAuthLink.h"
#include "core/SharedDefaults.h"
#include "core/VaultError.h"
#include "platform/SyncFolderCloudDrive.h"
#include "vault/DefaultEnvironment.h"
#include "vault/StoreFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tallowin {
namespace {

using test::Device;
using test::processEventsUntil;
using test::run;

// The backup password, twenty characters long, is used both to export and to reopen the saved
// file.
constexpr const char* kBackupPassword = "backup horse battery";

// This FileManager only records each path it is asked to reveal, so tests can check which file the
// settings pointed at.
class RecordingFileManager final : public FileManager {
public:
    void showItem(const std::filesystem::path& file) override { shown.push_back(file); }
    std::vector<std::filesystem::path> shown;
};

// Returns only the permission bits. A failed stat is reported as a test failure and leaves the
// zeroed struct, giving 0.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Builds a local file URL from the native path, the form that saveExport takes.
QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.native()));
}

// The fixture adds four accounts and moves "Old" to Recently Deleted, so exports and the account
// count see three. The file manager is set before the store.
class SettingsViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        VaultStore& store = device_.createVault();
        store.addDrafts({test::draft("GitHub", "me", "JBSWY3DPEHPK3PXP"),
                         test::draft("Example", "you", "GEZDGNBVGY3TQOJQ"),
                         test::draft("Gitea", "dev", "MFRGGZDFMZTWQ2LK"),
                         test::draft("Old", "gone", "KRSXG5CTMVRXEZLU")});
        device_.settle();
        // Edits are stamped with the test clock: each comes a second after the one before.
        device_.clock().advance(1);
        const auto old = std::find_if(store.accounts().begin(), store.accounts().end(),
                                      [](const Account& a) { return a.issuer == "Old"; });
        store.moveToRecentlyDeleted(old->id); // never exported
        device_.settle();
        settings_.setFileManager(fileManager_);
        settings_.setStore(&store);
    }

    /// Runs the encrypted backup sheet with `password` twice and waits for the save step.
    void exportBackup(const char* password = kBackupPassword) {
        BackupPasswordSheetViewModel sheet;
        sheet.setStore(&device_.store());
        sheet.setSettings(&settings_);
        // The spy is attached before exportBackup, so a finished signal sent during the call is
        // still counted.
        QSignalSpy finished(&sheet, &BackupPasswordSheetViewModel::finished);
        sheet.setPassword(QString::fromUtf8(password));
        sheet.setConfirmation(QString::fromUtf8(password));
        ASSERT_TRUE(sheet.canExport());
        sheet.exportBackup();
        // Right after exportBackup the export is still running, so canExport stays false.
        EXPECT_FALSE(sheet.canExport()) << "one export at a time";
        ASSERT_TRUE(processEventsUntil([&] { return finished.count() > 0; }));
        // When the sheet finishes it clears its password and leaves the backup waiting in the
        // settings model until it is saved or discarded.
        EXPECT_TRUE(sheet.password().isEmpty());
        EXPECT_TRUE(settings_.hasExport());
    }

    /// Saves the waiting export to `file` and waits for the result.
    QString save(const std::filesystem::path& file) {
        QSignalSpy result(&settings_, &SettingsViewModel::resultChanged);
        settings_.saveExport(fileUrl(file));
        // Saving runs in the background. The wait ends when savingExport turns false, whether the
        // save worked or failed.
        EXPECT_TRUE(processEventsUntil([&] { return !settings_.savingExport(); }));
        // A finished save clears the waiting export even when it failed.
        EXPECT_FALSE(settings_.hasExport());
        return settings_.result();
    }

    testsupport::TempDirectory root_;
    Device device_{root_.path() / "laptop", std::nullopt, "Laptop"};
    RecordingFileManager fileManager_;
    SettingsViewModel settings_;
};

// The cases show the minimum length is ten characters counted as text, not bytes, and that the
// confirmation must match exactly. Strength is then read for two passwords.
TEST_F(SettingsViewModelTest, BackupNeedsTenCharactersAndAMatchingConfirmation) {
    struct Case {
        const char* password;
        const char* confirmation;
        bool enabled;
    };
    const Case cases[] = {
        {"123456789", "123456789", false},   // 9 characters, even when confirmed
        {"1234567890", "1234567890", true},  // 10
        {"1234567890", "1234567809", false}, // confirmation differs
        {"1234567890", "", false},
        {"ééééééééé", "ééééééééé", false}, // 9 characters in 18 bytes
        {"éééééééééé", "éééééééééé", true},
    };
    BackupPasswordSheetViewModel sheet;
    sheet.setStore(&device_.store());
    for (const Case& c : cases) {
        sheet.setPassword(QString::fromUtf8(c.password));
        sheet.setConfirmation(QString::fromUtf8(c.confirmation));
        EXPECT_EQ(sheet.canExport(), c.enabled) << c.password << " / " << c.confirmation;
    }
    sheet.setPassword(QStringLiteral("aaaaaaaaaa"));
    // Ten identical lowercase letters score 1. A twenty-character mix of upper case, lower case
    // and digits scores 4.
    EXPECT_EQ(sheet.strength(), 1);
    sheet.setPassword(QStringLiteral("Abcdefgh12345678wxyz"));
    EXPECT_EQ(sheet.strength(), 4);
}

TEST_F(SettingsViewModelTest, AnEncryptedBackupIsSavedPrivatelyUnderTheDateAndOpens) {
    exportBackup();
    EXPECT_EQ(settings_.exportKind(), SettingsViewModel::ExportKind::backup);
    EXPECT_EQ(settings_.exportName(), "Tallowin Backup 2026-03-05");
    EXPECT_EQ(settings_.exportFile().fileName(), "Tallowin Backup 2026-03-05");

    const std::filesystem::path file = root_.path() / "Tallowin Backup 2026-03-05";
    // Three accounts are exported because "Old" is in Recently Deleted.
    EXPECT_EQ(save(file), "Exported 3 accounts.");
    // 0600 means only the owner can read and write the saved file.
    EXPECT_EQ(modeOf(file), 0600u);
    const std::vector<Account> opened =
        run(device_.store().openBackup(test::readBytes(file), kBackupPassword));
    std::vector<std::string> issuers;
    for (const Account& account : opened) {
        issuers.push_back(account.issuer);
    }
    // The order of the opened accounts is not asserted, so the issuers are sorted before they are
    // compared.
    std::sort(issuers.begin(), issuers.end());
    EXPECT_EQ(issuers, (std::vector<std::string>{"Example", "GitHub", "Gitea"}));
}

TEST_F(SettingsViewModelTest, SetupLinksNeedTheMasterPasswordAndAreSavedPrivately) {
    PlainExportSheetViewModel sheet;
    sheet.setStore(&device_.store());
    sheet.setSettings(&settings_);
    EXPECT_FALSE(sheet.canExport());
    QSignalSpy finished(&sheet, &PlainExportSheetViewModel::finished);

    // A wrong master password leaves the error on the sheet, sends no finished signal and leaves
    // no export waiting.
    sheet.setPassword(QStringLiteral("not the password"));
    sheet.exportLinks();
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.working(); }));
    EXPECT_EQ(sheet.error(), "Incorrect password. Please try again.");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(settings_.hasExport());

    sheet.setPassword(QString::fromUtf8(test::kPassword));
    sheet.exportLinks();
    ASSERT_TRUE(processEventsUntil([&] { return finished.count() > 0; }));
    EXPECT_TRUE(sheet.password().isEmpty());
    EXPECT_EQ(settings_.exportKind(), SettingsViewModel::ExportKind::setupLinks);
    EXPECT_EQ(settings_.exportName(), "Tallowin Setup Links");

    const std::filesystem::path file = root_.path() / "links.txt";
    EXPECT_EQ(save(file), "Exported 3 accounts.");
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string text = toString(test::readBytes(file));
    // The saved file equals the store's setup-links text byte for byte, and it parses back into
    // three drafts.
    EXPECT_EQ(text, device_.store().setupLinksText());
    EXPECT_EQ(parseOTPAuthLinks(text).drafts.size(), 3u);
}

TEST_F(SettingsViewModelTest, AFailedSaveSaysWhyAndACancelledOneWritesNothing) {
    exportBackup();
    const std::filesystem::path nowhere = root_.path() / "missing" / "backup";
    // The result is the file name followed by the system error text, and no file is created.
    EXPECT_EQ(save(nowhere), "backup: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    exportBackup();
    // The second export clears the result of the failed save.
    EXPECT_TRUE(settings_.result().isEmpty()) << "a new export clears the old result";
    settings_.discardExport();
    EXPECT_FALSE(settings_.hasExport());
    // After discardExport nothing is waiting, so this save neither starts nor writes a file.
    settings_.saveExport(fileUrl(root_.path() / "late")); // nothing waits any more
    EXPECT_FALSE(settings_.savingExport());
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "late"));
}

TEST_F(SettingsViewModelTest, ChangingThePasswordFollowsItsRules) {
    struct Case {
        const char* current;
        const char* next;
        const char* confirmation;
        bool enabled;
    };
    // The cases show that an empty current password disables the change. The new password needs
    // ten characters and a matching confirmation, while any non-empty current password passes this
    // check.
    const Case cases[] = {
        {"", "new password 1", "new password 1", false},
        {"x", "123456789", "123456789", false},
        {"x", "1234567890", "1234567890", true},
        {"x", "1234567890", "1234567891", false},
    };
    ChangePasswordViewModel model;
    model.setStore(&device_.store());
    for (const Case& c : cases) {
        model.setCurrent(QString::fromUtf8(c.current));
        model.setNewPassword(QString::fromUtf8(c.next));
        model.setConfirmation(QString::fromUtf8(c.confirmation));
        EXPECT_EQ(model.canChange(), c.enabled) << c.current << " " << c.next;
    }

    // A wrong current password is this screen's error, not the lock screen's.
    model.setCurrent(QStringLiteral("wrong password"));
    model.setNewPassword(QStringLiteral("A new master password 2"));
    model.setConfirmation(QStringLiteral("A new master password 2"));
    model.change();
    ASSERT_TRUE(processEventsUntil([&] { return !model.working(); }));
    EXPECT_FALSE(model.done());
    EXPECT_EQ(model.error(), "Incorrect password. Please try again.");
    // The wrong password sets no store-wide error message.
    EXPECT_FALSE(device_.store().errorMessage().has_value());

    model.setCurrent(QString::fromUtf8(test::kPassword));
    model.change();
    ASSERT_TRUE(processEventsUntil([&] { return !model.working(); }));
    EXPECT_TRUE(model.done());
    EXPECT_TRUE(model.error().isEmpty());
    // After a successful change the new password field is cleared.
    EXPECT_TRUE(model.newPassword().isEmpty());
    device_.settle();
    // Once settled, the local vault opens with the new password and throws VaultError with the old
    // one.
    EXPECT_NO_THROW((void)test::keyOf(device_.localVault(), "A new master password 2"));
    EXPECT_THROW((void)test::keyOf(device_.localVault(), test::kPassword), VaultError);
}

TEST_F(SettingsViewModelTest, ServiceIconsSettingIsSharedAndAnnouncesItsChanges) {
    SharedDefaults& defaults = device_.defaults();
    QSignalSpy off(&settings_, &SettingsViewModel::serviceIconsTurnedOff);
    QSignalSpy on(&settings_, &SettingsViewModel::serviceIconsTurnedOn);
    // The setting is read from the shared defaults, where a missing key counts as on.
    EXPECT_TRUE(settings_.showServiceIcons()); // absent counts as on
    // set returns no error here, so the non-Boolean string really is stored.
    ASSERT_FALSE(defaults.set("showServiceIcons", "no"));
    EXPECT_TRUE(settings_.showServiceIcons()); // so does a value that is not a Boolean

    settings_.setShowServiceIcons(false);
    EXPECT_EQ(defaults.boolean("showServiceIcons"), false);
    EXPECT_EQ(off.count(), 1);
    // Setting the value it already has sends no second signal.
    settings_.setShowServiceIcons(false);
    EXPECT_EQ(off.count(), 1);
    settings_.setShowServiceIcons(true);
    EXPECT_EQ(defaults.boolean("showServiceIcons"), true);
    EXPECT_EQ(on.count(), 1);
    EXPECT_EQ(off.count(), 1);
}

TEST_F(SettingsViewModelTest, SyncSectionTextsAndTheVaultInTheFileManager) {
    EXPECT_EQ(settings_.syncLocation(), "This device only");
    EXPECT_EQ(settings_.syncStatusText(), "iCloud Drive is off on this device");
    EXPECT_EQ(settings_.syncFolderText(), "Off");
    EXPECT_EQ(settings_.accountCount(), 3);
    settings_.showVaultInFileManager();
    // With no sync folder, the vault shown is vault.tlwvault in the device's shared directory.
    EXPECT_EQ(fileManager_.shown,
              std::vector<std::filesystem::path>{device_.sharedDirectory() / "vault.tlwvault"});

    settings_.lockNow();
    // lockNow moves the store to the locked phase.
    EXPECT_EQ(device_.store().phase(), Phase{Phase::locked});
}

// The cloud drive is a SyncFolderCloudDrive whose folder is read from the syncFolder setting each
// time the lambda runs. That lets chooseSyncFolder and turnOffSyncFolder steer it through the
// defaults.
TEST(SettingsSyncFolderTest, ChoosingAndTurningOffTheSyncFolder) {
    testsupport::TempDirectory root;
    const std::filesystem::path sync = root.path() / "Sync";
    std::filesystem::create_directories(sync);
    Device device(root.path() / "laptop", std::nullopt, "Laptop");
    // The production drive: the folder the settings name.
    VaultStoreEnvironment environment = device.environment();
    SharedDefaults& defaults = device.defaults();
    environment.cloudDrive =
        std::make_shared<SyncFolderCloudDrive>([&defaults] { return syncFolderSetting(defaults); });
    VaultStore& store = device.openStore(environment);
    run(store.start());
    run(store.createVault(test::kPassword));
    device.settle();
    RecordingFileManager files;
    SettingsViewModel settings;
    settings.setFileManager(files);
    settings.setStore(&store);
    EXPECT_EQ(settings.syncLocation(), "This device only");

    settings.chooseSyncFolder(QUrl::fromLocalFile(QString::fromStdString(sync.native())));
    // Choosing a folder runs in the background. The wait ends when changingSyncFolder turns false,
    // and settle lets the vault copy land.
    ASSERT_TRUE(processEventsUntil([&] { return !settings.changingSyncFolder(); }));
    device.settle();
    EXPECT_TRUE(settings.syncFolderError().isEmpty()) << settings.syncFolderError().toStdString();
    // The stored folder is the canonical path of the chosen directory.
    EXPECT_EQ(settings.syncFolder().toStdString(), std::filesystem::canonical(sync).native());
    EXPECT_EQ(settings.syncLocation(), "iCloud Drive");
    EXPECT_TRUE(std::filesystem::exists(test::cloudVaultIn(sync)));
    settings.showVaultInFileManager();
    ASSERT_EQ(files.shown.size(), 1u);
    // Both sides are canonicalised, because the shown path may reach the same file through a
    // different spelling.
    EXPECT_EQ(std::filesystem::weakly_canonical(files.shown.front()),
              std::filesystem::canonical(test::cloudVaultIn(sync)));

    settings.chooseSyncFolder(
        QUrl::fromLocalFile(QString::fromStdString((sync / "nope").native())));
    ASSERT_TRUE(processEventsUntil([&] { return !settings.changingSyncFolder(); }));
    // A path that does not exist is rejected with "<path>: not a folder", and the earlier folder
    // is kept.
    EXPECT_EQ(settings.syncFolderError().toStdString(),
              (sync / "nope").native() + ": not a folder");

    settings.turnOffSyncFolder();
    ASSERT_TRUE(processEventsUntil([&] { return !settings.changingSyncFolder(); }));
    device.settle();
    EXPECT_TRUE(settings.syncFolderError().isEmpty());
    EXPECT_EQ(settings.syncFolderText(), "Off");
    EXPECT_EQ(settings.syncLocation(), "This device only");
    // Turning the folder off removes the syncFolder key altogether, rather than storing an empty
    // value.
    EXPECT_FALSE(defaults.string("syncFolder").has_value());
    // The vault goes on here, and the copy in the folder stays where it was.
    device.clock().advance(1);
    store.addDrafts({test::draft("After", "off", "JBSWY3DPEHPK3PXP")});
    device.settle();
    // An account added after turning off reaches only the local vault. The copy in the folder
    // still holds none.
    EXPECT_EQ(test::accountsIn(device.localVault(), test::keyOf(device.localVault())).size(), 1u);
    EXPECT_EQ(
        test::accountsIn(test::cloudVaultIn(sync), test::keyOf(test::cloudVaultIn(sync))).size(),
        0u);
}

TEST(BrowserExtensionsViewModelTest, ShowsEachBrowserAndInstallsAgain) {
    testsupport::TempDirectory root;
    const std::filesystem::path home = root.path() / "home";
    const std::filesystem::path host = root.path() / "app" / "TallowinChromeHost";
    std::filesystem::create_directories(home / ".config/chromium");
    std::filesystem::create_directories(home / ".mozilla");
    std::filesystem::create_directories(host.parent_path());
    // The host is written as an executable script so it exists at the location handed to the
    // model.
    ASSERT_FALSE(writeFileAtomically(host, toBytes("#!/bin/sh\n"), 0755));
    installNativeMessagingManifests(home, host);
    // Manifests are installed for both browsers, then Firefox's is removed to give one installed
    // row and one missing row.
    std::filesystem::remove(home / ".mozilla/native-messaging-hosts" / kManifestFileName);

    BrowserExtensionsViewModel model;
    model.setLocations(home, host);
    // hostMissing is false because the host file exists at the given path.
    EXPECT_FALSE(model.hostMissing());
    const auto states = [&] {
        QStringList shown;
        for (const QVariant& row : model.rows()) {
            shown.push_back(row.toMap().value("browser").toString() + ": " +
                            row.toMap().value("state").toString());
        }
        return shown;
    };
    EXPECT_EQ(states(), (QStringList{"Chromium: Installed", "Firefox: Not installed"}));
    // installAgain writes the manifest for the named browser only, and the rows then show it as
    // installed.
    model.installAgain(QStringLiteral("Firefox"));
    EXPECT_EQ(states(), (QStringList{"Chromium: Installed", "Firefox: Installed"}));
    EXPECT_EQ(model.result(), "Firefox can start the Tallowin helper.");

    // The new host path does not exist. The manifests already on disk name the old host, so both
    // rows report another program.
    model.setLocations(home, root.path() / "elsewhere" / "TallowinChromeHost");
    EXPECT_TRUE(model.hostMissing());
    EXPECT_EQ(states(), (QStringList{"Chromium: Points to another program",
                                     "Firefox: Points to another program"}));
    model.installAgain(QStringLiteral("Chromium"));
    // With the host missing, reinstalling Chromium reports that the manifest couldn't be written.
    EXPECT_EQ(model.result(), "Couldn't write the manifest for Chromium.");

    // A home with no browser directories gives an empty list.
    model.setLocations(root.path() / "empty home", host);
    EXPECT_TRUE(model.isEmpty());
}

} // namespace
} // namespace tallowin
