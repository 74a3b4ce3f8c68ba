// SPDX-License-Identifier: GPL-3.0-or-later
// The loupe's scan loop on a scripted desktop with a test clock: geometry, rounds, states,
// the found timer, dragging and permission.

#include "CodeImages.h"
#include "ScriptedDesktop.h"
#include "capture/QRDecoder.h"
#include "capture/QRLoupe.h"

#include <QWindow>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tallowin::test {
namespace {

using namespace std::chrono_literals;

const std::string kGood =
    "otpauth://totp/GitHub:me@example.com?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";
// A second valid setup link, used where two codes compete.
const std::string kOther = "otpauth://totp/Example:you?secret=GEZDGNBVGY3TQOJQ&issuer=Example";
// Not an otpauth link, so the loupe reports notTwoFactor.
const std::string kNotSetup = "https://example.com/setup?code=12345";
// A counter-based link, also reported as notTwoFactor.
const std::string kCounterBased = "otpauth://hotp/Bank?secret=JBFHX9CSUMMI2IFV&counter=3";

// The panel opens centred on the 1920 x 1080 main screen: its hole is (862, 413) to
// (1058, 609), centred on (960, 511).
const QPointF kHoleCentre(960, 511);

// Runs the loupe against a scripted desktop, a fixed clock and a manual scheduler. No round or
// timer fires until scheduler_.advance.
class QRLoupeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("qrencode")) {
            if (inCI()) {
                FAIL() << "qrencode is not installed";
            }
            GTEST_SKIP() << "qrencode is not installed";
        }
        // The desktop picture is 3200 pixels wide so that a second display at x = 1920 to 3200 can
        // be drawn on, as in the dragging test.
        desktop_.scripted.desktop = whiteCanvas({3200, 1080});
        // By default there is one 1920 x 1080 display with id 1 at scale 1.
        desktop_.scripted.displays = {{1, QRectF(0, 0, 1920, 1080), 1.0}};
    }

    /// Draws a QR code of `text` on the desktop, centred on `centre`.
    void show(const std::string& text, QPointF centre) {
        // Codes are drawn at scale 2.
        place(desktop_.scripted.desktop, qrCode(text, 2), centre);
    }
    // Filling with white removes every code that was drawn.
    void clearDesktop() { desktop_.scripted.desktop.fill(Qt::white); }

    /// Starts the loupe with a callback that records what it receives and what the desktop
    /// looked like at that moment.
    void start(std::vector<std::string>* into = nullptr) {
        // The callback records where it was delivered, and also whether the panel was still open
        // and how many activations had happened. A later test checks that the panel is closed and
        // the app is brought forward before the callback runs.
        loupe_.start([this, into](const std::string& payload) {
            (into ? *into : delivered_).push_back(payload);
            openAtCallback_ = loupe_.isOpen();
            activationsAtCallback_ = desktop_.activations;
        });
    }

    /// Drags the panel by `by`, as the view does with the pointer.
    void drag(QPointF by) {
        // The pointer moves in two halves between dragChanged calls, then dragEnded. The panel
        // must follow the total movement, so a drag of (-846, -381) moves it from (826, 381) to
        // (-20, 0).
        desktop_.mouse = QPointF(500, 500);
        loupe_.dragChanged({});
        desktop_.mouse += by / 2;
        loupe_.dragChanged({});
        desktop_.mouse += by / 2;
        loupe_.dragChanged({});
        loupe_.dragEnded();
    }

    [[nodiscard]] std::size_t captures() const { return desktop_.scripted.captures.size(); }

    // The desktop, clock and scheduler are declared before loupe_, which is built from them and
    // destroyed first.
    ScriptedDesktop desktop_;
    FixedClock clock_{Date::fromUnix(1'700'000'000)};
    ManualScheduler scheduler_{&clock_};
    QRLoupe loupe_{desktop_, clock_, scheduler_};
    std::vector<std::string> delivered_;
    // Values a delivery would change, so a callback that never ran can be told apart.
    bool openAtCallback_ = true;
    int activationsAtCallback_ = -1;
};

TEST_F(QRLoupeTest, RoundsCaptureTheEnlargedHoleEvery220Milliseconds) {
    start();
    ASSERT_TRUE(loupe_.isOpen());
    // The 268 x 318 panel is centred on the main area: (1920 - 268) / 2 = 826 and (1080 - 318) / 2
    // = 381.
    EXPECT_EQ(desktop_.lastPanel->frame(), QRectF(826, 381, 268, 318));
    EXPECT_TRUE(desktop_.lastPanel->shown);
    ASSERT_EQ(captures(), 1u) << "the first round runs at once";
    const auto& first = desktop_.scripted.captures[0];
    // The 196-pixel hole at (862, 413) is enlarged by 156.8 on each side, giving 196 + 2 x 156.8 =
    // 509.6.
    EXPECT_EQ(first.source, QRectF(862 - 156.8, 413 - 156.8, 509.6, 509.6));
    // At scale 1 the 509.6 source becomes 509 pixels; the fraction is dropped.
    EXPECT_EQ(first.pixels, QSize(509, 509));
    // Only the next round is pending, 220 ms ahead.
    EXPECT_EQ(scheduler_.pendingDelays(), std::vector{220ms});

    scheduler_.advance(2200ms);
    // 2200 ms makes 10 more rounds after the first one, so 11 in all.
    EXPECT_EQ(captures(), 11u);
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);

    // At the screen's corner the area is cut to the screen.
    drag(QPointF(-846, -381));
    EXPECT_EQ(desktop_.lastPanel->frame().topLeft(), QPointF(-20, 0));
    scheduler_.advance(220ms);
    EXPECT_EQ(desktop_.scripted.captures.back().source,
              QRectF(0, 0, 16 + 196 + 156.8, 32 + 196 + 156.8));
    EXPECT_EQ(desktop_.scripted.captures.back().pixels, QSize(368, 384));
    // Moved off every display: no capture, no message.
    drag(QPointF(-1000, 0));
    const std::size_t before = captures();
    scheduler_.advance(660ms);
    EXPECT_EQ(captures(), before);
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);
}

TEST_F(QRLoupeTest, TheListOfDisplaysIsReusedForThreeSeconds) {
    start();
    // At 2.86 s the list of displays has still been fetched only once. The round at 3.08 s fetches
    // it again.
    scheduler_.advance(2860ms); // rounds up to 2.86 s
    EXPECT_EQ(desktop_.scripted.contentRequests, 1);
    scheduler_.advance(220ms); // 3.08 s
    EXPECT_EQ(desktop_.scripted.contentRequests, 2);
}

TEST_F(QRLoupeTest, AGoodCodeIsDeliveredAbout900MillisecondsAfterCodeFoundOnceThePanelClosed) {
    QWindow window;
    window.show();
    // Application windows listed here are hidden while the loupe is open and shown again once it
    // closes.
    desktop_.windows = {&window};
    show(kGood, kHoleCentre);
    start();
    EXPECT_FALSE(window.isVisible()) << "the application's windows step aside";
    // The first round runs inside start(), so a code under the hole is found at once.
    EXPECT_EQ(loupe_.status(), QRLoupe::found);
    EXPECT_EQ(loupe_.statusText(), "Adding account…");

    // Delivery waits a full 900 ms: 899 ms delivers nothing and the panel stays open.
    scheduler_.advance(899ms);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_TRUE(loupe_.isOpen());
    // The loop stops on finding a code, so no further rounds capture.
    EXPECT_EQ(captures(), 1u) << "the loop ends once a code is found";
    scheduler_.advance(1ms);
    EXPECT_EQ(delivered_, std::vector{kGood});
    // When the callback runs, the panel is already closed and the application has been activated
    // once.
    EXPECT_FALSE(openAtCallback_);
    EXPECT_EQ(activationsAtCallback_, 1);
    EXPECT_TRUE(window.isVisible());
    // The panel object has been destroyed, not merely closed.
    EXPECT_EQ(desktop_.livePanels, 0);

    scheduler_.advance(5s);
    EXPECT_EQ(delivered_.size(), 1u);
    // Nothing is left scheduled and nothing is delivered twice.
    EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

TEST_F(QRLoupeTest, EscapeOrTheCloseButtonRestoresTheWindowsWithoutCallingBack) {
    // Visible and half-transparent windows are hidden. A window never shown, and one at opacity 0,
    // are left as they are.
    QWindow visible, halfTransparent, hidden, transparent;
    visible.show();
    halfTransparent.setOpacity(0.5);
    halfTransparent.show();
    transparent.setOpacity(0);
    transparent.show();
    desktop_.windows = {&visible, &halfTransparent, &hidden, &transparent};
    start();
    EXPECT_FALSE(visible.isVisible());
    EXPECT_FALSE(halfTransparent.isVisible());
    EXPECT_TRUE(transparent.isVisible()) << "a window already invisible is not touched";

    loupe_.cancel();
    EXPECT_FALSE(loupe_.isOpen());
    // cancel closes the single panel, shows the hidden windows again, activates the app once and
    // resets the capture once, without calling back.
    EXPECT_EQ(desktop_.closedPanels, 1);
    EXPECT_TRUE(visible.isVisible());
    EXPECT_TRUE(halfTransparent.isVisible());
    EXPECT_EQ(halfTransparent.opacity(), 1.0);
    EXPECT_FALSE(hidden.isVisible()) << "a window hidden before stays hidden";
    EXPECT_EQ(transparent.opacity(), 0.0);
    EXPECT_EQ(desktop_.activations, 1);
    EXPECT_EQ(desktop_.scripted.resets, 1);
    EXPECT_TRUE(delivered_.empty());

    // The loop has ended: time passing captures nothing more, and a code shown later is
    // never delivered.
    const std::size_t before = captures();
    // After cancel, a code under the old hole is neither captured nor delivered, and no timer is
    // left.
    show(kGood, kHoleCentre);
    scheduler_.advance(5s);
    EXPECT_EQ(captures(), before);
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(scheduler_.pendingCount(), 0u);

    // Closing a loupe that is not open brings nothing forward.
    loupe_.cancel();
    EXPECT_EQ(desktop_.activations, 1);
}

TEST_F(QRLoupeTest, StartingAgainClosesTheOpenLoupeAndDropsItsCallback) {
    QWindow window;
    window.show();
    desktop_.windows = {&window};
    std::vector<std::string> first, second;
    start(&first);
    show(kNotSetup, kHoleCentre);
    scheduler_.advance(220ms);
    // The link is read but is not a setup code, so the loop goes on searching.
    ASSERT_EQ(loupe_.status(), QRLoupe::notTwoFactor);

    clearDesktop();
    // Starting again closes the old panel, so exactly one live panel remains, the status resets
    // and the window stays hidden.
    start(&second);
    EXPECT_EQ(desktop_.closedPanels, 1);
    EXPECT_EQ(desktop_.livePanels, 1);
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);
    EXPECT_FALSE(window.isVisible());
    // One loop runs: one capture per round.
    const std::size_t before = captures();
    scheduler_.advance(2200ms);
    // Exactly 10 captures in 2200 ms show that only the new loop is running.
    EXPECT_EQ(captures(), before + 10);

    show(kGood, kHoleCentre);
    // One round to find the code, then 900 ms to deliver it. Only the second callback receives it.
    scheduler_.advance(220ms + 900ms);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector{kGood});
    EXPECT_TRUE(window.isVisible());
}

TEST_F(QRLoupeTest, AFoundCodeOfAnEarlierLoupeIsNotDeliveredToTheNextOne) {
    std::vector<std::string> first, second;
    show(kGood, kHoleCentre);
    start(&first);
    ASSERT_EQ(loupe_.status(), QRLoupe::found);
    // The first loupe's delivery is still pending at 500 ms when the second starts. It must never
    // fire, either to the first callback or to the second.
    scheduler_.advance(500ms);
    clearDesktop();
    start(&second);
    scheduler_.advance(3s);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(loupe_.isOpen());
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);
}

TEST_F(QRLoupeTest, ACodeOutsideTheHoleIsIgnored) {
    // Inside the captured area, 60 pixels right of the hole.
    show(kGood, {1058 + 60, 511});
    start();
    scheduler_.advance(2s);
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);
    EXPECT_TRUE(delivered_.empty());
    // The decoder reads the code in the captured picture, so the loupe must be rejecting it by
    // position.
    EXPECT_EQ(QRDecoder::payloads(desktop_.scripted.lastImage), std::vector{kGood})
        << "the code is in the captured picture";
}

TEST_F(QRLoupeTest, OfTwoCodesAtTheSameDistanceTheDecodersFirstWins) {
    // Both codes are 60 pixels from the hole's centre, so the decoder's order decides which one
    // wins.
    show(kGood, kHoleCentre - QPointF(60, 0));
    show(kOther, kHoleCentre + QPointF(60, 0));
    start();
    scheduler_.advance(900ms);
    const auto codes = QRDecoder::codes(desktop_.scripted.lastImage);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(delivered_, std::vector{codes[0].payload});

    // Nearer beats first.
    delivered_.clear();
    clearDesktop();
    // The codes are redrawn with the decoder's second one 50 pixels away and the first one 70
    // pixels away, so distance now decides.
    show(codes[0].payload, kHoleCentre - QPointF(70, 0));
    show(codes[1].payload, kHoleCentre + QPointF(50, 0));
    start();
    scheduler_.advance(900ms);
    EXPECT_EQ(delivered_, std::vector{codes[1].payload});
}

TEST_F(QRLoupeTest, ABadCodeHeldUnderTheLensShakesItOnce) {
    for (const std::string& bad : {kNotSetup, kCounterBased}) {
        SCOPED_TRACE(bad);
        // nopeCount only grows, so each pass compares against its value at the start of the pass.
        const int shakes = loupe_.nopeCount();
        clearDesktop();
        show(bad, kHoleCentre);
        start();
        EXPECT_EQ(loupe_.status(), QRLoupe::notTwoFactor);
        EXPECT_EQ(loupe_.statusText(), "Not a 2FA setup code");
        // Rounds go on for 5 s over the same bad code, yet it shakes only once.
        scheduler_.advance(5s);
        EXPECT_EQ(loupe_.nopeCount(), shakes + 1);

        // Away from the code the lens searches again; back over it, one more shake.
        drag(QPointF(600, 0));
        scheduler_.advance(220ms);
        EXPECT_EQ(loupe_.status(), QRLoupe::searching);
        drag(QPointF(-600, 0));
        scheduler_.advance(220ms);
        EXPECT_EQ(loupe_.status(), QRLoupe::notTwoFactor);
        EXPECT_EQ(loupe_.nopeCount(), shakes + 2);
        EXPECT_TRUE(delivered_.empty());
    }
}

TEST_F(QRLoupeTest, DraggingMovesThePanelByThePointersMovementAcrossDisplays) {
    // A second display, id 2, to the right of the main screen with twice the pixels per point.
    desktop_.scripted.displays.push_back({2, QRectF(1920, 0, 1280, 800), 2.0});
    start();
    desktop_.mouse = QPointF(900, 400);
    loupe_.dragChanged({});
    // The pointer moves by (800, -20), and the panel moves by the same amount.
    desktop_.mouse = QPointF(1700, 380);
    loupe_.dragChanged({});
    EXPECT_EQ(desktop_.lastPanel->frame().topLeft(), QPointF(826 + 800, 381 - 20));
    desktop_.mouse = QPointF(2500, 300);
    // The total movement is (1600, -100), so the panel's top-left is (2426, 281) and the hole's
    // top-left is (2462, 313).
    loupe_.dragChanged({});
    EXPECT_EQ(desktop_.lastPanel->frame().topLeft(), QPointF(826 + 1600, 381 - 100));
    loupe_.dragEnded();

    // The hole's centre (2560, 411) lies on the second display, at twice the pixels.
    show(kGood, {2560, 411});
    scheduler_.advance(220ms);
    const auto& capture = desktop_.scripted.captures.back();
    EXPECT_EQ(capture.display.id, 2u);
    // The source is given in display 2's own coordinates, hence the -1920. Its 509.6 points at
    // scale 2 give 1019.2, that is 1019 pixels.
    EXPECT_EQ(capture.source, QRectF(2462 - 156.8 - 1920, 313 - 156.8, 509.6, 509.6));
    EXPECT_EQ(capture.pixels, QSize(1019, 1019));
    EXPECT_EQ(loupe_.status(), QRLoupe::found);

    // A new drag starts from where the panel is now.
    desktop_.mouse = QPointF(10, 10);
    loupe_.dragChanged({});
    desktop_.mouse = QPointF(20, 30);
    loupe_.dragChanged({});
    EXPECT_EQ(desktop_.lastPanel->frame().topLeft(), QPointF(2426 + 10, 281 + 20));
}

TEST_F(QRLoupeTest, WithoutPermissionTheMessageShowsAtOnceAndTheLoopRetriesEverySecond) {
    // Screen access is refused by the scripted capture.
    desktop_.scripted.permitted = false;
    start();
    // Access is asked for once at start, and the message shows after the first attempt.
    EXPECT_EQ(desktop_.scripted.accessRequests, 1);
    EXPECT_EQ(loupe_.status(), QRLoupe::needsPermission);
    EXPECT_EQ(loupe_.statusText(), "Screen Recording access needed");
    EXPECT_EQ(desktop_.scripted.contentRequests, 1);
    // Retries come every 1000 ms rather than every 220 ms: 999 ms adds none and 1000 ms adds one.
    // Three more seconds make 5 requests.
    scheduler_.advance(999ms);
    EXPECT_EQ(desktop_.scripted.contentRequests, 1);
    scheduler_.advance(1ms);
    EXPECT_EQ(desktop_.scripted.contentRequests, 2);
    scheduler_.advance(3s);
    EXPECT_EQ(desktop_.scripted.contentRequests, 5);
    EXPECT_EQ(loupe_.status(), QRLoupe::needsPermission);

    // "Settings" asks again at once.
    loupe_.openSettings();
    EXPECT_EQ(desktop_.scripted.settingsOpened, 1);
    EXPECT_EQ(desktop_.scripted.contentRequests, 6);

    // Once access is granted the lens searches again by itself.
    desktop_.scripted.permitted = true;
    show(kGood, kHoleCentre);
    // Within the next one-second retry the granted capture finds the code.
    scheduler_.advance(1s);
    EXPECT_EQ(loupe_.status(), QRLoupe::found);
    scheduler_.advance(900ms);
    EXPECT_EQ(delivered_, std::vector{kGood});
}

TEST_F(QRLoupeTest, AFailedCaptureAlsoAsksForPermission) {
    start();
    ASSERT_EQ(loupe_.status(), QRLoupe::searching);
    // A round whose capture fails switches to needsPermission. The next one-second retry, now
    // permitted, returns to searching.
    desktop_.scripted.permitted = false;
    scheduler_.advance(220ms);
    EXPECT_EQ(loupe_.status(), QRLoupe::needsPermission);
    desktop_.scripted.permitted = true;
    scheduler_.advance(1000ms);
    EXPECT_EQ(loupe_.status(), QRLoupe::searching);
}

} // namespace
} // namespace tallowin::test
