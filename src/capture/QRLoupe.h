// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The screen QR loupe: a floating lens the user drags over a QR code shown anywhere on the
// screen. Several times a second the area around the lens is captured and decoded; the code
// nearest the lens centre that is a two-factor setup link is handed to the caller. One per
// process, created by the application and handed to the screens that open it.
//
// Everything runs on the main thread: start, finish, dragging, the scan loop (a coroutine
// that waits for the capture service and sleeps between rounds) and the found timer.

#include <QObject>
#include <QPointF>
#include <QString>
#ifndef Q_MOC_RUN
#include "app/Scheduler.h"
#include "capture/LoupeDesktop.h"
#include "core/Clock.h"

#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

namespace tallowin {

class QRLoupe final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int nopeCount READ nopeCount NOTIFY nopeCountChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool found READ isFound NOTIFY statusChanged)
    Q_PROPERTY(bool needsPermission READ isNeedingPermission NOTIFY statusChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString lensDescription READ lensDescription NOTIFY nopeCountChanged)
    Q_PROPERTY(QString foundTitle READ foundTitle CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(QString closeHelp READ closeHelp CONSTANT)
    Q_PROPERTY(QString lensName READ lensName CONSTANT)

public:
    enum Status { searching, found, notTwoFactor, needsPermission };
    Q_ENUM(Status)

    using OnFound = std::function<void(const std::string& payload)>;

    static constexpr std::chrono::milliseconds kRoundInterval{220};
    static constexpr std::chrono::milliseconds kPermissionRetry{1000};
    static constexpr std::chrono::milliseconds kFoundDelay{900};
    /// How long the list of displays is reused between captures.
    static constexpr double kContentReuseSeconds = 3.0;

    /// `desktop`, `clock` and `scheduler` must outlive the loupe.
    QRLoupe(LoupeDesktop& desktop, const Clock& clock, Scheduler& scheduler,
            QObject* parent = nullptr);
    ~QRLoupe() override;

    [[nodiscard]] Status status() const { return status_; }
    /// How many times the status turned to notTwoFactor; only grows.
    [[nodiscard]] int nopeCount() const { return nopeCount_; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool isFound() const { return status_ == found; }
    [[nodiscard]] bool isNeedingPermission() const { return status_ == needsPermission; }
    [[nodiscard]] bool isOpen() const { return panel_ != nullptr; }
    /// The lens for screen readers: how many codes it turned down.
    [[nodiscard]] QString lensDescription() const;
    [[nodiscard]] LoupePanel* panel() const { return panel_.get(); }
    [[nodiscard]] bool isScanning() const { return loopSession_ != 0; }

    /// Opens the loupe (closing one already open as if cancelled). `onFound` receives the
    /// payload of an accepted code exactly once, after the panel closed; never on cancel.
    void start(OnFound onFound);
    /// Closes the loupe; with a payload it also hands it to the caller.
    void finish(std::optional<std::string> payload);
    /// The close button and the Escape key.
    Q_INVOKABLE void cancel() { finish(std::nullopt); }
    /// The view's drag: `viewPoint` is where the view saw the pointer, in global
    /// coordinates. The panel moves by exactly the pointer's movement since the drag began.
    Q_INVOKABLE void dragChanged(QPointF viewPoint);
    Q_INVOKABLE void dragEnded();
    /// The permission message's "Settings" button: asks for access again and tries at once.
    Q_INVOKABLE void openSettings();

    [[nodiscard]] static QString foundTitle();
    [[nodiscard]] static QString settingsTitle();
    [[nodiscard]] static QString closeHelp();
    [[nodiscard]] static QString lensName();

signals:
    void statusChanged();
    void nopeCountChanged();
    void openChanged();

private:
    class Sleep;
    void setStatus(Status status);
    QCoro::Task<> scanLoop(std::uint64_t session);
    /// The payload of the code under the lens, if any; fails with CaptureDenied.
    QCoro::Task<std::optional<std::string>> captureAndPick(QRectF hole,
                                                           std::vector<CaptureDisplay> content);
    void judge(const std::string& payload);
    /// Ends a sleep of the loop at once (the loop then looks at its state again).
    void wakeLoop();

    LoupeDesktop& desktop_;
    const Clock& clock_;
    Scheduler& scheduler_;

    Status status_ = searching;
    int nopeCount_ = 0;
    std::unique_ptr<LoupePanel> panel_;
    OnFound onFound_;
    std::vector<QPointer<QWindow>> fadedWindows_;
    std::optional<QPointF> dragStartMouse_;
    std::optional<QPointF> dragStartOrigin_;

    /// Each start begins a session; a loop or timer of an older session stops.
    std::uint64_t session_ = 0;
    /// The session whose loop runs; 0 when none does.
    std::uint64_t loopSession_ = 0;
    /// The loop's sleep, when it is asleep: its timer and the coroutine to resume.
    Scheduler::Token sleepTimer_ = 0;
    std::coroutine_handle<> sleeper_;
    Scheduler::Token foundTimer_ = 0;
};

} // namespace tallowin
