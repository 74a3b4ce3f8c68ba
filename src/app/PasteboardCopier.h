// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QtQml/qqml.h>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "app/Pasteboard.h"
#include "app/Scheduler.h"

#include <array>
#include <chrono>
#endif

namespace tallowin {

/// Copies codes to the pasteboard and takes them off again: after `clearAfter` (60 s) and
/// when the application quits, each mode is emptied only if it still holds what was copied,
/// known by ownership and the change count, never by keeping the code to compare.
class PasteboardCopier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one copier.")

public:
    static constexpr std::chrono::milliseconds kClearDelay{60'000};

    /// `pasteboard` and `scheduler` must outlive the copier.
    explicit PasteboardCopier(Pasteboard& pasteboard, Scheduler& scheduler = mainThreadScheduler(),
                              std::chrono::milliseconds clearAfter = kClearDelay,
                              QObject* parent = nullptr);
    ~PasteboardCopier() override;

    /// Puts `text` on the pasteboard, concealed from clipboard managers, and schedules its
    /// clearing (a later copy takes over the schedule).
    void copyToPasteboard(const QString& text);
    /// Empties every mode that still holds the last copy; nothing else is touched.
    void clearIfStillOurs();

private:
    Pasteboard& pasteboard_;
    Scheduler& scheduler_;
    std::chrono::milliseconds clearAfter_;
    Scheduler::Token pending_ = 0;
    /// The change count of each mode right after our write; none when nothing of ours is left.
    std::array<std::optional<std::uint64_t>, 2> written_{};
};

} // namespace tallowin
