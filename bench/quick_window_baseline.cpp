// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline of the application's start-up: a minimal Qt Quick window with one label,
// in the same Fusion style, nothing else.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("QuickBaseline"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 380; height: 660; visible: true; title: "Baseline"
            Label { anchors.centerIn: parent; text: "Ready" }
        })");
    return QGuiApplication::exec();
}
