// SPDX-License-Identifier: GPL-3.0-or-later
// The bar over a page of the settings sheet: a way back and the page's title.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ToolBar {
    id: bar
    property string title
    property string backTitle: qsTr("Back")
    signal back()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: 8
        ToolButton {
            text: "\u2039 " + bar.backTitle
            Accessible.role: Accessible.Button
            Accessible.name: bar.backTitle
            Accessible.onPressAction: clicked()
            onClicked: bar.back()
        }
        Label {
            Layout.fillWidth: true
            text: bar.title
            font.bold: true
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: bar.title
        }
    }
}
