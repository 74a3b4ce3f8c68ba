// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Screen capture on Wayland, where no client may read the screen: one still image from the
// desktop portal's Screenshot interface, read into memory at once and its file deleted.
// The loupe then scans that frozen picture, shown full-screen in a window of its own (the
// viewport), exactly as it scans the live screen on X11. A refused or cancelled request
// means no access; the loupe's "Settings" button asks the portal again.

#include "capture/ScreenCapture.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <chrono>
#include <cstdint>

namespace tallowin {

namespace detail {
/// Receives the portal request's Response signal.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 2;
    QVariantMap results;
public slots:
    void take(uint code, const QVariantMap& values);
signals:
    void received();
};
} // namespace detail

class PortalScreenCapture final : public QObject, public ScreenCapture {
    Q_OBJECT
public:
    enum class State { idle, asking, ready, refused };

    /// How long the application's windows get to leave the screen before the screenshot.
    static constexpr std::chrono::milliseconds kSettleDelay{300};
    /// How long the portal may take (it may show a dialog first).
    static constexpr std::chrono::minutes kAnswerTimeout{5};

    explicit PortalScreenCapture(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    /// The area of the window that shows the frozen picture (global logical coordinates).
    void setViewport(const QRectF& viewport);
    void setSettleDelay(std::chrono::milliseconds delay) { settleDelay_ = delay; }

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const QImage& frozenImage() const { return frozen_; }
    /// Where the frozen picture lies in the viewport: as large as fits, centred.
    [[nodiscard]] QRectF imageFrame() const;

    /// The frozen picture as one display; asks the portal first when there is none.
    QCoro::Task<std::vector<CaptureDisplay>> shareableContent() override;
    /// A piece of the frozen picture.
    QCoro::Task<QImage> capture(CaptureDisplay display, QRectF source, QSize pixels) override;
    [[nodiscard]] bool hasAccess() override { return state_ == State::ready; }
    /// The first content request asks the portal.
    void requestAccess() override {}
    /// After a refusal: the next content request asks the portal again.
    void openSettings() override;
    /// The loupe closed: the picture is dropped; a request still under way is ignored.
    void reset() override;

signals:
    void stateChanged();

private:
    void setState(State state);
    [[nodiscard]] CaptureDisplay display() const;
    /// One screenshot through the portal; a null image when refused or unreadable.
    QCoro::Task<QImage> takeScreenshot();

    QDBusConnection bus_;
    QRectF viewport_;
    std::chrono::milliseconds settleDelay_ = kSettleDelay;
    State state_ = State::idle;
    QImage frozen_;
    std::uint64_t generation_ = 0;
    std::uint64_t requests_ = 0;
};

} // namespace tallowin
