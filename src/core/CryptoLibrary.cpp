// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CryptoLibrary.h"

#include <openssl/crypto.h>

namespace tallowin {

void initializeCryptoLibrary() noexcept {
    // Only the first initialisation decides whether a clean-up is registered.
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace tallowin
