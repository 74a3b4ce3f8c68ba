// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "core/SharedDefaults.h"
#include "platform/SyncFolderCloudDrive.h"
#include "vault/DefaultEnvironment.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// The drive below takes a callable rather than a path, so each lookup asks the defaults again; the
// loop at the end relies on this, because it changes the setting without rebuilding the drive.
TEST(DefaultEnvironment, SyncFolderComesFromTheSettingsAndIsReadEveryTime) {
    testsupport::TempDirectory root;
    SharedDefaults defaults(root.path() / "settings.json");
    EXPECT_EQ(syncFolderSetting(defaults), std::nullopt); // no settings file

    // setString returns a false value when the write succeeds.
    ASSERT_FALSE(defaults.setString(kSyncFolderSettingKey, (root.path() / "Sync").string()));
    EXPECT_EQ(syncFolderSetting(defaults), root.path() / "Sync");

    // The drive built on it finds the container once the folder exists.
    fs::create_directories(root.path() / "Sync");
    SyncFolderCloudDrive drive([&defaults] { return syncFolderSetting(defaults); });
    EXPECT_EQ(drive.lookupContainer(), root.path() / "Sync" / "iCloud.com.tallowin.app");

    // An empty string, a number and null each count as no folder, both for the setting and for the
    // drive's container lookup.
    for (const Json& off : {Json(""), Json(42), Json(nullptr)}) {
        ASSERT_FALSE(defaults.set(kSyncFolderSettingKey, off));
        EXPECT_EQ(syncFolderSetting(defaults), std::nullopt) << off.dump();
        EXPECT_EQ(drive.lookupContainer(), std::nullopt);
    }
}

TEST(DefaultEnvironment, ComputerNameIsNeverEmpty) {
    EXPECT_FALSE(hostComputerName().empty());
}

} // namespace
} // namespace tallowin
