// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Item {
    id: view
    required property VaultStore store

    WaitingForICloudViewModel {
        id: viewModel
        store: view.store
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(380, view.width - 64)
        spacing: 16

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: view.visible
            Accessible.name: viewModel.title
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: 18
            text: viewModel.title
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: viewModel.message
        }
        AppButton {
            Layout.alignment: Qt.AlignHCenter
            text: viewModel.continueTitle
            onClicked: viewModel.continueOnThisDevice()
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0.7
            font.pixelSize: 12
            text: viewModel.continueNote
        }
    }
}
