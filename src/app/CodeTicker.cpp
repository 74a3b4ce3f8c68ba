// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CodeTicker.h"

#include <algorithm>
#include <cmath>

namespace tallowin {

// `now_` is read from the clock before `scheduleNext()`, because the first delay is computed from
// it.
CodeTicker::CodeTicker(const Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), clock_(clock), scheduler_(scheduler), now_(clock.now()) {
    scheduleNext();
}

CodeTicker::~CodeTicker() {
    // Cancelling the pending tick keeps the callback, which captures `this`, from running after
    // destruction.
    scheduler_.cancel(pending_);
}

std::chrono::milliseconds CodeTicker::delayToNextSecond(Date time) {
    const double t = time.unixTime();
    // A non-finite time is treated as lying on a second boundary, which gives the full 1000 ms.
    const double intoSecond = std::isfinite(t) ? t - std::floor(t) : 0.0;
    // Whole milliseconds, rounded up; the allowance absorbs rounding in the seconds since 1970.
    const auto left = static_cast<std::int64_t>(std::ceil((1.0 - intoSecond) * 1000.0 - 0.01));
    return std::chrono::milliseconds(std::clamp<std::int64_t>(left, 1, 1000)) + kMargin;
}

void CodeTicker::refresh() {
    // Cancelling first leaves exactly one pending timer, since `tick()` schedules its own next
    // one.
    scheduler_.cancel(pending_);
    tick();
}

void CodeTicker::tick() {
    // The token has fired and is no longer pending.
    pending_ = 0;
    now_ = clock_.now();
    scheduleNext();
    // `now_` and the next schedule are set before the signal, so handlers read the new instant.
    emit ticked();
}

void CodeTicker::scheduleNext() {
    pending_ = scheduler_.schedule(delayToNextSecond(now_), [this] { tick(); });
}

} // namespace tallowin
