// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/AddResultText.h"

#include <vector>

namespace tallowin {

// Example: (2, 1, 0) gives "Added 2 accounts · 1 already in Tallowin". A count of zero or below
// adds no piece, so (0, 0, 0) and negative counts alike give the nothing-to-add message.
std::string addResultText(long added, long existing, long unreadable) {
    std::vector<std::string> pieces;
    if (added >= 1) {
        pieces.push_back("Added " + std::to_string(added) + " account" + (added == 1 ? "" : "s"));
    }
    if (existing >= 1) {
        pieces.push_back(std::to_string(existing) + " already in Tallowin");
    }
    if (unreadable >= 1) {
        pieces.push_back(std::to_string(unreadable) + " link" + (unreadable == 1 ? "" : "s") +
                         " couldn't be read");
    }
    if (pieces.empty()) {
        return std::string(kNothingToAddMessage);
    }
    std::string text = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // The separator goes only between pieces, never before the first.
        text += " \u00B7 " + pieces[i];
    }
    return text;
}

} // namespace tallowin
