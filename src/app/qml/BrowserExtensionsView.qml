// SPDX-License-Identifier: GPL-3.0-or-later
// "Browser Extensions": the browsers found in the home folder, whether each can start the
// browser helper, and installing its manifest again.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallowin

Page {
    id: page
    signal closed()

    BrowserExtensionsViewModel {
        id: viewModel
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
            text: viewModel.intro
            wrapMode: Text.Wrap
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            visible: viewModel.hostMissing
            text: viewModel.hostMissingText
            wrapMode: Text.Wrap
            color: "#ff9500"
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
            Accessible.role: Accessible.List
            Accessible.name: viewModel.title

            delegate: Frame {
                id: browserRow
                required property var modelData
                width: ListView.view.width
                padding: 8
                RowLayout {
                    width: parent.width
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            Layout.fillWidth: true
                            text: browserRow.modelData.browser
                            font.bold: true
                        }
                        Label {
                            Layout.fillWidth: true
                            text: browserRow.modelData.state
                            font.pixelSize: 12
                            color: browserRow.modelData.installed ? palette.text : "#ff9500"
                            opacity: browserRow.modelData.installed ? 0.65 : 1
                        }
                    }
                    AppButton {
                        text: viewModel.installTitle
                        enabled: !viewModel.hostMissing
                        Accessible.description: browserRow.modelData.browser
                        onClicked: viewModel.installAgain(browserRow.modelData.browser)
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            visible: viewModel.result.length > 0
            text: viewModel.result
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: viewModel.result
        }
    }
}
