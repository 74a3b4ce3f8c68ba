// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OpenedLinks.h"

namespace tallowin {

// Nothing is removed here: only the first 100 links kept wait, and any later argument is dropped
// instead of replacing an older one.
void OpenedLinks::open(const QStringList& arguments) {
    const bool before = waiting();
    for (const QString& argument : arguments) {
        // The prefix test ignores letter case, so "OTPAUTH:" is kept too; any argument without the
        // prefix is skipped whatever else it holds.
        if (argument.startsWith(QStringLiteral("otpauth:"), Qt::CaseInsensitive) &&
            links_.size() < kMaxWaiting) {
            links_.push_back(argument);
        }
    }
    // Links are only ever added, so this fires whenever anything waits after the call, even when
    // this call added nothing; an empty list before and after stays silent.
    if (waiting() != before || waiting()) {
        emit waitingChanged();
    }
}

QStringList OpenedLinks::take() {
    // std::exchange empties links_ before the signal, so a handler that reads waiting() already
    // sees false.
    QStringList links = std::exchange(links_, {});
    if (!links.isEmpty()) {
        emit waitingChanged();
    }
    return links;
}

} // namespace tallowin
