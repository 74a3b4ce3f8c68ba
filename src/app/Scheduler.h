// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Delayed work on the main thread: the ticker's next second, the "Copied" mark, toasts and
// the clipboard's clearing. Behind an interface so that tests move time by hand.

#include "core/Clock.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace tallowin {

class Scheduler {
public:
    using Task = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~Scheduler() = default;
    /// Runs `task` once, `delay` from now, on the calling thread's event loop.
    virtual Token schedule(std::chrono::milliseconds delay, Task task) = 0;
    /// Drops a task that has not run yet; unknown tokens are ignored.
    virtual void cancel(Token token) = 0;
};

/// Qt's precise timers.
class QtScheduler final : public Scheduler {
public:
    QtScheduler() = default;
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    Token schedule(std::chrono::milliseconds delay, Task task) override;
    void cancel(Token token) override;

private:
    std::map<Token, QTimer*> timers_;
    Token next_ = 1;
};

/// The application's scheduler.
[[nodiscard]] Scheduler& mainThreadScheduler();

/// For tests: nothing runs until advance() moves time, which also moves the clock given.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(FixedClock* clock = nullptr) : clock_(clock) {}

    Token schedule(std::chrono::milliseconds delay, Task task) override {
        const Token token = next_++;
        tasks_.emplace(token, Entry{elapsed_ + delay, delay, std::move(task)});
        return token;
    }
    void cancel(Token token) override { tasks_.erase(token); }

    /// Moves time on by `step`, running every task that falls due, in time order, with the
    /// clock set to each task's moment.
    void advance(std::chrono::milliseconds step) {
        const std::chrono::milliseconds end = elapsed_ + step;
        for (;;) {
            auto due = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (it->second.at <= end &&
                    (due == tasks_.end() || it->second.at < due->second.at)) {
                    due = it;
                }
            }
            if (due == tasks_.end()) {
                break;
            }
            moveTo(due->second.at);
            Task task = std::move(due->second.task);
            tasks_.erase(due);
            task();
        }
        moveTo(end);
    }

    /// The delays of the tasks still waiting, in the order they were scheduled.
    [[nodiscard]] std::vector<std::chrono::milliseconds> pendingDelays() const {
        std::vector<std::chrono::milliseconds> delays;
        for (const auto& [token, entry] : tasks_) {
            delays.push_back(entry.delay);
        }
        return delays;
    }
    [[nodiscard]] std::size_t pendingCount() const { return tasks_.size(); }

private:
    struct Entry {
        std::chrono::milliseconds at;
        std::chrono::milliseconds delay;
        Task task;
    };
    void moveTo(std::chrono::milliseconds at) {
        if (clock_) {
            clock_->advance(std::chrono::duration<double>(at - elapsed_).count());
        }
        elapsed_ = at;
    }

    FixedClock* clock_;
    std::map<Token, Entry> tasks_;
    std::chrono::milliseconds elapsed_{0};
    Token next_ = 1;
};

} // namespace tallowin
