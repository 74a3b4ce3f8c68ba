// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "platform/SyncFolderCloudDrive.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;

// Each rejected choice fails for its own reason: none, empty, relative, missing, or a regular
// file. A null provider also leaves the drive off.
TEST(SyncFolderCloudDrive, NoUsableFolderMeansCloudDriveOff) {
    testsupport::TempDirectory root;
    // Makes a regular file, so the last choice exists but is not a directory.
    std::ofstream(root.path() / "file") << "x";
    const std::vector<std::optional<fs::path>> choices = {
        std::nullopt, fs::path(), fs::path("relative/folder"), root.path() / "missing",
        root.path() / "file"};
    for (const std::optional<fs::path>& choice : choices) {
        SyncFolderCloudDrive drive([choice] { return choice; });
        EXPECT_EQ(drive.lookupContainer(), std::nullopt) << choice.value_or("(none)");
    }
    EXPECT_EQ(SyncFolderCloudDrive(nullptr).lookupContainer(), std::nullopt);
}

TEST(SyncFolderCloudDrive, ContainerAndDocumentsAreCreatedInTheChosenFolder) {
    testsupport::TempDirectory root;
    fs::create_directory(root.path() / "Sync");
    fs::create_directory_symlink(root.path() / "Sync", root.path() / "link");
    // A symbolic link to the folder is accepted too, and the container path is reported under the
    // path as given, not the resolved target.
    for (const fs::path& folder : {root.path() / "Sync", root.path() / "link"}) {
        SyncFolderCloudDrive drive([folder] { return folder; });
        EXPECT_EQ(drive.lookupContainer(), folder / "iCloud.com.tallowin.app");
        const fs::path documents = folder / "iCloud.com.tallowin.app" / "Documents";
        EXPECT_TRUE(fs::is_directory(documents));
        // The vault's folders are private, like the vault files in them.
        EXPECT_EQ(fs::status(documents).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

} // namespace
} // namespace tallowin
