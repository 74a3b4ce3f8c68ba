// SPDX-License-Identifier: GPL-3.0-or-later
// The accounts of an unlocked vault: toolbar with search, the sync banner, the rows with
// their live codes, the context menu, the delete confirmation and the toast.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Item {
    id: view
    required property VaultStore store
    /// The application's ticker and clipboard copier (none when a test loads the screen).
    property CodeTicker ticker: null
    property PasteboardCopier copier: null
    /// The screen QR loupe for the add sheet, and links handed to the application.
    property QRLoupe loupe: null
    property OpenedLinks openedLinks: null
    /// The service icons (none: every card shows its monogram).
    property IconStore icons: null

    AccountListViewModel {
        id: viewModel
        store: view.store
        ticker: view.ticker
        copier: view.copier
        iconStore: view.icons
        active: view.visible
    }

    // Keys go to the list once it shows (it may be made early, hidden, while the vault
    // opens): arrows select, letters start a search.
    Component.onCompleted: if (visible) list.forceActiveFocus()
    onVisibleChanged: if (visible) list.forceActiveFocus()

    // The add sheet, made fresh each time it opens; links handed to the application open it
    // in "Paste Links" once the list shows.
    Loader {
        id: addSheet
        active: viewModel.showingAdd
        sourceComponent: AddAccountView {
            store: view.store
            loupe: view.loupe
            ticker: view.ticker
            onAdded: (text) => viewModel.showAddedMessage(text)
            onClosed: viewModel.showingAdd = false
        }
        onLoaded: view.takeOpenedLinks()
        // Links given to the first launch are waiting already.
        Component.onCompleted: view.takeOpenedLinks()
    }
    function takeOpenedLinks() {
        if (!view.openedLinks || !view.openedLinks.waiting || !view.visible)
            return
        viewModel.showingAdd = true
        if (addSheet.item)
            addSheet.item.openLinks(view.openedLinks.take())
    }
    Connections {
        target: view.openedLinks
        function onWaitingChanged() { view.takeOpenedLinks() }
    }
    Connections {
        target: view
        function onVisibleChanged() { view.takeOpenedLinks() }
    }

    Shortcut {
        sequence: StandardKey.Find
        onActivated: searchField.forceActiveFocus()
    }
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: viewModel.showingAdd = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // Under the settings or edit sheet the list is out of sight and out of the
        // accessibility tree.
        visible: !settingsLoader.active && !editLoader.active
        onVisibleChanged: if (visible && view.visible) list.forceActiveFocus()

        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                spacing: 4

                TextField {
                    id: searchField
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: viewModel.searchPlaceholder
                    rightPadding: clearButton.visible ? clearButton.width + 4 : padding
                    Accessible.role: Accessible.EditableText
                    Accessible.name: viewModel.searchPlaceholder
                    onTextChanged: viewModel.search = text
                    Keys.onEscapePressed: {
                        text = ""
                        list.forceActiveFocus()
                    }
                    Keys.onDownPressed: {
                        list.forceActiveFocus()
                        if (list.count > 0 && list.currentIndex < 0)
                            list.currentIndex = 0
                    }
                    Keys.onReturnPressed: if (list.count > 0) viewModel.copy(Math.max(0, list.currentIndex))

                    ToolButton {
                        id: clearButton
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: searchField.text.length > 0
                        text: "\u2715"
                        focusPolicy: Qt.NoFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: viewModel.clearSearchName
                        Accessible.onPressAction: clicked()
                        onClicked: searchField.text = ""
                    }
                }
                ToolButton {
                    text: "\u2699"
                    font.pixelSize: 18
                    Accessible.role: Accessible.Button
                    Accessible.name: viewModel.settingsName
                    Accessible.onPressAction: clicked()
                    ToolTip.visible: hovered
                    ToolTip.text: viewModel.settingsName
                    onClicked: viewModel.showingSettings = true
                }
                ToolButton {
                    text: "+"
                    font.pixelSize: 20
                    Accessible.role: Accessible.Button
                    Accessible.name: viewModel.addAccountTitle
                    Accessible.description: viewModel.addAccountHelp
                    Accessible.onPressAction: clicked()
                    ToolTip.visible: hovered
                    ToolTip.text: viewModel.addAccountHelp
                    onClicked: viewModel.showingAdd = true
                }
            }
        }

        // The last sync failed: what went wrong, and a way to try again.
        Pane {
            Layout.fillWidth: true
            visible: viewModel.syncFailed
            padding: 10
            background: Rectangle { color: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 0.14) }
            RowLayout {
                anchors.fill: parent
                spacing: 10
                Label {
                    text: "\u2601"
                    font.pixelSize: 20
                    color: Qt.rgba(240 / 255, 69 / 255, 58 / 255, 1)
                    Accessible.ignored: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: viewModel.syncTitle
                        font.bold: true
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Label {
                        Layout.fillWidth: true
                        text: viewModel.syncMessage
                        wrapMode: Text.Wrap
                        opacity: 0.8
                    }
                }
                AppButton {
                    text: viewModel.retryTitle
                    onClicked: viewModel.retrySync()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // No accounts at all.
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(320, parent.width - 64)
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
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    text: viewModel.emptyMessage
                }
                AppButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: viewModel.addAccountTitle
                    onClicked: viewModel.showingAdd = true
                }
            }

            // Accounts, none of which matches the search.
            Label {
                anchors.centerIn: parent
                width: Math.min(320, parent.width - 64)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                opacity: 0.7
                visible: viewModel.noMatch
                text: viewModel.noMatchText
            }

            ListView {
                id: list
                objectName: "accountList"
                anchors.fill: parent
                visible: !viewModel.isEmpty && !viewModel.noMatch
                focus: true
                clip: true
                model: viewModel.rows
                keyNavigationEnabled: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Accounts")

                Keys.onReturnPressed: viewModel.copy(list.currentIndex)
                Keys.onEnterPressed: viewModel.copy(list.currentIndex)
                Keys.onEscapePressed: searchField.text = ""
                // Typing a letter starts a search with it.
                Keys.onPressed: (event) => {
                    if (event.text.length > 0 && event.text.charCodeAt(0) > 32
                            && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
                        searchField.text += event.text
                        searchField.forceActiveFocus()
                        event.accepted = true
                    }
                }

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string displayName
                    required property string secondLine
                    required property string groupedCode
                    required property real fraction
                    required property bool warning
                    required property string accessibleName
                    required property string initials
                    required property color topColor
                    required property color bottomColor
                    required property bool copied
                    required property var serviceIcon
                    required property bool serviceIconFullBleed
                    /// The mark and the ring stay readable on the selection's colour.
                    readonly property color accent: row.highlighted ? palette.highlightedText
                                                                    : palette.highlight

                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    padding: 10
                    Accessible.name: row.accessibleName
                    Accessible.description: viewModel.rowHint

                    onClicked: {
                        list.currentIndex = row.index
                        list.forceActiveFocus()
                        viewModel.copy(row.index)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            list.currentIndex = row.index
                            contextMenu.row = row.index
                            contextMenu.popup()
                        }
                    }

                    contentItem: RowLayout {
                        spacing: 10
                        Monogram {
                            size: 36
                            initials: row.initials
                            topColor: row.topColor
                            bottomColor: row.bottomColor
                            icon: row.serviceIcon
                            iconFullBleed: row.serviceIconFullBleed
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            Label {
                                Layout.fillWidth: true
                                text: row.displayName
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: row.secondLine.length > 0
                                text: row.secondLine
                                elide: Text.ElideRight
                                opacity: 0.65
                                font.pixelSize: 12
                            }
                        }
                        Label {
                            visible: !row.copied
                            text: row.groupedCode
                            font.family: "monospace"
                            font.pixelSize: 20
                            Accessible.ignored: true
                        }
                        RowLayout {
                            visible: row.copied
                            spacing: 4
                            CheckSymbol { color: row.accent }
                            Label {
                                text: viewModel.copiedTitle
                                color: row.accent
                                font.bold: true
                            }
                        }
                        CountdownRing {
                            fraction: row.fraction
                            warning: row.warning
                            color: row.accent
                            trackColor: row.highlighted ? palette.highlightedText
                                                        : palette.placeholderText
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: contextMenu
        property int row: -1
        MenuItem {
            id: copyItem
            text: viewModel.copyCodeTitle
            onTriggered: viewModel.copy(contextMenu.row)
            contentItem: RowLayout {
                spacing: 8
                Item { implicitWidth: 14 } // in line with the texts below their symbols
                Label {
                    Layout.fillWidth: true
                    text: copyItem.text
                    color: copyItem.highlighted ? copyItem.palette.highlightedText
                                                : copyItem.palette.text
                }
            }
        }
        MenuItem {
            id: editItem
            text: viewModel.editTitle
            onTriggered: viewModel.edit(contextMenu.row)
            contentItem: RowLayout {
                spacing: 8
                PencilSymbol {
                    color: editItem.highlighted ? editItem.palette.highlightedText
                                                : editItem.palette.text
                }
                Label {
                    Layout.fillWidth: true
                    text: editItem.text
                    color: editItem.highlighted ? editItem.palette.highlightedText
                                                : editItem.palette.text
                }
            }
        }
        MenuItem {
            id: deleteItem
            text: viewModel.deleteItemTitle
            onTriggered: viewModel.requestDelete(contextMenu.row)
            contentItem: RowLayout {
                spacing: 8
                TrashSymbol {
                    color: deleteItem.highlighted ? deleteItem.palette.highlightedText
                                                  : deleteItem.palette.text
                }
                Label {
                    Layout.fillWidth: true
                    text: deleteItem.text
                    color: deleteItem.highlighted ? deleteItem.palette.highlightedText
                                                  : deleteItem.palette.text
                }
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        anchors.centerIn: parent
        width: Math.min(340, view.width - 32)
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
                    text: qsTr("Cancel")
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

    // The dialog follows the view-model (a binding of `visible` would not survive the
    // dialog closing itself on Escape or Cancel).
    Connections {
        target: viewModel
        function onDeletingChanged() {
            if (viewModel.deleting)
                deleteDialog.open()
            else
                deleteDialog.close()
        }
    }

    Loader {
        id: settingsLoader
        anchors.fill: parent
        active: viewModel.showingSettings
        onLoaded: item.forceActiveFocus()
        sourceComponent: SettingsView {
            store: view.store
            onDone: viewModel.showingSettings = false
            onServiceIconsTurnedOff: viewModel.applyServiceIconSetting()
            onServiceIconsTurnedOn: viewModel.applyServiceIconSetting()
        }
    }
    Loader {
        id: editLoader
        anchors.fill: parent
        active: viewModel.editingId.length > 0
        onLoaded: item.forceActiveFocus()
        sourceComponent: EditAccountView {
            store: view.store
            accountId: viewModel.editingId
            onFinished: viewModel.finishEditing()
        }
    }

    // The toast: a short message over the list, with a check mark.
    Rectangle {
        id: toast
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: toastRow.implicitWidth + 28
        height: toastRow.implicitHeight + 16
        radius: height / 2
        color: palette.toolTipBase
        border.color: palette.mid
        opacity: viewModel.toast.length > 0 ? 1 : 0
        scale: viewModel.toast.length > 0 ? 1 : 0.85
        visible: opacity > 0.01
        Behavior on opacity { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.01 } }
        Behavior on scale { SpringAnimation { spring: 5; damping: 0.7; epsilon: 0.005 } }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text

        RowLayout {
            id: toastRow
            anchors.centerIn: parent
            spacing: 8
            CheckSymbol { color: palette.toolTipText }
            Label {
                id: toastText
                text: viewModel.toast.length > 0 ? viewModel.toast : text
                color: palette.toolTipText
            }
        }
    }
}
