// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/ManifestInstaller.h"

#include "browser/ExtensionIdentifiers.h"
#include "core/FileIO.h"
#include "core/VaultJSON.h"

#include <array>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallowin {

namespace {

namespace fs = std::filesystem;

/// A browser that reads native-messaging manifests from a per-user folder.
struct Browser {
    // One entry per supported browser; firefox chooses the "allowed_extensions" form of the
    // manifest over "allowed_origins".
    std::string_view name;
    std::string_view folder;      ///< relative to the home folder; the browser is there when it is
    std::string_view hostsFolder; ///< inside `folder`
    bool firefox = false;
};

/// The Chromium-family browsers, then Firefox.
constexpr std::array<Browser, 7> kBrowsers{{
    {"Google Chrome", ".config/google-chrome", "NativeMessagingHosts"},
    {"Google Chrome Beta", ".config/google-chrome-beta", "NativeMessagingHosts"},
    {"Chromium", ".config/chromium", "NativeMessagingHosts"},
    {"Brave", ".config/BraveSoftware/Brave-Browser", "NativeMessagingHosts"},
    {"Microsoft Edge", ".config/microsoft-edge", "NativeMessagingHosts"},
    {"Vivaldi", ".config/vivaldi", "NativeMessagingHosts"},
    {"Firefox", ".mozilla", "native-messaging-hosts", true},
}};

// Owner-writable and readable by everyone.
constexpr mode_t kManifestFileMode = 0644;
// An existing manifest larger than this fails to read. It then counts as missing and is rewritten.
constexpr std::size_t kMaxManifestBytes = 1u << 16;

// "name" is the host name that extensions ask for; "stdio" means the browser talks to the
// executable over standard input and output.
Json baseManifest(const fs::path& hostExecutable) {
    return Json{
        {"name", kNativeMessagingHostName},
        {"description", "Tallowin"},
        {"path", hostExecutable.string()},
        {"type", "stdio"},
    };
}

// Manifests are compared byte for byte with this exact text, including the two-space indent and
// the trailing newline.
std::string pretty(const Json& manifest) {
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The path must be a regular file that the real user may execute.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

fs::path manifestPath(const fs::path& home, const Browser& browser) {
    return home / browser.folder / browser.hostsFolder / kManifestFileName;
}

/// The manifest text for `browser`; empty when `hostExecutable` is no executable file.
std::string manifestText(const fs::path& hostExecutable, const Browser& browser) {
    if (!isExecutableFile(hostExecutable)) {
        return {};
    }
    std::error_code error;
    // The manifest must not depend on the current directory: "./bin/../host" run from /home/u
    // becomes "/home/u/host".
    const fs::path executable = fs::absolute(hostExecutable, error).lexically_normal();
    if (error) {
        return {};
    }
    Json manifest = baseManifest(executable);
    if (browser.firefox) {
        manifest["allowed_extensions"] = Json::array({kFirefoxExtensionID});
    } else {
        manifest["allowed_origins"] =
            Json::array({"chrome-extension://" + std::string(kChromiumExtensionID) + "/"});
    }
    return pretty(manifest);
}

bool writeManifest(const fs::path& path, const std::string& text) {
    std::error_code error;
    // A failure to create the folder is ignored here; the write that follows then fails and gives
    // false.
    fs::create_directories(path.parent_path(), error);
    Bytes existing;
    // Identical text is left untouched, so repeated installs do not rewrite the file.
    if (!readFile(path, existing, kMaxManifestBytes) && toString(existing) == text) {
        return true; // already in place
    }
    return !writeFileAtomically(path, toBytes(text), kManifestFileMode);
}

} // namespace

void installNativeMessagingManifests(const fs::path& home, const fs::path& hostExecutable) {
    if (home.empty()) {
        return;
    }
    for (const Browser& browser : kBrowsers) {
        // Browsers whose folder is absent from the home folder are skipped, so no folder is
        // created for them.
        if (!isDirectory(home / browser.folder)) {
            continue;
        }
        const std::string text = manifestText(hostExecutable, browser);
        // The text is empty only when the executable is unusable, which holds for every browser
        // alike, so the loop stops.
        if (text.empty()) {
            return;
        }
        writeManifest(manifestPath(home, browser), text);
    }
}

void installNativeMessagingManifests() {
    installNativeMessagingManifests(userHomeFolder(), hostExecutableBesideProgram());
}

std::vector<BrowserManifest> nativeMessagingManifests(const fs::path& home,
                                                      const fs::path& hostExecutable) {
    std::vector<BrowserManifest> found;
    if (home.empty()) {
        return found;
    }
    for (const Browser& browser : kBrowsers) {
        if (!isDirectory(home / browser.folder)) {
            continue;
        }
        BrowserManifest entry{std::string(browser.name), manifestPath(home, browser),
                              BrowserManifest::State::missing};
        Bytes existing;
        // A manifest that cannot be read stays "missing". One that reads but differs, including
        // when the executable is now unusable, is "different".
        if (!readFile(entry.manifest, existing, kMaxManifestBytes)) {
            entry.state = toString(existing) == manifestText(hostExecutable, browser)
                              ? BrowserManifest::State::installed
                              : BrowserManifest::State::different;
        }
        found.push_back(std::move(entry));
    }
    return found;
}

bool installNativeMessagingManifest(const fs::path& home, const fs::path& hostExecutable,
                                    std::string_view name) {
    for (const Browser& browser : kBrowsers) {
        // The first browser with this exact name is used; an unknown name falls through to false.
        if (browser.name != name) {
            continue;
        }
        if (home.empty() || !isDirectory(home / browser.folder)) {
            return false;
        }
        const std::string text = manifestText(hostExecutable, browser);
        // True only when the executable is usable and the manifest is in place, either already
        // identical or freshly written.
        return !text.empty() && writeManifest(manifestPath(home, browser), text);
    }
    return false;
}

fs::path userHomeFolder() {
    // A fixed 16 KiB buffer: if the entry does not fit, getpwuid_r fails and an empty path comes
    // back.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        // The empty path makes the installers do nothing and the listing come back empty.
        return {};
    }
    return found->pw_dir;
}

fs::path hostExecutableBesideProgram() {
    std::error_code error;
    // /proc/self/exe resolves to this program's own file. The host executable is expected in that
    // same folder.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        // An empty path fails isExecutableFile, so no manifest is written.
        return {};
    }
    return self.parent_path() / kHostExecutableName;
}

} // namespace tallowin
