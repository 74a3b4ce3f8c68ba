// SPDX-License-Identifier: GPL-3.0-or-later
// The add-account sheet: scan a QR code (off the screen or from a picture), enter a setup
// key, or paste links; or import a file (a backup, a links file, a picture). Files dropped
// on the sheet are imported; Ctrl+V of a picture in "Scan QR" reads it like a chosen image.
import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tallowin

Popup {
    id: sheet
    required property VaultStore store
    property QRLoupe loupe: null
    property CodeTicker ticker: null
    /// At least one account was added: the list shows the text; the sheet closes itself.
    signal added(string text)

    /// Links handed to the application: "Paste Links" with them filled in.
    function openLinks(links) {
        for (let i = 0; i < links.length; ++i)
            viewModel.openLink(links[i])
    }

    // Over the list, below the window's menu bar.
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: 36
    width: Math.min(parent ? parent.width - 24 : 380, 460)
    height: parent ? parent.height - 48 : 600
    modal: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: if (sheet.parent) sheet.open()

    AddAccountViewModel {
        id: viewModel
        store: sheet.store
        loupe: sheet.loupe
        ticker: sheet.ticker
        onAdded: (text) => sheet.added(text)
        // Later: the view-model is still in the call that asked.
        onCloseRequested: Qt.callLater(sheet.close)
    }

    Shortcut {
        sequences: [StandardKey.Paste]
        enabled: sheet.opened && viewModel.mode === AddAccountViewModel.Scan
        onActivated: viewModel.pasteImage()
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            viewModel.importDropped(drop.urls)
            drop.accept()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        // The sheet's toolbar.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton {
                text: viewModel.cancelTitle
                flat: true
                onClicked: sheet.close()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.title
                font.bold: true
                font.pixelSize: 16
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppButton {
                text: "\u2913 " + viewModel.importFileTitle
                flat: true
                Accessible.name: viewModel.importFileTitle
                onClicked: viewModel.importingFile = true
            }
        }

        // The "Method" picker.
        TabBar {
            id: modes
            Layout.fillWidth: true
            currentIndex: viewModel.mode
            onCurrentIndexChanged: viewModel.mode = currentIndex
            Accessible.name: viewModel.methodTitle
            Repeater {
                model: viewModel.modeTitles
                TabButton {
                    required property string modelData
                    required property int index
                    text: modelData
                    Accessible.name: modelData
                    Accessible.onPressAction: modes.currentIndex = index
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: viewModel.mode

            // Scan QR.
            ColumnLayout {
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: viewModel.scanIntro
                }
                AppButton {
                    id: scanButton
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    text: viewModel.scanScreenTitle
                    onClicked: viewModel.scanScreen()
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        ViewfinderSymbol {
                            implicitWidth: 20
                            implicitHeight: 20
                            opacity: 0.9
                            color: scanButton.palette.buttonText
                        }
                        Label {
                            text: viewModel.scanScreenTitle
                            color: scanButton.palette.buttonText
                            font.bold: true
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
                AppButton {
                    Layout.fillWidth: true
                    text: viewModel.chooseImageTitle
                    onClicked: viewModel.importingFile = true
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    opacity: 0.65
                    text: viewModel.scanFootnote
                }
                Item { Layout.fillHeight: true }
            }

            // Enter Key.
            ScrollView {
                id: manualScroll
                clip: true
                contentWidth: availableWidth
                ColumnLayout {
                    width: manualScroll.availableWidth
                    spacing: 6
                    Label { text: viewModel.serviceTitle; font.bold: true }
                    TextField {
                        id: issuerField
                        Layout.fillWidth: true
                        placeholderText: viewModel.servicePlaceholder
                        text: viewModel.issuer
                        Accessible.name: viewModel.serviceTitle
                        onTextEdited: viewModel.issuer = text
                        onAccepted: viewModel.addManualAccount()
                    }
                    Label { text: viewModel.accountTitle; font.bold: true }
                    TextField {
                        Layout.fillWidth: true
                        placeholderText: viewModel.accountPlaceholder
                        text: viewModel.label
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Accessible.name: viewModel.accountTitle
                        onTextEdited: viewModel.label = text
                        onAccepted: viewModel.addManualAccount()
                    }
                    Label { text: viewModel.keyTitle; font.bold: true }
                    TextField {
                        Layout.fillWidth: true
                        placeholderText: viewModel.keyPlaceholder
                        text: viewModel.secret
                        font.family: "monospace"
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                          | Qt.ImhSensitiveData
                        Accessible.name: viewModel.keyTitle
                        onTextEdited: viewModel.secret = text
                        onAccepted: viewModel.addManualAccount()
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: viewModel.keyHint.length > 0
                        wrapMode: Text.Wrap
                        color: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                        font.pixelSize: 12
                        text: viewModel.keyHint
                    }

                    AppButton {
                        id: advancedToggle
                        checkable: true
                        flat: true
                        text: (checked ? "\u25BE " : "\u25B8 ") + viewModel.advancedTitle
                        Accessible.name: viewModel.advancedTitle
                    }
                    GridLayout {
                        visible: advancedToggle.checked
                        Layout.fillWidth: true
                        columns: 2
                        Label { text: viewModel.algorithmTitle }
                        ComboBox {
                            Layout.fillWidth: true
                            model: viewModel.algorithmChoices
                            currentIndex: viewModel.algorithmIndex
                            Accessible.name: viewModel.algorithmTitle
                            onActivated: (index) => viewModel.algorithmIndex = index
                        }
                        Label { text: viewModel.digitsTitle }
                        ComboBox {
                            Layout.fillWidth: true
                            model: viewModel.digitsChoices
                            currentIndex: viewModel.digitsIndex
                            Accessible.name: viewModel.digitsTitle
                            onActivated: (index) => viewModel.digitsIndex = index
                        }
                        Label { text: viewModel.periodTitle }
                        ComboBox {
                            Layout.fillWidth: true
                            model: viewModel.periodChoices
                            currentIndex: viewModel.periodIndex
                            Accessible.name: viewModel.periodTitle
                            onActivated: (index) => viewModel.periodIndex = index
                        }
                    }

                    ColumnLayout {
                        visible: viewModel.keyDecodes
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            text: viewModel.previewTitle
                            font.bold: true
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: viewModel.currentCodeTitle
                            }
                            Label {
                                text: viewModel.previewCode
                                font.family: "monospace"
                                font.weight: Font.DemiBold
                                font.pixelSize: 18
                                Accessible.name: viewModel.currentCodeTitle + " " + text
                            }
                        }
                    }

                    AppButton {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: viewModel.addAccountTitle
                        enabled: viewModel.canAddAccount
                        highlighted: true
                        onClicked: viewModel.addManualAccount()
                    }
                }
            }

            // Paste Links.
            ColumnLayout {
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: viewModel.linksIntro
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea {
                        id: linksEditor
                        text: viewModel.linksText
                        font.family: "monospace"
                        font.pixelSize: 11
                        wrapMode: TextEdit.WrapAnywhere
                        textFormat: TextEdit.PlainText
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        Accessible.name: viewModel.linksIntro
                        onTextChanged: viewModel.linksText = text
                        background: Rectangle {
                            color: palette.base
                            border.color: linksEditor.activeFocus ? palette.highlight : palette.mid
                            radius: 3
                        }
                    }
                }
                AppButton {
                    Layout.fillWidth: true
                    text: viewModel.linksButtonTitle
                    enabled: viewModel.canAddLinks
                    highlighted: true
                    onClicked: viewModel.addLinks()
                }
            }
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: viewModel.working
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
        Label {
            Layout.fillWidth: true
            visible: viewModel.message.length > 0
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.75
            text: viewModel.message
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    FileDialog {
        id: chooser
        title: viewModel.importFileTitle
        fileMode: FileDialog.OpenFile
        currentFolder: StandardPaths.standardLocations(StandardPaths.HomeLocation)[0]
        nameFilters: ["All files (*)", "Tallowin backups (*.tlwvault)", "Text files (*.txt)",
                      "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"]
        onAccepted: viewModel.importFile(selectedFile)
        onRejected: viewModel.importingFile = false
    }
    Connections {
        target: viewModel
        function onImportingFileChanged() {
            if (viewModel.importingFile)
                chooser.open()
        }
        function onPendingBackupChanged() {
            if (viewModel.askingBackupPassword) {
                backupPrompt.open()
                backupField.forceActiveFocus()
            } else {
                backupPrompt.close()
            }
        }
    }

    Dialog {
        id: backupPrompt
        anchors.centerIn: parent
        width: Math.min(340, sheet.width - 16)
        modal: true
        title: viewModel.backupPasswordTitle
        closePolicy: Popup.CloseOnEscape
        onRejected: viewModel.cancelBackup()
        contentWidth: width - leftPadding - rightPadding
        ColumnLayout {
            width: backupPrompt.contentWidth
            spacing: 10
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: viewModel.backupPasswordMessage
            }
            PasswordField {
                id: backupField
                Layout.fillWidth: true
                placeholder: viewModel.passwordPlaceholder
                content: viewModel.backupPassword
                onEdited: (text) => viewModel.backupPassword = text
                onAccepted: viewModel.importPendingBackup()
            }
        }
        footer: Pane {
            RowLayout {
                anchors.right: parent.right
                spacing: 8
                AppButton {
                    text: viewModel.cancelTitle
                    onClicked: backupPrompt.reject()
                }
                AppButton {
                    text: viewModel.importTitle
                    highlighted: true
                    onClicked: viewModel.importPendingBackup()
                }
            }
        }
    }
}
