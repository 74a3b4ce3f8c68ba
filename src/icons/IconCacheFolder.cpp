// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconCacheFolder.h"

#include "browser/ExtensionHandler.h"
#include "core/FileIO.h"
#include "core/PrivateDirectory.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>

namespace tallowin {

namespace {
constexpr std::string_view kIconExtension = ".png";
constexpr std::string_view kMarkerExtension = ".none";
constexpr std::size_t kMaxFileNameBytes = 255;

// Splits the date into whole seconds and nanoseconds (12.25 gives 12 s and 250000000 ns);
// UTIME_OMIT leaves the access time as it is, and a failure is ignored.
void setModified(const std::filesystem::path& file, Date date) {
    const double seconds = std::floor(date.unixTime());
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>((date.unixTime() - seconds) * 1e9);
    (void)::utimensat(AT_FDCWD, file.c_str(), times, 0);
}
} // namespace

IconCacheFolder::IconCacheFolder(const std::filesystem::path& sharedDirectory)
    : folder_(sharedDirectory / kIconsFolderName) {}

std::string IconCacheFolder::baseName(std::string_view domain) {
    std::string name(domain);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The longer extension, ".none", sets the bound, so a domain may have at most 250 bytes; baseName
// keeps the length, so the check on the raw domain holds for the file name.
bool IconCacheFolder::canHold(std::string_view domain) {
    return !domain.empty() && domain.find('\0') == std::string_view::npos &&
           domain.size() + std::max(kIconExtension.size(), kMarkerExtension.size()) <=
               kMaxFileNameBytes;
}

std::filesystem::path IconCacheFolder::iconFile(std::string_view domain) const {
    return folder_ / (baseName(domain) + std::string(kIconExtension));
}

std::filesystem::path IconCacheFolder::markerFile(std::string_view domain) const {
    return folder_ / (baseName(domain) + std::string(kMarkerExtension));
}

std::optional<double> IconCacheFolder::age(const std::filesystem::path& file, Date now) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds of the modification time are joined into one fractional value,
    // matching the precision setModified writes.
    const double modified =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return now.since(Date::fromUnix(modified));
}

std::optional<QByteArray> IconCacheFolder::readIcon(std::string_view domain) const {
    Bytes bytes;
    // The domain is checked before any path is built; a true result from readFile is treated as
    // failure, as is a file over kMaxIconBytes.
    if (!canHold(domain) || readFile(iconFile(domain), bytes, kMaxIconBytes)) {
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

void IconCacheFolder::create() const {
    (void)createPrivateDirectories(folder_);
}

bool IconCacheFolder::writeIcon(std::string_view domain, const QByteArray& png, Date now) const {
    // The folder is made first so that the write has somewhere to go; if that fails, the write
    // fails and false is returned.
    create();
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(png.constData()),
        static_cast<std::size_t>(png.size()));
    if (writeFileAtomically(iconFile(domain), bytes)) {
        return false;
    }
    // The marker is removed only after the icon is in place and dated, so a failed write leaves an
    // existing marker as it was.
    setModified(iconFile(domain), now);
    std::error_code ignored;
    std::filesystem::remove(markerFile(domain), ignored);
    return true;
}

void IconCacheFolder::writeMarker(std::string_view domain, Date now) const {
    create();
    // The date is set only when the empty file was written.
    if (!writeFileAtomically(markerFile(domain), {})) {
        setModified(markerFile(domain), now);
    }
}

void IconCacheFolder::removeAll() const {
    std::error_code ignored;
    // The error_code overload reports failures instead of throwing; here they are dropped.
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace tallowin
