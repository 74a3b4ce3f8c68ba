// SPDX-License-Identifier: GPL-3.0-or-later
// One saved version: its accounts (those no longer in the vault marked) and restoring it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: page
    required property VaultStore store
    /// A snapshot value from HistoryView.
    property var snapshot
    signal closed()

    SnapshotViewModel {
        id: viewModel
        store: page.store
        snapshot: page.snapshot
    }

    header: PageHeader {
        title: viewModel.title
        onBack: page.closed()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            text: viewModel.accountsTitle
            font.bold: true
            opacity: 0.7
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: viewModel.accounts
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: viewModel.accountsTitle

            delegate: RowLayout {
                id: accountRow
                required property var modelData
                width: ListView.view.width
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Label {
                        Layout.fillWidth: true
                        text: accountRow.modelData.name
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: accountRow.modelData.detail.length > 0
                        text: accountRow.modelData.detail
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        opacity: 0.65
                    }
                }
                Label {
                    visible: accountRow.modelData.missing
                    text: viewModel.missingTitle
                    color: "#ff9500"
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: viewModel.missingTitle
                    Accessible.description: viewModel.missingDescription
                    ToolTip.visible: missingHover.hovered
                    ToolTip.text: viewModel.missingDescription
                    HoverHandler { id: missingHover }
                }
            }
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.loading
            running: viewModel.loading
            Accessible.name: qsTr("Loading")
        }

        Label {
            Layout.fillWidth: true
            visible: viewModel.error.length > 0
            text: viewModel.error
            wrapMode: Text.Wrap
            color: viewModel.needsPassword ? palette.text : "#ff3b30"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: viewModel.error
        }
        RowLayout {
            Layout.fillWidth: true
            visible: viewModel.needsPassword
            PasswordField {
                Layout.fillWidth: true
                placeholder: viewModel.passwordPlaceholder
                content: viewModel.password
                enabled: !viewModel.loading
                onEdited: (text) => viewModel.password = text
                onAccepted: viewModel.openWithPassword()
            }
            AppButton {
                text: viewModel.openTitle
                enabled: !viewModel.loading && viewModel.password.length > 0
                onClicked: viewModel.openWithPassword()
            }
        }

        AppButton {
            Layout.fillWidth: true
            visible: !viewModel.restored
            highlighted: true
            text: viewModel.restoreTitle
            enabled: viewModel.canRestore
            onClicked: viewModel.restore()
        }
        Label {
            Layout.fillWidth: true
            visible: !viewModel.restored
            text: viewModel.restoreNote
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            visible: viewModel.restored
            horizontalAlignment: Text.AlignHCenter
            text: viewModel.restoredText
            font.bold: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: viewModel.restoredText
        }
    }
}
