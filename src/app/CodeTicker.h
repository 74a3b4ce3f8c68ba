// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqml.h>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "app/Scheduler.h"
#include "core/Clock.h"
#endif

namespace tallowin {

/// The one ticker of the application: it reads the clock just after every wall-clock second
/// begins and announces that instant. Codes, rings and seconds left are derived from `now`
/// at each tick, never counted, so a late tick (after sleep) shows the right code at once.
class CodeTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one ticker.")
    Q_PROPERTY(double now READ qmlNow NOTIFY ticked)

public:
    /// Starts ticking at once; `clock` and `scheduler` must outlive the ticker.
    explicit CodeTicker(const Clock& clock = systemClock(),
                        Scheduler& scheduler = mainThreadScheduler(), QObject* parent = nullptr);
    ~CodeTicker() override;

    /// The instant of the last tick.
    [[nodiscard]] Date now() const { return now_; }
    [[nodiscard]] const Clock& clock() const { return clock_; }
    /// Reads the clock again now (the application coming back to the front) and ticks.
    Q_INVOKABLE void refresh();

    /// How long after a second begins the ticker reads the clock: timers may fire a little
    /// early, and the code must already be the new one.
    static constexpr std::chrono::milliseconds kMargin{5};
    /// The delay from `time` to kMargin past the next whole second.
    [[nodiscard]] static std::chrono::milliseconds delayToNextSecond(Date time);

signals:
    void ticked();

private:
    /// Milliseconds since 1970 (a JavaScript date value).
    [[nodiscard]] double qmlNow() const { return now_.unixTime() * 1000.0; }
    void tick();
    void scheduleNext();

    const Clock& clock_;
    Scheduler& scheduler_;
    Scheduler::Token pending_ = 0;
    Date now_;
};

} // namespace tallowin
