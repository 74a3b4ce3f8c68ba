// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Session events that tests emit themselves; counts what the listener asked of the source.

#include "app/desktop/SessionEvents.h"

namespace tallowin {

class FakeSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    using SessionEvents::SessionEvents;

    void start() override { ++starts_; }
    void releaseSleepDelay() override { ++releases_; }

    void emitWillSleep() { emit willSleep(); }
    void emitSessionResignedActive() { emit sessionResignedActive(); }
    void emitScreenLocked() { emit screenLocked(); }

    [[nodiscard]] int starts() const { return starts_; }
    [[nodiscard]] int releases() const { return releases_; }

private:
    int starts_ = 0;
    int releases_ = 0;
};

} // namespace tallowin
