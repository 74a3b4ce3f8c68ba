// SPDX-License-Identifier: GPL-3.0-or-later
// A waste bin, drawn (no icon font is needed).
import QtQuick

Item {
    id: symbol
    property color color: palette.text
    implicitWidth: 14
    implicitHeight: 14

    // Lid and handle.
    Rectangle {
        x: 0
        y: symbol.height * 0.14
        width: symbol.width
        height: 2
        radius: 1
        color: symbol.color
    }
    Rectangle {
        x: symbol.width * 0.35
        y: 0
        width: symbol.width * 0.3
        height: 3
        radius: 1
        color: symbol.color
    }
    // The bin, with two grooves.
    Rectangle {
        x: symbol.width * 0.14
        y: symbol.height * 0.3
        width: symbol.width * 0.72
        height: symbol.height * 0.7
        radius: 2
        color: "transparent"
        border.color: symbol.color
        border.width: 1.6
        Row {
            anchors.centerIn: parent
            spacing: parent.width * 0.18
            Repeater {
                model: 2
                Rectangle { width: 1.4; height: symbol.height * 0.4; color: symbol.color }
            }
        }
    }
}
