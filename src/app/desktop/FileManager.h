// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace tallowin {

/// The desktop's file manager, as far as the application uses it.
class FileManager {
public:
    virtual ~FileManager() = default;
    /// Opens the folder of `file` with `file` selected; returns at once.
    virtual void showItem(const std::filesystem::path& file) = 0;
};

} // namespace tallowin
