// SPDX-License-Identifier: GPL-3.0-or-later
// The one main window with its menus.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

ApplicationWindow {
    id: window
    required property VaultStore store
    /// The one ticker of every code on screen, and the clipboard copier.
    property CodeTicker ticker: null
    property PasteboardCopier copier: null
    /// The screen QR loupe and the otpauth:// links handed to the application.
    property QRLoupe loupe: null
    property OpenedLinks openedLinks: null
    /// The service icons shown on the account list.
    property IconStore icons: null
    /// The update service, set by the application when there is one.
    property QtObject updater: null

    objectName: "main"
    title: "Tallowin"
    width: 380
    height: 660
    visible: true

    Action {
        id: lockAction
        text: qsTr("Lock")
        shortcut: "Ctrl+Shift+L"
        onTriggered: rootView.model.lock()
    }
    Action {
        id: syncAction
        text: qsTr("Sync Now")
        shortcut: "Ctrl+R"
        onTriggered: rootView.model.syncNow()
    }
    Action {
        id: updatesAction
        text: qsTr("Check for Updates…")
        enabled: window.updater !== null && window.updater.canCheck
        onTriggered: window.updater.checkForUpdates()
    }
    Action {
        id: quitAction
        text: qsTr("Quit")
        shortcut: StandardKey.Quit
        onTriggered: Qt.quit()
    }

    menuBar: MenuBar {
        Menu {
            title: qsTr("Tallowin")
            MenuItem { text: qsTr("About Tallowin"); onTriggered: aboutDialog.open() }
            MenuItem { action: updatesAction }
            MenuSeparator {}
            MenuItem { action: quitAction }
        }
        Menu {
            title: qsTr("Vault")
            MenuItem { action: lockAction }
            MenuItem { action: syncAction }
        }
    }

    RootView {
        id: rootView
        anchors.fill: parent
        store: window.store
        ticker: window.ticker
        copier: window.copier
        loupe: window.loupe
        openedLinks: window.openedLinks
        icons: window.icons
    }

    Dialog {
        id: aboutDialog
        title: "Tallowin"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok
        Label {
            text: qsTr("Tallowin %1\nTwo-factor codes, kept in one encrypted vault.")
                  .arg(Qt.application.version)
        }
    }

    Popup {
        id: updateReport
        property alias text: updateText.text
        anchors.centerIn: parent
        Label { id: updateText; wrapMode: Text.Wrap }
    }
    Connections {
        target: window.updater
        ignoreUnknownSignals: true
        function onCheckFinished(message) {
            updateReport.text = message
            updateReport.open()
        }
    }
}
