// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vault/VaultStore.h"

#include <QPointer>
#include <QStringList>
#include <filesystem>
#include <vector>

namespace tallowin {

/// Files opened with the application (setup-link text files): they wait here until there
/// is a store, then go to its pending imports, which are read once the vault is unlocked.
class OpenedFiles {
public:
    void setStore(VaultStore* store);
    /// Command-line arguments: local paths or file:// URLs; anything else is left out.
    void open(const QStringList& arguments);
    [[nodiscard]] const std::vector<std::filesystem::path>& waiting() const { return waiting_; }

private:
    void handOver();

    QPointer<VaultStore> store_;
    std::vector<std::filesystem::path> waiting_;
};

} // namespace tallowin
