// SPDX-License-Identifier: GPL-3.0-or-later
// A pencil, drawn (no icon font is needed).
import QtQuick

Item {
    id: symbol
    property color color: palette.text
    implicitWidth: 14
    implicitHeight: 14

    Item {
        anchors.centerIn: parent
        width: symbol.width * 1.2
        height: symbol.height * 0.3
        rotation: -45
        Rectangle {
            x: parent.height
            width: parent.width - parent.height
            height: parent.height
            radius: 1
            color: symbol.color
        }
        // The point.
        Rectangle {
            x: parent.height * 0.3
            y: parent.height * 0.15
            width: parent.height * 0.7
            height: parent.height * 0.7
            rotation: 45
            color: symbol.color
        }
    }
}
