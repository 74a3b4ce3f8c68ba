// SPDX-License-Identifier: GPL-3.0-or-later
// "Change Master Password": the current password, the new one with its strength, and its
// confirmation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: page
    required property VaultStore store
    signal closed()

    ChangePasswordViewModel {
        id: viewModel
        store: page.store
    }

    header: PageHeader {
        title: viewModel.title
        onBack: page.closed()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10
        visible: !viewModel.done

        PasswordField {
            id: currentField
            Layout.fillWidth: true
            placeholder: viewModel.currentPlaceholder
            content: viewModel.current
            enabled: !viewModel.working
            onEdited: (text) => viewModel.current = text
            onAccepted: viewModel.change()
            Component.onCompleted: forceActiveFocus()
        }
        PasswordField {
            Layout.fillWidth: true
            placeholder: viewModel.newPlaceholder
            isNew: true
            content: viewModel.newPassword
            enabled: !viewModel.working
            onEdited: (text) => viewModel.newPassword = text
            onAccepted: viewModel.change()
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
            onAccepted: viewModel.change()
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
            highlighted: true
            text: viewModel.changeTitle
            enabled: viewModel.canChange
            onClicked: viewModel.change()
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.working
            running: viewModel.working
            Accessible.name: qsTr("Working")
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(320, page.width - 48)
        spacing: 10
        visible: viewModel.done

        CheckSymbol {
            Layout.alignment: Qt.AlignHCenter
            color: "#34c759"
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: viewModel.doneTitle
            font.bold: true
            font.pixelSize: 18
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: viewModel.doneMessage
            wrapMode: Text.Wrap
            opacity: 0.7
        }
    }
}
