// SPDX-License-Identifier: GPL-3.0-or-later
// tallowin: the desktop application. It creates the one vault store, opens the main window,
// hands files given on the command line to the store, and writes the browser manifests.
#include "app/OpenedFiles.h"
#include "browser/ManifestInstaller.h"
#include "platform/Biometrics.h"
#include "platform/KeychainItems.h"
#include "vault/DefaultEnvironment.h"
#include "vault/VaultStore.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <memory>

Q_IMPORT_QML_PLUGIN(TallowinPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Tallowin"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TALLOWIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallowin"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    tallowin::DefaultVaultStoreEnvironment environment =
        tallowin::makeDefaultVaultStoreEnvironment();
    tallowin::VaultStore store(environment.environment);
    tallowin::OpenedFiles openedFiles;
    openedFiles.setStore(&store);
    openedFiles.open(QGuiApplication::arguments().mid(1));

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}});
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

    return QGuiApplication::exec();
}
