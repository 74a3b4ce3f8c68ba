// SPDX-License-Identifier: GPL-3.0-or-later
// The settings sheet and the pages reached from it: sync, appearance, security, backups,
// version history, Recently Deleted, browser extensions, version and account count.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tallowin

Page {
    id: sheet
    required property VaultStore store
    /// "Done".
    signal done()
    /// "Show Service Icons" was turned off or on: the icon store clears or fetches.
    signal serviceIconsTurnedOff()
    signal serviceIconsTurnedOn()

    SettingsViewModel {
        id: viewModel
        store: sheet.store
        onServiceIconsTurnedOff: sheet.serviceIconsTurnedOff()
        onServiceIconsTurnedOn: sheet.serviceIconsTurnedOn()
        onExportReady: saveDialog.open()
    }

    Keys.onEscapePressed: {
        if (stack.depth > 1)
            stack.pop()
        else
            sheet.done()
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: settingsPage
    }

    Component {
        id: settingsPage
        Page {
            header: ToolBar {
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    Label {
                        Layout.fillWidth: true
                        text: viewModel.title
                        font.bold: true
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    ToolButton {
                        text: viewModel.doneTitle
                        font.bold: true
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: sheet.done()
                    }
                }
            }

            ScrollView {
                id: scroll
                anchors.fill: parent
                contentWidth: availableWidth

                ColumnLayout {
                    x: 16
                    width: scroll.availableWidth - 32
                    spacing: 16

                    Item { implicitHeight: 2 }

                    FormSection {
                        title: viewModel.syncTitle
                        RowLayout {
                            spacing: 8
                            Label {
                                text: viewModel.usesCloud ? "\u2601" : "\u2302"
                                font.pixelSize: 16
                                Accessible.ignored: true
                            }
                            Label {
                                Layout.fillWidth: true
                                text: viewModel.syncLocation
                                font.bold: true
                            }
                        }
                        RowLayout {
                            spacing: 8
                            BusyIndicator {
                                visible: viewModel.syncing
                                running: viewModel.syncing
                                implicitWidth: 22
                                implicitHeight: 22
                                Accessible.name: qsTr("Syncing")
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: !viewModel.syncing
                                text: viewModel.syncStatusText
                                wrapMode: Text.Wrap
                                opacity: 0.7
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            AppButton {
                                text: viewModel.syncNowTitle
                                onClicked: viewModel.syncNow()
                            }
                            AppButton {
                                text: viewModel.showVaultTitle
                                onClicked: viewModel.showVaultInFileManager()
                            }
                        }
                        MenuSeparator { Layout.fillWidth: true }
                        RowLayout {
                            Layout.fillWidth: true
                            AppButton {
                                text: viewModel.syncFolderTitle
                                enabled: !viewModel.changingSyncFolder
                                onClicked: folderDialog.open()
                            }
                            AppButton {
                                visible: viewModel.syncFolder.length > 0
                                text: viewModel.turnOffSyncFolderTitle
                                enabled: !viewModel.changingSyncFolder
                                onClicked: viewModel.turnOffSyncFolder()
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: viewModel.syncFolderText
                            elide: Text.ElideMiddle
                            font.pixelSize: 12
                            opacity: 0.7
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: viewModel.syncFolderError.length > 0
                            text: viewModel.syncFolderError
                            wrapMode: Text.Wrap
                            color: "#ff3b30"
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: viewModel.syncFolderError
                        }
                    }

                    FormSection {
                        title: viewModel.appearanceTitle
                        Switch {
                            Layout.fillWidth: true
                            text: viewModel.serviceIconsTitle
                            checked: viewModel.showServiceIcons
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: text
                            Accessible.checked: checked
                            Accessible.onPressAction: toggle(), toggled()
                            Accessible.onToggleAction: toggle(), toggled()
                            onToggled: viewModel.showServiceIcons = checked
                        }
                        Label {
                            Layout.fillWidth: true
                            text: viewModel.serviceIconsNote
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            opacity: 0.7
                        }
                    }

                    FormSection {
                        title: viewModel.securityTitle
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.changePasswordTitle
                            onClicked: stack.push(changePasswordPage)
                        }
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.lockNowTitle
                            onClicked: viewModel.lockNow()
                        }
                    }

                    FormSection {
                        title: viewModel.backupTitle
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.exportBackupTitle
                            enabled: !viewModel.savingExport
                            onClicked: backupSheet.open()
                        }
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.exportLinksTitle
                            enabled: !viewModel.savingExport
                            onClicked: linksSheet.open()
                        }
                        Label {
                            Layout.fillWidth: true
                            text: viewModel.backupNote
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            opacity: 0.7
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: viewModel.result.length > 0
                            text: viewModel.result
                            wrapMode: Text.Wrap
                            font.bold: true
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: viewModel.result
                        }
                    }

                    FormSection {
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.historyTitle
                            onClicked: stack.push(historyPage)
                        }
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.recentlyDeletedTitle
                            onClicked: stack.push(recentlyDeletedPage)
                        }
                    }

                    FormSection {
                        AppButton {
                            Layout.fillWidth: true
                            text: viewModel.browserExtensionsTitle
                            onClicked: stack.push(browserExtensionsPage)
                        }
                    }

                    FormSection {
                        RowLayout {
                            Layout.fillWidth: true
                            Label { Layout.fillWidth: true; text: viewModel.versionTitle }
                            Label { text: viewModel.versionText; opacity: 0.7 }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Label { Layout.fillWidth: true; text: viewModel.accountsTitle }
                            Label { text: viewModel.accountCount; opacity: 0.7 }
                        }
                    }

                    Item { implicitHeight: 8 }
                }
            }
        }
    }

    Component {
        id: changePasswordPage
        ChangePasswordView {
            store: sheet.store
            onClosed: stack.pop()
        }
    }
    Component {
        id: historyPage
        HistoryView {
            store: sheet.store
            onClosed: stack.pop()
            onOpened: (snapshot) => stack.push(snapshotPage, {snapshot: snapshot})
        }
    }
    Component {
        id: snapshotPage
        SnapshotView {
            store: sheet.store
            onClosed: stack.pop()
        }
    }
    Component {
        id: recentlyDeletedPage
        RecentlyDeletedView {
            store: sheet.store
            onClosed: stack.pop()
        }
    }
    Component {
        id: browserExtensionsPage
        BrowserExtensionsView {
            onClosed: stack.pop()
        }
    }

    BackupPasswordSheet {
        id: backupSheet
        store: sheet.store
        settings: viewModel
    }
    PlainExportSheet {
        id: linksSheet
        store: sheet.store
        settings: viewModel
    }

    // The desktop's own dialogs: Qt picks the portal or the platform's where there is one.
    FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        title: viewModel.exportTitle
        acceptLabel: viewModel.saveTitle
        currentFolder: viewModel.exportFolder
        selectedFile: viewModel.exportFile
        onAccepted: viewModel.saveExport(selectedFile)
        onRejected: viewModel.discardExport()
    }
    FolderDialog {
        id: folderDialog
        title: viewModel.syncFolderTitle
        currentFolder: viewModel.syncFolderUrl
        onAccepted: viewModel.chooseSyncFolder(selectedFolder)
    }
}
