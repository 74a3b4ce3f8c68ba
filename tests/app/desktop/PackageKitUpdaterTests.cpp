// SPDX-License-Identifier: GPL-3.0-or-later
// The PackageKit updater against a python3-dbusmock PackageKit on a private system bus.

#include "EventLoop.h"
#include "MockBus.h"
#include "app/desktop/PackageKitUpdater.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace tallowin::test {
namespace {

// Package ids here take the form name;version;arch;data. The installed one carries
// "installed:debian" as its data.
const QString kPackageKit = QStringLiteral("org.freedesktop.PackageKit");
constexpr const char* kInstalled = "/usr/bin/tallowin";
constexpr const char* kInstalledID = "tallowin;0.1.0-1;amd64;installed:debian";

// Skips when python3-dbusmock is missing, unless its absence is marked as a failure. Each test
// gets its own private bus.
class PackageKitUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dbusmockAvailable()) {
            if (!testsupport::secretServiceRequired()) {
                GTEST_SKIP() << "python3-dbusmock is not installed";
            }
            FAIL() << "python3-dbusmock is not installed";
        }
        bus_ = std::make_unique<MockBus>("test-packagekit");
    }

    /// Starts PackageKit with `parameters` (see packagekit_template.py).
    void startPackageKit(const nlohmann::json& parameters) {
        std::string problem;
        ASSERT_TRUE(
            bus_->startMock({"--template", TALLOWIN_PACKAGEKIT_TEMPLATE, "-p", parameters.dump()},
                            kPackageKit, true, problem))
            << problem;
    }

    /// An updater for `executable`, once it knows whether it can check.
    std::unique_ptr<PackageKitUpdater> updaterFor(const char* executable) {
        // The updater looks up the package owning the executable asynchronously. Callers get it
        // only after that lookup has ended.
        auto updater = std::make_unique<PackageKitUpdater>(bus_->connection(), executable);
        EXPECT_TRUE(processEventsUntil([&] { return !updater->lookingUpPackage(); }));
        return updater;
    }

    /// Runs one check and gives its message.
    static QString check(PackageKitUpdater& updater) {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheck()) << "one check at a time";
        EXPECT_TRUE(processEventsUntil([&] { return finished.count() > 0; }));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(updater.canCheck());
        return finished.isEmpty() ? QString() : finished.first().first().toString();
    }

    std::unique_ptr<MockBus> bus_;
};

// Two updates are listed, but only the one named like the installed package counts. Its version
// 0.2.0-1 appears in the message.
TEST_F(PackageKitUpdaterTest, AnInstalledProgramReportsANewerPackage) {
    startPackageKit({{"files", {{kInstalled, kInstalledID}}},
                     {"updates", {"libfoo1;2.0-1;amd64;debian", "tallowin;0.2.0-1;amd64;debian"}}});
    const auto updater = updaterFor(kInstalled);
    ASSERT_TRUE(updater->canCheck());
    EXPECT_EQ(updater->packageName(), "tallowin");

    EXPECT_EQ(check(*updater),
              "Tallowin 0.2.0-1 is available. Install it with your software centre.");
}

TEST_F(PackageKitUpdaterTest, UpdatesOfOtherPackagesLeaveItUpToDate) {
    startPackageKit(
        {{"files", {{kInstalled, kInstalledID}}}, {"updates", {"libfoo1;2.0-1;amd64;debian"}}});
    const auto updater = updaterFor(kInstalled);
    ASSERT_TRUE(updater->canCheck());

    EXPECT_EQ(check(*updater), "Tallowin is up to date.");
    // A second check runs again from the start.
    EXPECT_EQ(check(*updater), "Tallowin is up to date.");
}

// The refresh error text is passed through after the fixed prefix, instead of the check reporting
// up to date.
TEST_F(PackageKitUpdaterTest, AFailedRefreshIsReportedNotTakenForUpToDate) {
    startPackageKit({{"files", {{kInstalled, kInstalledID}}},
                     {"updates", {"tallowin;0.2.0-1;amd64;debian"}},
                     {"refresh_error", "Network is unreachable"}});
    const auto updater = updaterFor(kInstalled);
    ASSERT_TRUE(updater->canCheck());

    EXPECT_EQ(check(*updater), "Couldn't check for updates. Network is unreachable");
}

// A build-tree path and a bare name belong to no package in the mock. Checking then does nothing
// and emits nothing.
TEST_F(PackageKitUpdaterTest, AProgramOutsideAnyPackageCannotCheck) {
    startPackageKit({{"files", {{kInstalled, kInstalledID}}}});
    for (const char* executable : {"/home/me/tallowin/build/src/app/tallowin", "tallowin"}) {
        SCOPED_TRACE(executable);
        const auto updater = updaterFor(executable);
        EXPECT_FALSE(updater->canCheck());
        QSignalSpy finished(updater.get(), &Updater::checkFinished);
        updater->checkForUpdates();
        EXPECT_FALSE(updater->canCheck());
        EXPECT_EQ(finished.count(), 0); // nothing to show
    }
}

// No PackageKit is started on this bus, so the lookup finds nothing to check with.
TEST_F(PackageKitUpdaterTest, WithoutPackageKitItCannotCheck) {
    const auto updater = updaterFor(kInstalled);
    EXPECT_FALSE(updater->canCheck());
}

// A connection name that was never connected reaches no bus. The lookup still ends, and checking
// stays off.
TEST(PackageKitUpdaterWithoutBus, CannotCheck) {
    PackageKitUpdater updater(QDBusConnection(QStringLiteral("no-such-bus")), kInstalled);
    EXPECT_TRUE(processEventsUntil([&] { return !updater.lookingUpPackage(); }));
    EXPECT_FALSE(updater.canCheck());
}

} // namespace
} // namespace tallowin::test
