// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BrowserExtensionsViewModel.h"

#include "browser/ManifestInstaller.h"

#include <QVariantMap>
#include <unistd.h>

namespace tallowin {

namespace {

// Turns a manifest state into the row's `state` text. `missing` breaks out of the switch so that
// it shares the fallback "Not installed" text, which also covers any value the switch does not
// name.
QString stateText(BrowserManifest::State state) {
    switch (state) {
    case BrowserManifest::State::installed:
        return QStringLiteral("Installed");
    case BrowserManifest::State::different:
        return QStringLiteral("Points to another program");
    case BrowserManifest::State::missing:
        break;
    }
    return QStringLiteral("Not installed");
}

} // namespace

// `home_` and `host_` are set in the initializer list before the body runs, so the `refresh()`
// call already lists the manifests for these locations.
BrowserExtensionsViewModel::BrowserExtensionsViewModel(QObject* parent)
    : QObject(parent), home_(userHomeFolder()), host_(hostExecutableBesideProgram()) {
    refresh();
}

void BrowserExtensionsViewModel::setLocations(std::filesystem::path home,
                                              std::filesystem::path hostExecutable) {
    home_ = std::move(home);
    host_ = std::move(hostExecutable);
    // `result_` is cleared so a message about the old locations does not outlive them. `refresh()`
    // then announces the empty result, because `result` is notified by `rowsChanged`.
    result_.clear();
    refresh();
}

bool BrowserExtensionsViewModel::hostMissing() const {
    std::error_code error;
    // The helper counts as missing when the path is not a regular file or this process may not
    // execute it. An error from `is_regular_file` is caught in `error`, and the call then returns
    // false, so the helper also counts as missing.
    return !std::filesystem::is_regular_file(host_, error) || ::access(host_.c_str(), X_OK) != 0;
}

void BrowserExtensionsViewModel::refresh() {
    // The rows are rebuilt from nothing each time, one map for each manifest that
    // `nativeMessagingManifests` returns.
    rows_.clear();
    for (const BrowserManifest& entry : nativeMessagingManifests(home_, host_)) {
        rows_.push_back(QVariantMap{
            {QStringLiteral("browser"), QString::fromStdString(entry.browser)},
            {QStringLiteral("state"), stateText(entry.state)},
            {QStringLiteral("installed"), entry.state == BrowserManifest::State::installed}});
    }
    // `rowsChanged` notifies `rows`, `isEmpty`, `hostMissing` and `result`, so this one signal
    // updates all four properties.
    emit rowsChanged();
}

void BrowserExtensionsViewModel::installAgain(const QString& browser) {
    // `browser` is passed on as the row's `browser` text names it.
    const bool written = installNativeMessagingManifest(home_, host_, browser.toStdString());
    result_ = written ? browser + QStringLiteral(" can start the Tallowin helper.")
                      : QStringLiteral("Couldn't write the manifest for ") + browser +
                            QStringLiteral(".");
    // Refreshing rereads the manifests, so the row shows the state that was just written. It also
    // emits `rowsChanged`, which is what announces the new `result_`.
    refresh();
}

QString BrowserExtensionsViewModel::title() {
    return QStringLiteral("Browser Extensions");
}
QString BrowserExtensionsViewModel::intro() {
    return QStringLiteral("The Tallowin browser extension asks a small helper program for your "
                          "codes. Each browser finds the helper through a manifest file in its "
                          "own settings folder.");
}
QString BrowserExtensionsViewModel::emptyText() {
    return QStringLiteral("No supported browser was found in your home folder.");
}
QString BrowserExtensionsViewModel::hostMissingText() {
    return QStringLiteral("The helper program isn't installed next to Tallowin, so browsers "
                          "can't start it.");
}
QString BrowserExtensionsViewModel::installTitle() {
    return QStringLiteral("Install Again");
}

} // namespace tallowin
