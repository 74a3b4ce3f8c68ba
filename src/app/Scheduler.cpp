// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Scheduler.h"

#include <QTimer>

namespace tallowin {

QtScheduler::~QtScheduler() {
    for (auto& [token, timer] : timers_) {
        delete timer;
    }
}

Scheduler::Token QtScheduler::schedule(std::chrono::milliseconds delay, Task task) {
    const Token token = next_++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, token, task = std::move(task)] {
        // The timer goes before the task runs: the task may schedule or cancel.
        if (auto it = timers_.find(token); it != timers_.end()) {
            it->second->deleteLater();
            timers_.erase(it);
        }
        task();
    });
    timers_.emplace(token, timer);
    timer->start(std::max(delay, std::chrono::milliseconds::zero()));
    return token;
}

void QtScheduler::cancel(Token token) {
    if (auto it = timers_.find(token); it != timers_.end()) {
        delete it->second;
        timers_.erase(it);
    }
}

Scheduler& mainThreadScheduler() {
    // Never destroyed: timers must not be torn down after the application object is gone.
    static auto* scheduler = new QtScheduler;
    return *scheduler;
}

} // namespace tallowin
