// SPDX-License-Identifier: GPL-3.0-or-later
// "Version History": the saved versions, newest first; one opens in SnapshotView.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: page
    required property VaultStore store
    signal closed()
    /// A version was chosen (a snapshot value for SnapshotView).
    signal opened(var snapshot)

    HistoryViewModel {
        id: viewModel
        store: page.store
    }
    // Read again whenever the page shows (a version may have been restored meanwhile).
    onVisibleChanged: if (visible) viewModel.load()
    Component.onCompleted: viewModel.load()

    header: PageHeader {
        title: viewModel.title
        onBack: page.closed()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: viewModel.loading && viewModel.rows.length === 0
        running: visible
        Accessible.name: qsTr("Loading")
    }

    Label {
        anchors.centerIn: parent
        width: Math.min(320, page.width - 48)
        visible: viewModel.isEmpty
        text: viewModel.emptyText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        opacity: 0.7
    }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: viewModel.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: viewModel.title

        delegate: AppButton {
            id: row
            required property var modelData
            width: ListView.view.width
            flat: true
            text: modelData.date
            Accessible.description: modelData.device
            onClicked: page.opened(modelData.snapshot)
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.date
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: row.modelData.device.length > 0
                        text: row.modelData.device
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        opacity: 0.65
                    }
                }
                Label {
                    text: "\u203A"
                    font.pixelSize: 18
                    opacity: 0.5
                    Accessible.ignored: true
                }
            }
        }
    }
}
