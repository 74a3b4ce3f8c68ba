// SPDX-License-Identifier: GPL-3.0-or-later
// The password of an encrypted backup, asked twice; the backup goes to `settings` to save.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Dialog {
    id: sheet
    required property VaultStore store
    property SettingsViewModel settings: null

    BackupPasswordSheetViewModel {
        id: viewModel
        store: sheet.store
        settings: sheet.settings
        onFinished: sheet.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) - 24)
    modal: true
    title: viewModel.title
    closePolicy: viewModel.working ? Popup.NoAutoClose : Popup.CloseOnEscape
    onOpened: passwordField.forceActiveFocus()
    onRejected: viewModel.cancel()

    ColumnLayout {
        width: sheet.availableWidth
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: viewModel.message
            wrapMode: Text.Wrap
        }
        PasswordField {
            id: passwordField
            Layout.fillWidth: true
            placeholder: viewModel.passwordPlaceholder
            isNew: true
            content: viewModel.password
            enabled: !viewModel.working
            onEdited: (text) => viewModel.password = text
            onAccepted: viewModel.exportBackup()
        }
        StrengthMeter {
            Layout.fillWidth: true
            score: viewModel.strength
            fillColor: viewModel.strengthColor
        }
        PasswordField {
            Layout.fillWidth: true
            placeholder: viewModel.confirmationPlaceholder
            isNew: true
            content: viewModel.confirmation
            enabled: !viewModel.working
            onEdited: (text) => viewModel.confirmation = text
            onAccepted: viewModel.exportBackup()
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
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.working
            running: viewModel.working
            Accessible.name: qsTr("Working")
        }
    }

    footer: Pane {
        RowLayout {
            anchors.right: parent.right
            spacing: 8
            AppButton {
                text: viewModel.cancelTitle
                enabled: !viewModel.working
                onClicked: sheet.reject()
            }
            AppButton {
                text: viewModel.exportTitle
                highlighted: true
                enabled: viewModel.canExport
                onClicked: viewModel.exportBackup()
            }
        }
    }
}
