// SPDX-License-Identifier: GPL-3.0-or-later
// A closed padlock, drawn (no icon font is needed).
import QtQuick

Item {
    id: symbol
    property color color: palette.text
    implicitWidth: 40
    implicitHeight: 48

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: 26
        height: 34
        radius: 13
        color: "transparent"
        border.width: 5
        border.color: symbol.color
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 28
        radius: 6
        color: symbol.color
        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 10
            radius: 3
            color: symbol.palette.window
        }
    }
}
