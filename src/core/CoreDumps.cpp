// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tallowin {

// Returns true only when prctl reports 0; any failure gives false.
bool disableCoreDumps() noexcept {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool disableCoreFiles() noexcept {
    // Both the soft and the hard limit are zero, so the process cannot raise the limit again
    // without privilege.
    const rlimit none{.rlim_cur = 0, .rlim_max = 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

} // namespace tallowin
