// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Makes the native-messaging host known to the browsers installed for the user by
// writing a manifest into each browser's per-user folder. Best effort: nothing here
// reports an error.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

/// File name of the manifest in every browser folder.
inline constexpr std::string_view kManifestFileName = "com.tallowin.native.json";
/// File name of the host program, installed beside the application's executable.
inline constexpr std::string_view kHostExecutableName = "TallowinChromeHost";

/// Writes the manifest pointing at `hostExecutable` (pretty-printed, keys sorted, mode
/// 0644, atomically) to "NativeMessagingHosts" of every Chromium-family browser folder
/// that exists under home/.config (google-chrome, google-chrome-beta, chromium,
/// BraveSoftware/Brave-Browser, microsoft-edge, vivaldi), and to
/// home/.mozilla/native-messaging-hosts when home/.mozilla exists. Browsers that aren't
/// installed get nothing; nothing at all is written when `hostExecutable` is not an
/// executable file. Failures are ignored.
void installNativeMessagingManifests(const std::filesystem::path& home,
                                     const std::filesystem::path& hostExecutable);

/// The same for the current user's home folder as the user database records it, with
/// the host program beside the running executable.
void installNativeMessagingManifests();

/// Where one supported browser found under the home folder finds the host.
struct BrowserManifest {
    enum class State {
        installed, ///< the manifest is there and points at this host
        missing,   ///< no manifest (or one that cannot be read)
        different, ///< a manifest of another content, such as another program's path
    };

    std::string browser;            ///< "Chromium", "Firefox", ...
    std::filesystem::path manifest; ///< the manifest file this browser reads
    State state = State::missing;

    friend bool operator==(const BrowserManifest&, const BrowserManifest&) = default;
};

/// The supported browsers whose folder exists under `home`, in the installer's order, each
/// with the state of its manifest compared with the one `hostExecutable` would get.
[[nodiscard]] std::vector<BrowserManifest>
nativeMessagingManifests(const std::filesystem::path& home,
                         const std::filesystem::path& hostExecutable);

/// Writes the manifest of one browser (`browser` as nativeMessagingManifests names it).
/// False when it could not be written, the browser is unknown or not found under `home`,
/// or `hostExecutable` is not an executable file.
bool installNativeMessagingManifest(const std::filesystem::path& home,
                                    const std::filesystem::path& hostExecutable,
                                    std::string_view browser);

/// The current user's home folder as the user database records it; empty when unknown.
[[nodiscard]] std::filesystem::path userHomeFolder();

/// The host program's place beside the running executable; empty when unknown.
[[nodiscard]] std::filesystem::path hostExecutableBesideProgram();

} // namespace tallowin
