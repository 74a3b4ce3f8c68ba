// SPDX-License-Identifier: GPL-3.0-or-later
// tallowin: the desktop application. It creates the one vault store, opens the main window,
// hands files given on the command line to the store, and writes the browser manifests.
#include "app/CodeTicker.h"
#include "app/FrozenScreenLoupeDesktop.h"
#include "app/OpenedFiles.h"
#include "app/OpenedLinks.h"
#include "app/PasteboardCopier.h"
#include "app/QtPasteboard.h"
#include "app/desktop/AutoLock.h"
#include "app/desktop/LogindSessionEvents.h"
#include "app/desktop/SingleInstance.h"
#include "app/desktop/Updater.h"
#include "browser/ManifestInstaller.h"
#include "capture/QRLoupe.h"
#include "core/Biometrics.h"
#include "core/CoreDumps.h"
#include "core/CryptoLibrary.h"
#include "core/KeychainItems.h"
#include "icons/IconStore.h"
#include "vault/DefaultEnvironment.h"
#include "vault/VaultStore.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

Q_IMPORT_QML_PLUGIN(TallowinPlugin)

int main(int argc, char* argv[]) {
    // No core file of a process that holds vault keys; the process stays dumpable, which the
    // desktop portals require of their callers.
    tallowin::disableCoreFiles();
    tallowin::initializeCryptoLibrary();
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tallowin"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tallowin.app"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // One instance per user: a later `tallowin FILE…` hands its files to this one.
    tallowin::SingleInstance instance(tallowin::SingleInstance::defaultSocketPath());
    if (!instance.claimOrForward(QGuiApplication::arguments().mid(1))) {
        return 0;
    }

    tallowin::DefaultVaultStoreEnvironment environment =
        tallowin::makeDefaultVaultStoreEnvironment();
    tallowin::VaultStore store(environment.environment);
    tallowin::OpenedFiles openedFiles;
    openedFiles.setStore(&store);
    openedFiles.open(QGuiApplication::arguments().mid(1));
    // otpauth:// links open the add sheet once the list shows.
    tallowin::OpenedLinks openedLinks;
    openedLinks.open(QGuiApplication::arguments().mid(1));

    // Service icons, fetched in the background from each service's own site whenever the
    // store publishes its accounts, and cached where the browser host reads them.
    tallowin::IconStoreEnvironment iconEnvironment;
    iconEnvironment.sharedDirectory = environment.environment.sharedDirectory;
    iconEnvironment.defaults = environment.environment.defaults;
    tallowin::IconStore icons(std::move(iconEnvironment));
    QObject::connect(&store, &tallowin::VaultStore::accountsChanged, &icons,
                     [&store, &icons] { icons.prefetch(store.accounts()); });

    // One ticker for every code on screen; codes copied are taken off the clipboard after a
    // minute, and at quit, while they are still there.
    tallowin::CodeTicker ticker;
    tallowin::QtPasteboard pasteboard;
    tallowin::PasteboardCopier copier(pasteboard);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &copier,
                     [&copier] { copier.clearIfStillOurs(); });

    // Sleep, a session switch and the screen lock lock the vault; coming back to the
    // application unlocks quietly or syncs.
    tallowin::LogindSessionEvents sessionEvents;
    tallowin::AutoLock autoLock(sessionEvents);
    autoLock.install(&store);
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &autoLock,
                     [&autoLock, &ticker](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             ticker.refresh();
                             autoLock.applicationBecameActive();
                         }
                     });

    const std::unique_ptr<tallowin::Updater> updater =
        tallowin::makePackageKitUpdater(QCoreApplication::applicationFilePath());

    QQmlApplicationEngine engine;
    // The one screen QR loupe: X11 grabs, or the desktop portal's screenshot on Wayland.
    const std::unique_ptr<tallowin::LoupeDesktop> loupeDesktop = tallowin::makeLoupeDesktop(engine);
    tallowin::QRLoupe loupe(*loupeDesktop, tallowin::systemClock(),
                            tallowin::mainThreadScheduler());
    engine.setInitialProperties(
        {{QStringLiteral("store"), QVariant::fromValue(&store)},
         {QStringLiteral("ticker"), QVariant::fromValue(&ticker)},
         {QStringLiteral("copier"), QVariant::fromValue(&copier)},
         {QStringLiteral("loupe"), QVariant::fromValue(&loupe)},
         {QStringLiteral("openedLinks"), QVariant::fromValue(&openedLinks)},
         {QStringLiteral("icons"), QVariant::fromValue(&icons)},
         {QStringLiteral("updater"), QVariant::fromValue(static_cast<QObject*>(updater.get()))}});
    QObject::connect(&instance, &tallowin::SingleInstance::argumentsReceived, &application,
                     [&engine, &openedFiles, &openedLinks](const QStringList& arguments) {
                         for (QObject* root : engine.rootObjects()) {
                             if (auto* window = qobject_cast<QQuickWindow*>(root)) {
                                 window->show();
                                 window->raise();
                                 window->requestActivate();
                             }
                         }
                         openedFiles.open(arguments);
                         openedLinks.open(arguments);
                     });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &application,
        [](QObject* object, const QUrl&) {
            if (!object) {
                QCoreApplication::exit(1);
            }
        },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Tallowin/Main.qml")));

    // Once launching is over: the manifests that let browsers start the host installed
    // beside this program (nothing is written where there is no such host).
    QTimer::singleShot(0, &application, [] { tallowin::installNativeMessagingManifests(); });

    const int status = QGuiApplication::exec();
    // Taking the window down, Qt Quick tells the accessibility bridge of every item it hides,
    // and with a screen reader listening that reaches items already destroyed and crashes the
    // exit. Once the loop has ended there is nothing left to announce.
    QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    return status;
}
