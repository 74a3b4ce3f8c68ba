// SPDX-License-Identifier: GPL-3.0-or-later
// The edit sheet of one account: names, card colour, websites, code parameters, deletion.
// Everything is changed on a copy that "Save" applies.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: sheet
    required property VaultStore store
    property string accountId
    /// The sheet is done: saved, cancelled or deleted.
    signal finished()

    // Sized by whoever shows it (its content wraps to the width it is given).
    implicitWidth: 380
    implicitHeight: 600

    EditAccountViewModel {
        id: viewModel
        store: sheet.store
        accountId: sheet.accountId
        onFinished: sheet.finished()
        onConfirmingDeleteChanged: confirmingDelete ? deleteDialog.open() : deleteDialog.close()
    }

    Keys.onEscapePressed: viewModel.cancel()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            ToolButton {
                text: viewModel.cancelTitle
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: viewModel.cancel()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.title
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ToolButton {
                text: viewModel.saveTitle
                font.bold: true
                enabled: viewModel.loaded
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: viewModel.save()
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        visible: viewModel.loaded

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 16

            Item { implicitHeight: 4 }

            FormSection {
                title: viewModel.detailsTitle
                Label { text: viewModel.serviceTitle; font.pixelSize: 12; opacity: 0.7 }
                TextField {
                    Layout.fillWidth: true
                    text: viewModel.issuer
                    placeholderText: viewModel.serviceTitle
                    Accessible.role: Accessible.EditableText
                    Accessible.name: viewModel.serviceTitle
                    onTextEdited: viewModel.issuer = text
                }
                Label { text: viewModel.accountTitle; font.pixelSize: 12; opacity: 0.7 }
                TextField {
                    Layout.fillWidth: true
                    text: viewModel.label
                    placeholderText: viewModel.accountTitle
                    Accessible.role: Accessible.EditableText
                    Accessible.name: viewModel.accountTitle
                    onTextEdited: viewModel.label = text
                }
            }

            FormSection {
                title: viewModel.colorTitle
                ColorChooser {
                    Layout.fillWidth: true
                    choices: viewModel.colorChoices
                    selection: viewModel.colorSelection
                    onChosen: (id) => viewModel.chooseColor(id)
                }
            }

            FormSection {
                title: viewModel.websitesTitle
                Repeater {
                    model: viewModel.websites
                    RowLayout {
                        id: websiteRow
                        required property string modelData
                        required property int index
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: websiteRow.modelData
                            elide: Text.ElideMiddle
                        }
                        ToolButton {
                            text: "\u2212"
                            Accessible.role: Accessible.Button
                            Accessible.name: qsTr("Remove %1").arg(websiteRow.modelData)
                            Accessible.onPressAction: clicked()
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: viewModel.removeWebsite(websiteRow.index)
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: websiteField
                        Layout.fillWidth: true
                        text: viewModel.newWebsite
                        placeholderText: viewModel.websitePlaceholder
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        Accessible.role: Accessible.EditableText
                        Accessible.name: viewModel.websitePlaceholder
                        onTextEdited: viewModel.newWebsite = text
                        onAccepted: viewModel.addWebsite()
                    }
                    AppButton {
                        text: viewModel.addWebsiteTitle
                        enabled: websiteField.text.trim().length > 0
                        onClicked: viewModel.addWebsite()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: viewModel.websitesNote
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    opacity: 0.7
                }
            }

            FormSection {
                title: viewModel.codeTitle
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    Label { text: viewModel.algorithmTitle; Layout.fillWidth: true }
                    Label { text: viewModel.algorithmText; opacity: 0.7 }
                    Label { text: viewModel.digitsTitle; Layout.fillWidth: true }
                    Label { text: viewModel.digitsText; opacity: 0.7 }
                    Label { text: viewModel.periodTitle; Layout.fillWidth: true }
                    Label { text: viewModel.periodText; opacity: 0.7 }
                }
            }

            Label {
                Layout.fillWidth: true
                visible: viewModel.error.length > 0
                text: viewModel.error
                wrapMode: Text.Wrap
                color: "#ff3b30"
                Accessible.role: Accessible.AlertMessage
                Accessible.name: viewModel.error
            }

            AppButton {
                Layout.fillWidth: true
                text: viewModel.deleteAccountTitle
                palette.buttonText: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                onClicked: viewModel.requestDelete()
            }

            Item { implicitHeight: 8 }
        }
    }

    Dialog {
        id: deleteDialog
        anchors.centerIn: parent
        width: Math.min(340, sheet.width - 32)
        modal: true
        title: viewModel.deleteTitle
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelDelete()
        contentWidth: width - leftPadding - rightPadding
        contentHeight: deleteMessage.implicitHeight
        Label {
            id: deleteMessage
            width: deleteDialog.contentWidth
            wrapMode: Text.Wrap
            text: viewModel.deleteMessage
        }
        footer: Pane {
            RowLayout {
                anchors.right: parent.right
                spacing: 8
                AppButton {
                    text: viewModel.cancelTitle
                    onClicked: deleteDialog.reject()
                }
                AppButton {
                    text: viewModel.deleteButtonTitle
                    palette.buttonText: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                    onClicked: viewModel.confirmDelete()
                }
            }
        }
    }
}
