// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Item {
    id: view
    required property VaultStore store

    AccountListViewModel {
        id: viewModel
        store: view.store
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(320, view.width - 64)
        spacing: 12
        visible: viewModel.isEmpty

        ViewfinderSymbol {
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            font.pixelSize: 18
            text: viewModel.emptyTitle
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0.7
            text: viewModel.emptyMessage
        }
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 12
        visible: !viewModel.isEmpty
        spacing: 6
        clip: true
        model: viewModel.accounts
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Accounts")
        delegate: Frame {
            required property var modelData
            width: ListView.view.width
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.title
            Label {
                anchors.fill: parent
                text: modelData.title
                elide: Text.ElideRight
            }
        }
    }

    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        visible: viewModel.notice.length > 0
        text: viewModel.notice
    }
}
