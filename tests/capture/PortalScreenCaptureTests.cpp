// SPDX-License-Identifier: GPL-3.0-or-later
// The loupe on Wayland: the desktop portal's Screenshot (python3-dbusmock on a private
// session bus) gives one picture that the loupe scans.

#include "CodeImages.h"
#include "EventLoop.h"
#include "MockBus.h"
#include "ScriptedDesktop.h"
#include "TempDirectory.h"
#include "capture/PortalScreenCapture.h"
#include "capture/QRLoupe.h"

#include <QDBusArgument>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallowin::test {
namespace {

using namespace std::chrono_literals;

// Well-known bus name of the desktop portal. The mock is started under it so that
// PortalScreenCapture's calls reach it, and screenshotCalls asks the mock under the same name.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The payload drawn on the prepared screen. Every successful test expects exactly this string to
// be delivered, so it has to be a time-based setup link that the loupe accepts.
const std::string kGood =
    "otpauth://totp/GitHub:me@example.com?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";

// Each test gets its own temporary root, prepared picture, Pictures folder and private bus. The
// portal, capture, desktop and loupe are made only in startPortal, because each test passes its
// own list of answers.
class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside CI a missing tool skips the test. In CI it is a failure, so a build without the
        // tools cannot pass by skipping.
        if (!dbusmockAvailable() || !haveTool("qrencode")) {
            if (inCI()) {
                FAIL() << "python3-dbusmock or qrencode is not installed";
            }
            GTEST_SKIP() << "python3-dbusmock or qrencode is not installed";
        }
        // The folder is passed to the portal template as "folder". It must exist before
        // folderIsEmpty runs, because std::filesystem::is_empty throws on a path that does not
        // exist.
        std::filesystem::create_directories(folder_);
        // The screen the portal "photographs": a setup code where the lens opens.
        QImage screen = whiteCanvas({1920, 1080});
        // The code is centred on (960, 511), where the lens opens on a 1920 x 1080 main screen, so
        // the first scan already finds it. It is drawn at scale 3.
        place(screen, qrCode(kGood, 3), {960, 511});
        // The portal template receives this file as its "source" picture.
        ASSERT_TRUE(screen.save(QString::fromStdString(prepared_.string())));
        bus_ = std::make_unique<MockBus>("test-portal");
    }

    // In these tests each Screenshot call takes the next entry of `answers` in turn. With {1, 0}
    // the first request is refused and the second, made after openSettings, is granted.
    void startPortal(const std::vector<int>& answers) {
        const nlohmann::json parameters{
            {"source", prepared_.string()}, {"folder", folder_.string()}, {"answers", answers}};
        std::string problem;
        // On failure, startMock leaves its reason in `problem`, which is streamed into the
        // assertion message.
        ASSERT_TRUE(
            bus_->startMock({"--template", TALLOWIN_PORTAL_TEMPLATE, "-p", parameters.dump()},
                            kPortal, false, problem))
            << problem;
        // The capture is built on the mock bus's connection only after the mock is running, so its
        // first request reaches the template.
        capture_ = std::make_unique<PortalScreenCapture>(bus_->connection());
        capture_->setSettleDelay(0ms);
        // The viewport is the whole 1920 x 1080 screen; the first test expects imageFrame to equal
        // it.
        capture_->setViewport(QRectF(0, 0, 1920, 1080));
        // The desktop is given this portal capture, so the loupe uses it instead of the scripted
        // capture.
        desktop_ = std::make_unique<ScriptedDesktop>(capture_.get());
        // The loupe's timers run only when scheduler_.advance is called, while D-Bus replies
        // arrive only through processEventsUntil. The tests therefore drive both by hand.
        loupe_ = std::make_unique<QRLoupe>(*desktop_, clock_, scheduler_);
    }

    // Asks dbusmock's GetMethodCalls how often Screenshot was called. It returns -1 when the reply
    // carries no arguments, as an error reply does.
    [[nodiscard]] int screenshotCalls() const {
        const QDBusMessage reply =
            bus_->call(kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                       QStringLiteral("org.freedesktop.DBus.Mock"),
                       QStringLiteral("GetMethodCalls"), {QStringLiteral("Screenshot")});
        if (reply.arguments().isEmpty()) {
            return -1;
        }
        // The reply is an array of (timestamp, argument list) structures.
        const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
        int count = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            qulonglong time = 0;
            QVariantList arguments;
            // Each entry has to be read out for atEnd to move on. Only the count of entries is
            // kept.
            calls >> time >> arguments;
            calls.endStructure();
            ++count;
        }
        calls.endArray();
        return count;
    }

    [[nodiscard]] bool folderIsEmpty() const { return std::filesystem::is_empty(folder_); }

    // root_ is declared before prepared_ and folder_ because both paths are built from it when the
    // fixture is constructed.
    testsupport::TempDirectory root_;
    std::filesystem::path prepared_ = root_ / "prepared.png";
    std::filesystem::path folder_ = root_ / "Pictures";
    // bus_ is declared before capture_, desktop_ and loupe_, so those are destroyed first, while
    // the bus connection still exists.
    std::unique_ptr<MockBus> bus_;
    // The fixed clock reads Unix time 1,700,000,000, and the manual scheduler below measures its
    // delays against it.
    FixedClock clock_{Date::fromUnix(1'700'000'000)};
    ManualScheduler scheduler_{&clock_};
    std::unique_ptr<PortalScreenCapture> capture_;
    std::unique_ptr<ScriptedDesktop> desktop_;
    std::unique_ptr<QRLoupe> loupe_;
    // Collects every payload passed to the loupe's callback.
    std::vector<std::string> delivered_;
};

TEST_F(PortalScreenCaptureTest, TheScreenshotIsScannedAndItsFileDeleted) {
    startPortal({0});
    loupe_->start([this](const std::string& payload) { delivered_.push_back(payload); });
    // The screenshot round trip goes through the real event loop, so the wait is bounded at 20
    // seconds rather than counted on the test clock.
    ASSERT_TRUE(processEventsUntil([&] { return loupe_->status() == QRLoupe::found; }, 20s))
        << "status " << loupe_->status();
    // The portal's file must be gone once the picture has been read.
    EXPECT_TRUE(folderIsEmpty()) << "the portal's file is deleted once read";
    EXPECT_EQ(capture_->state(), PortalScreenCapture::State::ready);
    EXPECT_EQ(capture_->imageFrame(), QRectF(0, 0, 1920, 1080));

    // Delivery is timed on the manual scheduler, 900 ms after the code is found.
    scheduler_.advance(900ms);
    EXPECT_EQ(delivered_, std::vector{kGood});
    // After delivery the captured picture is dropped along with the loupe.
    EXPECT_TRUE(capture_->frozenImage().isNull()) << "the picture goes with the loupe";
    // Only one portal request is made, because the loop stops once a code is found.
    EXPECT_EQ(screenshotCalls(), 1);
}

TEST_F(PortalScreenCaptureTest, ARefusedScreenshotNeedsPermissionUntilSettingsAsksAgain) {
    // The first request is refused and the second is granted.
    startPortal({1, 0});
    loupe_->start([this](const std::string& payload) { delivered_.push_back(payload); });
    ASSERT_TRUE(
        processEventsUntil([&] { return loupe_->status() == QRLoupe::needsPermission; }, 20s));
    EXPECT_EQ(loupe_->statusText(), "Screen Recording access needed");
    // The loop tries every second, but the portal is not asked again by itself.
    scheduler_.advance(3s);
    EXPECT_EQ(screenshotCalls(), 1);
    EXPECT_EQ(loupe_->status(), QRLoupe::needsPermission);

    // openSettings asks the portal again; the second answer grants the request, and the code is
    // then found.
    loupe_->openSettings();
    ASSERT_TRUE(processEventsUntil([&] { return loupe_->status() == QRLoupe::found; }, 20s));
    EXPECT_EQ(screenshotCalls(), 2);
    EXPECT_TRUE(folderIsEmpty());
    scheduler_.advance(900ms);
    EXPECT_EQ(delivered_, std::vector{kGood});
}

TEST_F(PortalScreenCaptureTest, AFileThatIsNoPictureIsRefusedAndStillDeleted) {
    // The prepared picture is replaced by plain text, so the portal hands over a file that does
    // not load as an image.
    std::filesystem::remove(prepared_);
    {
        std::ofstream junk(prepared_);
        junk << "not a picture";
    }
    startPortal({0});
    loupe_->start([this](const std::string& payload) { delivered_.push_back(payload); });
    ASSERT_TRUE(
        processEventsUntil([&] { return loupe_->status() == QRLoupe::needsPermission; }, 20s));
    // The unreadable file is deleted all the same.
    EXPECT_TRUE(folderIsEmpty());
    loupe_->cancel();
    EXPECT_TRUE(delivered_.empty());
}

} // namespace
} // namespace tallowin::test
