// SPDX-License-Identifier: GPL-3.0-or-later
// A viewfinder around a key hole, drawn (no icon font is needed).
import QtQuick

Item {
    id: symbol
    property color color: palette.text
    implicitWidth: 52
    implicitHeight: 52
    opacity: 0.45

    Repeater {
        model: 4
        Item {
            required property int index
            width: 16
            height: 16
            x: index % 2 === 0 ? 0 : symbol.width - width
            y: index < 2 ? 0 : symbol.height - height
            rotation: [0, 90, 270, 180][index]
            Rectangle { width: 16; height: 4; radius: 2; color: symbol.color }
            Rectangle { width: 4; height: 16; radius: 2; color: symbol.color }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4
        width: 14
        height: 14
        radius: 7
        color: symbol.color
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.verticalCenter
        width: 5
        height: 12
        radius: 2
        color: symbol.color
    }
}
