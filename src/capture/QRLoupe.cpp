// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/QRLoupe.h"

#include "capture/LoupeGeometry.h"
#include "capture/QRDecoder.h"
#include "core/OTPAuthLink.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tallowin {

/// Sleeps on the scheduler; wakeLoop() ends the sleep early.
class QRLoupe::Sleep {
public:
    Sleep(QRLoupe& loupe, std::chrono::milliseconds delay) : loupe_(loupe), delay_(delay) {}
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    // Always suspends. The handle goes into sleeper_ so that wakeLoop() can resume the loop early,
    // and the token goes into sleepTimer_ so that wakeLoop() can cancel the timer. Only one sleep
    // can be pending at a time, because the loupe has a single slot for each.
    void await_suspend(std::coroutine_handle<> handle) {
        loupe_.sleeper_ = handle;
        QRLoupe* loupe = &loupe_;
        loupe_.sleepTimer_ = loupe_.scheduler_.schedule(delay_, [loupe] {
            loupe->sleepTimer_ = 0;
            // sleeper_ is cleared before resuming because the resumed loop may sleep again at once
            // and store a new handle; clearing it afterwards would wipe that new handle.
            std::exchange(loupe->sleeper_, {}).resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QRLoupe& loupe_;
    std::chrono::milliseconds delay_;
};

QRLoupe::QRLoupe(LoupeDesktop& desktop, const Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), desktop_(desktop), clock_(clock), scheduler_(scheduler) {}

QRLoupe::~QRLoupe() {
    // The callback is dropped; a sleeping loop wakes up and ends.
    onFound_ = nullptr;
    // The callback is already null, so finish() has neither payload nor callback and returns
    // without activating the application. It also sets loopSession_ to 0, so the woken loop's
    // alive() check fails.
    finish(std::nullopt);
}

QString QRLoupe::statusText() const {
    switch (status_) {
    case searching:
        return QStringLiteral("Drag over a QR code");
    case found:
        return QStringLiteral("Adding account…");
    case notTwoFactor:
        return QStringLiteral("Not a 2FA setup code");
    case needsPermission:
        return QStringLiteral("Screen Recording access needed");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

QString QRLoupe::lensDescription() const {
    return nopeCount_ == 0 ? QString() : QStringLiteral("Codes turned down: %1").arg(nopeCount_);
}

QString QRLoupe::foundTitle() {
    return QStringLiteral("Code found");
}

QString QRLoupe::settingsTitle() {
    return QStringLiteral("Settings");
}

QString QRLoupe::closeHelp() {
    return QStringLiteral("Stop scanning (Esc)");
}

QString QRLoupe::lensName() {
    return QStringLiteral("QR scanner");
}

void QRLoupe::setStatus(Status status) {
    // The scan loop sets the same status round after round; emitting only on a real change keeps
    // the views from redrawing every 220 ms.
    if (status_ != status) {
        status_ = status;
        emit statusChanged();
    }
}

void QRLoupe::start(OnFound onFound) {
    // A loupe already open is closed here, with its callback dropped uncalled.
    finish(std::nullopt);
    onFound_ = std::move(onFound);
    setStatus(searching);

    panel_ = desktop_.makePanel(*this);
    const std::optional<QRectF> area = desktop_.mainScreenArea();
    // Without a main screen area the panel starts at the global origin (0, 0).
    panel_->setOrigin(area ? loupe::panelOriginCentredOn(*area) : QPointF(0, 0));
    emit openChanged();

    // The application's windows step aside; those already hidden stay as they are. (They
    // are hidden, not made transparent: transparency needs a compositor.)
    QWindow* own = panel_->window();
    for (QWindow* window : desktop_.applicationWindows()) {
        // Skips the panel's own window and windows already hidden or fully transparent. Each
        // remaining window is held by QPointer, so finish() passes over any window destroyed
        // meanwhile.
        if (window && window != own && window->isVisible() && window->opacity() > 0) {
            fadedWindows_.emplace_back(window);
            window->hide();
        }
    }
    panel_->show();

    ScreenCapture& capture = desktop_.capture();
    if (!capture.hasAccess()) {
        capture.requestAccess();
    }
    // Session numbers start at 1, so 0 can mean that no loop runs. A second start gives session 2,
    // and a loop still holding session 1 then fails its alive() check.
    loopSession_ = ++session_;
    QCoro::Task<> loop = scanLoop(loopSession_);
    // The loop runs on by itself; it ends when its session is over.
}

void QRLoupe::finish(std::optional<std::string> payload) {
    // A found timer belongs to the loupe it was started in: a later start or a cancel
    // must not deliver its payload.
    scheduler_.cancel(std::exchange(foundTimer_, 0));
    // Only a loupe that had a running loop resets the capture, so a second cancel or the
    // destructor after a cancel does not reset it again.
    const bool wasScanning = loopSession_ != 0;
    loopSession_ = 0;

    // panel_ is emptied before close(), so isOpen() is already false when openChanged is emitted.
    if (std::unique_ptr<LoupePanel> panel = std::move(panel_)) {
        panel->close();
        emit openChanged();
    }
    for (const QPointer<QWindow>& window : std::exchange(fadedWindows_, {})) {
        if (window) {
            window->setOpacity(1.0);
            window->show();
        }
    }
    dragStartMouse_.reset();
    dragStartOrigin_.reset();
    // Taking the callback out means it runs at most once, even if finish() is called again.
    OnFound callback = std::exchange(onFound_, nullptr);
    if (wasScanning) {
        desktop_.capture().reset();
    }
    // This runs after loopSession_ became 0, so the woken loop sees that it is no longer alive and
    // ends.
    wakeLoop();

    if (!payload && !callback) {
        return; // a loupe that was not open does not bring the application forward
    }
    // The callback runs last, after the panel closed and the windows came back.
    desktop_.activateApplication();
    if (payload && callback) {
        callback(*payload);
    }
}

void QRLoupe::dragChanged(QPointF viewPoint) {
    if (!panel_) {
        return;
    }
    const QPointF mouse = desktop_.mouseLocation(viewPoint);
    // The first event of a drag records the pointer and the panel origin. For example, with start
    // (100,100) and origin (50,50), a pointer at (130,90) puts the origin at (80,40).
    if (!dragStartMouse_) {
        dragStartMouse_ = mouse;
        dragStartOrigin_ = panel_->frame().topLeft();
    }
    panel_->setOrigin(*dragStartOrigin_ + (mouse - *dragStartMouse_));
}

void QRLoupe::dragEnded() {
    dragStartMouse_.reset();
    dragStartOrigin_.reset();
}

void QRLoupe::openSettings() {
    desktop_.capture().openSettings();
    wakeLoop();
}

void QRLoupe::wakeLoop() {
    if (!sleeper_) {
        return;
    }
    // The timer is cancelled so it cannot later resume a handle that wakeLoop() already resumed.
    scheduler_.cancel(std::exchange(sleepTimer_, 0));
    std::exchange(sleeper_, {}).resume();
}

QCoro::Task<> QRLoupe::scanLoop(std::uint64_t session) {
    // self becomes null if the loupe is destroyed during an await. alive() also fails once a later
    // start or a finish has changed loopSession_. Every await is therefore followed by a check
    // before any member is touched.
    QPointer<QRLoupe> self(this);
    const auto alive = [&] { return self && self->loopSession_ == session; };
    std::optional<std::vector<CaptureDisplay>> content;
    Date fetched;

    while (alive() && status_ != found) {
        bool denied = false;
        // The display list is fetched again when there is none or it is older than 3 s. At 220 ms
        // per round, one list serves about a dozen rounds.
        if (!content || clock_.now().since(fetched) > kContentReuseSeconds) {
            try {
                std::vector<CaptureDisplay> displays =
                    co_await desktop_.capture().shareableContent();
                if (!alive()) {
                    co_return;
                }
                content = std::move(displays);
                fetched = clock_.now();
            } catch (const std::exception&) {
                if (!alive()) {
                    co_return;
                }
                denied = true;
            }
        }
        if (!denied) {
            // The list came, so access has been granted.
            if (status_ == needsPermission) {
                setStatus(searching);
            }
            std::optional<std::string> payload;
            if (panel_) {
                try {
                    // Exceptions from capture() propagate out of captureAndPick and are handled
                    // here as a denial.
                    payload = co_await captureAndPick(loupe::lensHole(panel_->frame()), *content);
                    if (!alive()) {
                        co_return;
                    }
                } catch (const std::exception&) {
                    if (!alive()) {
                        co_return;
                    }
                    denied = true;
                }
            }
            if (!denied) {
                if (payload) {
                    judge(*payload);
                } else if (status_ == notTwoFactor) {
                    setStatus(searching); // the rejected code has left the lens
                }
                co_await Sleep(*this, kRoundInterval);
                continue;
            }
        }
        // Not permitted: say so and ask again every second while the loupe is open.
        content.reset();
        setStatus(needsPermission);
        co_await Sleep(*this, kPermissionRetry);
    }
}

QCoro::Task<std::optional<std::string>>
QRLoupe::captureAndPick(QRectF hole, std::vector<CaptureDisplay> content) {
    const QPointF centre = hole.center();
    // The display is the first one in the list whose frame contains the centre of the lens hole.
    const auto display = std::find_if(content.begin(), content.end(),
                                      [&](const auto& d) { return d.frame.contains(centre); });
    if (display == content.end()) {
        co_return std::nullopt; // the lens is over no display
    }
    const QRectF area = loupe::captureArea(hole, display->frame);
    // The pixel size is the logical size times the scale, truncated. For example, a 200×200 area
    // at scale 1.5 gives 300×300 pixels.
    const QSize pixels(static_cast<int>(area.width() * display->scale),
                       static_cast<int>(area.height() * display->scale));
    if (area.isEmpty() || pixels.isEmpty()) {
        co_return std::nullopt;
    }
    // capture() takes its source relative to the display's top-left corner.
    const QRectF source = area.translated(-display->frame.topLeft());
    const QImage image = co_await desktop_.capture().capture(*display, source, pixels);
    co_return loupe::pickCode(QRDecoder::codes(image), area, hole);
}

void QRLoupe::judge(const std::string& payload) {
    bool setupLink = true;
    // Only whether parsing throws matters; the parsed link is discarded.
    try {
        (void)parseOTPAuthLink(payload);
    } catch (const std::exception&) {
        setupLink = false; // not a link, not a time-based one, or a bad key
    }
    if (setupLink) {
        setStatus(found);
        scheduler_.cancel(foundTimer_);
        // The payload is captured by value because the reference parameter does not outlive this
        // call. Any finish() cancels this timer first, so a cancel, a new start or the destructor
        // keeps it from firing.
        foundTimer_ = scheduler_.schedule(kFoundDelay, [this, payload] {
            foundTimer_ = 0;
            finish(payload);
        });
        return;
    }
    // The same code held under the lens shakes it once, not every round.
    if (status_ == notTwoFactor) {
        return;
    }
    setStatus(notTwoFactor);
    // The count grows once for each change into notTwoFactor.
    ++nopeCount_;
    emit nopeCountChanged();
}

} // namespace tallowin
