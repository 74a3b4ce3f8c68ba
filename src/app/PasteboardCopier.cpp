// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PasteboardCopier.h"

namespace tallowin {

namespace {
// The order here fixes the slots of written_: slot 0 is the clipboard and slot 1 the selection.
constexpr std::array<Pasteboard::Mode, 2> kModes = {Pasteboard::Mode::clipboard,
                                                    Pasteboard::Mode::selection};
}

PasteboardCopier::PasteboardCopier(Pasteboard& pasteboard, Scheduler& scheduler,
                                   std::chrono::milliseconds clearAfter, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard), scheduler_(scheduler), clearAfter_(clearAfter) {}

PasteboardCopier::~PasteboardCopier() {
    // Cancelling stops the pending lambda, which captures this, from running after destruction;
    // the token 0 held before any copy matches no scheduled task and is ignored.
    scheduler_.cancel(pending_);
}

void PasteboardCopier::copyToPasteboard(const QString& text) {
    pasteboard_.writeConcealed(text);
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        // The count is read after the write, so it already includes the change the write caused; a
        // mode the desktop lacks gets no record and is never cleared.
        written_[i] = pasteboard_.hasMode(kModes[i])
                          ? std::optional(pasteboard_.changeCount(kModes[i]))
                          : std::nullopt;
    }
    // A new copy restarts the full delay: the earlier schedule is dropped, so only the latest
    // copy's timer fires.
    scheduler_.cancel(pending_);
    pending_ = scheduler_.schedule(clearAfter_, [this] {
        // Reset before clearing, so that a later cancel or the destructor does not pass a token
        // that has already run.
        pending_ = 0;
        clearIfStillOurs();
    });
}

void PasteboardCopier::clearIfStillOurs() {
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        const Pasteboard::Mode mode = kModes[i];
        // Both tests must hold: an equal count means nothing changed since our write, and
        // ownership confirms the content is ours; a copy by another program bumps the count and so
        // is left alone.
        if (written_[i] && pasteboard_.changeCount(mode) == *written_[i] &&
            pasteboard_.ownsContent(mode)) {
            pasteboard_.clear(mode);
        }
        // Cleared or not, the record is dropped, so a second call does nothing until the next
        // copy.
        written_[i].reset();
    }
}

} // namespace tallowin
