// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The icon cache on disk: "Icons" in the shared directory, where the application writes and
// the browser host reads. For a domain D (every "/" made "_"): D.png, the stored 128 x 128
// icon, and D.none, an empty marker meaning that the last download found no usable icon.
// Plain file work, safe from any thread; every error is ignored or reads as "no file".

#include "core/Date.h"

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

class IconCacheFolder {
public:
    /// `sharedDirectory`: the folder the cache lives in ("Icons" inside it).
    explicit IconCacheFolder(const std::filesystem::path& sharedDirectory);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    /// D with every "/" replaced by "_".
    [[nodiscard]] static std::string baseName(std::string_view domain);
    /// Whether a domain's files can be named at all (no NUL byte, within the file system's
    /// 255 bytes per name). Other domains get no icon and cause no download.
    [[nodiscard]] static bool canHold(std::string_view domain);

    [[nodiscard]] std::filesystem::path iconFile(std::string_view domain) const;
    [[nodiscard]] std::filesystem::path markerFile(std::string_view domain) const;

    /// Seconds from the file's modification to `now`; nothing when its attributes cannot
    /// be read (a missing file).
    [[nodiscard]] static std::optional<double> age(const std::filesystem::path& file, Date now);

    /// The stored icon's bytes (at most 1 MiB), or nothing.
    [[nodiscard]] std::optional<QByteArray> readIcon(std::string_view domain) const;

    /// Creates the folder (mode 0700) with its parents; a failure is ignored.
    void create() const;
    /// Replaces the icon atomically, dated `now`, and removes the marker; false when the write
    /// failed. (Files are dated by the caller's clock, so that their ages follow that clock.)
    bool writeIcon(std::string_view domain, const QByteArray& png, Date now) const;
    /// Creates (or renews) the empty marker, dated `now`; the icon, if any, stays.
    void writeMarker(std::string_view domain, Date now) const;
    /// Removes the folder with everything in it.
    void removeAll() const;

private:
    std::filesystem::path folder_;
};

} // namespace tallowin
