// SPDX-License-Identifier: GPL-3.0-or-later
// The create, "welcome back" and unlock forms.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tallowin

Item {
    id: view
    required property VaultStore store
    /// A vault is being created or unlocked: the key is derived away from the window.
    readonly property bool working: viewModel.working

    LockViewModel {
        id: viewModel
        store: view.store
        onShake: shakeAnimation.restart()
    }

    function focusField() {
        if (viewModel.focusesPasswordField)
            passwordField.forceActiveFocus()
    }
    onVisibleChanged: if (visible) { viewModel.refreshPolicy(); focusField() }
    Component.onCompleted: focusField()
    Connections {
        target: viewModel
        function onFormChanged() { view.focusField() }
    }

    FolderDialog {
        id: folderDialog
        title: viewModel.syncFolderTitle
        onAccepted: viewModel.chooseSyncFolder(folderDialog.selectedFolder)
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(320, view.width - 64)
        spacing: 12

        transform: Translate { id: shakeOffset; x: 0 }

        PadlockSymbol {
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: 20
            text: viewModel.title
            Accessible.role: Accessible.Heading
            Accessible.name: viewModel.title
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            opacity: 0.7
            text: viewModel.subtitle
        }

        AppButton {
            Layout.fillWidth: true
            visible: viewModel.showsBiometricButton
            text: viewModel.biometricTitle
            icon.name: viewModel.biometricUsesFace ? "user-identity" : "fingerprint"
            enabled: !viewModel.working
            onClicked: viewModel.unlockWithBiometrics()
        }
        Label {
            Layout.fillWidth: true
            visible: viewModel.showsBiometricButton
            horizontalAlignment: Text.AlignHCenter
            opacity: 0.7
            font.pixelSize: 12
            text: viewModel.dividerText
        }

        PasswordField {
            id: passwordField
            Layout.fillWidth: true
            placeholder: viewModel.passwordPlaceholder
            isNew: viewModel.form === LockViewModel.Create
            content: viewModel.password
            enabled: !viewModel.working
            onEdited: (text) => viewModel.password = text
            onAccepted: viewModel.submit()
        }

        StrengthMeter {
            Layout.fillWidth: true
            visible: viewModel.form === LockViewModel.Create
            score: viewModel.strength
            fillColor: viewModel.strengthColor
        }
        Label {
            visible: viewModel.form === LockViewModel.Create
            opacity: 0.7
            font.pixelSize: 12
            text: viewModel.lengthHint
        }

        PasswordField {
            id: confirmationField
            Layout.fillWidth: true
            visible: viewModel.form === LockViewModel.Create
            placeholder: viewModel.confirmationPlaceholder
            isNew: true
            content: viewModel.confirmation
            enabled: !viewModel.working
            onEdited: (text) => viewModel.confirmation = text
            onAccepted: viewModel.submit()
        }

        RowLayout {
            Layout.fillWidth: true
            visible: viewModel.form === LockViewModel.Create
            spacing: 8
            Label {
                Layout.alignment: Qt.AlignTop
                text: "⚠"
                color: "#ff9500"
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.pixelSize: 12
                text: viewModel.recoveryWarning
            }
        }

        Label {
            Layout.fillWidth: true
            visible: viewModel.errorMessage.length > 0
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "#ff3b30"
            text: viewModel.errorMessage
            Accessible.role: Accessible.AlertMessage
            Accessible.name: viewModel.errorMessage
        }

        Label {
            Layout.fillWidth: true
            visible: viewModel.policyNotice.length > 0
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            opacity: 0.7
            font.pixelSize: 12
            text: viewModel.policyNotice
        }

        AppButton {
            Layout.fillWidth: true
            highlighted: true
            text: viewModel.submitTitle
            enabled: viewModel.canSubmit && !viewModel.working
            onClicked: viewModel.submit()
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.showsProgress
            running: viewModel.showsProgress
            Accessible.name: qsTr("Working")
        }

        AppButton {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.offersSyncFolder
            flat: true
            text: viewModel.syncFolderTitle
            enabled: !viewModel.working
            onClicked: folderDialog.open()
        }
    }

    // Six steps to -12, 10, -7, 5, -2 and 0, each started 0.06 s after the one before.
    SequentialAnimation {
        id: shakeAnimation
        NumberAnimation { target: shakeOffset; property: "x"; to: -12; duration: 60 }
        NumberAnimation { target: shakeOffset; property: "x"; to: 10; duration: 60 }
        NumberAnimation { target: shakeOffset; property: "x"; to: -7; duration: 60 }
        NumberAnimation { target: shakeOffset; property: "x"; to: 5; duration: 60 }
        NumberAnimation { target: shakeOffset; property: "x"; to: -2; duration: 60 }
        NumberAnimation { target: shakeOffset; property: "x"; to: 0; duration: 60 }
    }
}
