// SPDX-License-Identifier: GPL-3.0-or-later
// A check mark, drawn (no icon font is needed).
import QtQuick

Item {
    id: symbol
    property color color: palette.text
    implicitWidth: 14
    implicitHeight: 14

    Rectangle {
        x: symbol.width * 0.08
        y: symbol.height * 0.5
        width: symbol.width * 0.42
        height: 2.5
        radius: 1
        rotation: 45
        transformOrigin: Item.Left
        color: symbol.color
    }
    Rectangle {
        x: symbol.width * 0.36
        y: symbol.height * 0.8
        width: symbol.width * 0.75
        height: 2.5
        radius: 1
        rotation: -55
        transformOrigin: Item.Left
        color: symbol.color
    }
}
