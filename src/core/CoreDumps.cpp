// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CoreDumps.h"

#include <sys/prctl.h>

namespace tallowin {

bool disableCoreDumps() noexcept {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace tallowin
