// SPDX-License-Identifier: GPL-3.0-or-later
// "Recently Deleted": each deleted account with its days left, "Restore" and "Delete Now".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: page
    required property VaultStore store
    signal closed()

    RecentlyDeletedViewModel {
        id: viewModel
        store: page.store
        onPurgingChanged: purging ? purgeDialog.open() : purgeDialog.close()
    }
    onVisibleChanged: if (visible) viewModel.refresh()

    header: PageHeader {
        title: viewModel.title
        onBack: page.closed()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: viewModel.header
            wrapMode: Text.Wrap
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            visible: viewModel.isEmpty
            text: viewModel.emptyText
            wrapMode: Text.Wrap
        }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: viewModel.rows
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: viewModel.title

            delegate: Frame {
                id: deletedRow
                required property var modelData
                width: ListView.view.width
                padding: 8
                RowLayout {
                    width: parent.width
                    spacing: 6
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            Layout.fillWidth: true
                            text: deletedRow.modelData.name
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: deletedRow.modelData.detail.length > 0
                            text: deletedRow.modelData.detail
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            opacity: 0.65
                        }
                        Label {
                            text: deletedRow.modelData.remaining
                            font.pixelSize: 12
                            opacity: 0.65
                        }
                    }
                    AppButton {
                        text: viewModel.restoreTitle
                        Accessible.description: deletedRow.modelData.name
                        onClicked: viewModel.restore(deletedRow.modelData.id)
                    }
                    AppButton {
                        text: viewModel.deleteNowTitle
                        palette.buttonText: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                        Accessible.description: deletedRow.modelData.name
                        onClicked: viewModel.requestPurge(deletedRow.modelData.id)
                    }
                }
            }
        }
    }

    Dialog {
        id: purgeDialog
        anchors.centerIn: parent
        width: Math.min(340, page.width - 32)
        modal: true
        title: viewModel.purgeTitle
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelPurge()
        contentWidth: width - leftPadding - rightPadding
        contentHeight: purgeMessage.implicitHeight
        Label {
            id: purgeMessage
            width: purgeDialog.contentWidth
            wrapMode: Text.Wrap
            text: viewModel.purgeMessage
        }
        footer: Pane {
            RowLayout {
                anchors.right: parent.right
                spacing: 8
                AppButton {
                    text: qsTr("Cancel")
                    onClicked: purgeDialog.reject()
                }
                AppButton {
                    text: viewModel.deleteNowTitle
                    palette.buttonText: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                    onClicked: viewModel.confirmPurge()
                }
            }
        }
    }
}
