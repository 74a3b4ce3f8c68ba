// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StoreViewModel.h"

namespace tallowin {

// Does nothing when the same store is set again, so storeAttached and storeChanged fire only on a
// real change.
void StoreViewModel::setStore(VaultStore* store) {
    if (store_ == store) {
        return;
    }
    if (store_) {
        // Cuts every connection from the old store to this object before subclasses connect to the
        // new one in storeAttached.
        disconnect(store_, nullptr, this, nullptr);
    }
    store_ = store;
    storeAttached();
    emit storeChanged();
}

} // namespace tallowin
