// SPDX-License-Identifier: GPL-3.0-or-later
// What a later application instance sends over the local socket: any local program can.
#include "app/desktop/InstanceMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tallowin::kMaxInstanceMessageBytes) {
        return 0; // refused by the length check before any of it is read
    }
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto arguments = tallowin::decodeInstanceMessageBody(body)) {
        // What decodes encodes back to the same bytes.
        const QByteArray again = tallowin::encodeInstanceMessage(*arguments);
        if (again.mid(tallowin::kInstanceMessageHeaderBytes) != body ||
            tallowin::instanceMessageLength(again) != size) {
            std::abort();
        }
    }
    return 0;
}
